// The shell: start, pages, header, the start-up error path; and the shared widget helpers.
#include "desktop/dashboard/dashboard_page.h"
#include "desktop/jobs/job_runner.h"
#include "desktop/kit/theme.h"
#include "desktop/kit/widget_helpers.h"
#include "desktop/pages/logs_page.h"
#include "engine/judgement/assessment.h"
#include "engine/platform/json_file.h"
#include "tests/desktop/test_window.h"
#include "view/history_file.h"
#include "view/monitor_job.h"
#include "view/presentation.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

using namespace korvane;

// Builds a real main window for the tests that need one, drives it through its form, pages, runner
// and log, and reads the result back from widgets, files and recorded prompts. Those tests call
// make_window, which gives them a window over a config file of its own, and cleanup destroys it
// afterwards. The tests of cards, fonts, translations and wheel handling call the helpers
// directly, and the last test runs the whole program through run_window. Where work is done off
// the main thread or by a later layout, the check polls with QTRY; elsewhere the result must be
// there when the call returns.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestWindow> window_;
    // Borrowed from the current TestWindow and set again by make_window. cleanup does not clear
    // it, so it may be used only after make_window in the same test.
    test::RecordingPrompts* prompts_ = nullptr;

    // A second call in one test builds the new window first and destroys the old one on
    // assignment, so references and widget pointers from the first call are dead afterwards.
    test::TestWindow& make_window(bool tray = false) {
        window_ = std::make_unique<test::TestWindow>(tray);
        prompts_ = window_->prompts;
        return *window_;
    }

private slots:
    // Qt Test calls the slot of this name after each test function, also when a failed QVERIFY
    // returned early, so the tests need no teardown of their own for the window.
    void cleanup() { window_.reset(); } // each test starts with no window left over
    void starts_with_its_initial_state() {
        auto& window = make_window();
        QCOMPARE(window->windowTitle(), QString("Korvane"));
        QCOMPARE(window->size(), QSize(1140, 710));
        QCOMPARE(window->minimumSize(), QSize(980, 640));
        QVERIFY(!window->runner().monitoring() && !window->tray().active() && !window->exiting());
        QCOMPARE(window.form().interval_minutes->get(), QString("5"));
        // The runner's text and the label that shows it are compared separately: a right value
        // that did not reach the header would fail on the label.
        QCOMPARE(window->runner().next_run_text(), QString("중지"));
        QCOMPARE(window.find<QLabel>("chip_next_run")->text(), QString("중지"));
        QCOMPARE(window->runner().busy_text(), QString("Ready"));
        QCOMPARE(window.find<QLabel>("chip_busy")->text(), QString("Ready"));
        QCOMPARE(window.find<QLabel>("health_label")->text(), QString("점검 전"));
        QCOMPARE(window.find<QLabel>("alert_summary_label")->text(), QString("아직 점검 결과가 없습니다."));
        QCOMPARE(window.find<QLabel>("tray_state")->text(), QString("Tray Package Missing"));
        QCOMPARE(window.form().text("kakao.access_token_expires_at")->get(), QString("-"));
        // The default document was written and the form filled from it.
        const auto config = window.config();
        QVERIFY(std::filesystem::exists(config));
        QCOMPARE(window.form().config_path->get(), QString::fromStdString(config.string()));
        QCOMPARE(window.form().text("smtp.port")->get(), QString("465"));
        const QString log = window.log();
        // The "] " in front ties the message to the end of its time stamp, so the entry has to
        // begin with these words rather than merely contain them.
        QVERIFY2(log.contains("] 기본 설정 파일 생성: " + QString::fromStdString(config.string()) + "\n"), qPrintable(log));
        QVERIFY(log.contains("] 트레이 기능 대기: no tray here\n"));
        // Has to stay the last step: it replaces the window that `window` refers to.
        QCOMPARE(make_window(true).find<QLabel>("tray_state")->text(), QString("Tray Ready"));
    }

    void the_monitoring_interval_is_kept_for_the_next_start() {
        auto& window = make_window();
        // Taken before the first edit, so the last check can compare the whole file text, not just
        // one member.
        const std::string fresh = test::read_text(window.config());
        window.form().interval_minutes->set("15");
        QVERIFY(window.form().save(false));
        // The field holds the text "15" while the file must hold the number 15, so the save
        // converts it.
        QCOMPARE(load_json_file(window.config())["monitor_interval_minutes"], Json(15));
        window.form().load_or_create(window.config()); // as a start at sign-in reads it
        QCOMPARE(window.form().interval_minutes->get(), QString("15"));
        QCOMPARE(window->runner().interval_minutes(), 15);
        window.form().interval_minutes->set("5");
        QVERIFY(window.form().save(false));
        QCOMPARE(test::read_text(window.config()), fresh); // the default is written nowhere
    }

    void shows_the_last_saved_check_at_start() {
        auto& window = make_window();
        const auto fixture = test::fixture_path("nvme-sabrent-rocket4-1tb.json");
        if (fixture.empty())
            QSKIP("fixture missing");
        const DeviceResult drive = evaluate_device(load_json_file(fixture), Thresholds{});
        // The history path is worked out from the config path and the last-check path from the
        // history path. Saving there puts the check where the window looks when it loads this same
        // config.
        const auto history_path = get_history_store_path({}, window.config());
        save_last_check(get_last_check_path(history_path), LastCheck{local_now(), "OFFICE-PC", {drive}});
        window.form().load_or_create(window.config());
        QCOMPARE(window->dashboard().results().size(), size_t(1));
        QCOMPARE(window.find<QLabel>("chip_host")->text(), QString("OFFICE-PC"));
        QVERIFY2(window.log().contains(" 결과를 표시합니다.\n"), qPrintable(window.log()));
        QVERIFY(window.find<QLabel>("alert_summary_label")->text().startsWith("마지막 상태: 마지막 점검 "));
        QVERIFY(window.find<QTextEdit>("log_detail_text")->toPlainText().contains("Sabrent Rocket 4.0 1TB"));

        // The month of history is read off the main thread; a check done before it is there still joins it.
        DeviceHistory month;
        // Twenty entries, one for each of the past 20 days, at 31, 32, 33, 34 and 30 degrees in
        // turn. Together with the one check shown below they give the 21 that both comparisons
        // expect.
        for (int day = 1; day <= 20; ++day)
            month.edit(device_key(drive))
                .push_back({.when = local_now() - std::chrono::hours(24 * day), .temperature_c = 30.0F + day % 5});
        save_history_store(history_path, month);
        window.form().load_or_create(window.config());
        JobResult check{.kind = JobKind::Check, .hostname = "OFFICE-PC", .results = {drive}};
        check.overall = build_overall_summary(check.results);
        // Follows load_or_create with no turn of the event loop between them, which is how the
        // check gets in ahead of the history read. The next line expects the 20 stored entries and
        // the new one at once, so neither may replace the other.
        window->dashboard().show_check(check, history_path);
        QCOMPARE(window->dashboard().history().find(device_key(drive))->size(), size_t(21));
        // The file is polled because the joined history need not be on disk yet when show_check
        // returns.
        QTRY_COMPARE(load_history_store(history_path).history.find(device_key(drive))->size(), size_t(21));
    }

    void loads_an_existing_document_and_reports_a_broken_one() {
        auto& window = make_window();
        ConfigForm& form = window.form();
        // Lies in the window's own temporary folder, so the history file written below sits beside
        // it and is the one that goes with this config.
        const auto config = window.dir->path() / "other.json";
        test::write_text(config, R"({"smtp": {"port": 587, "password": "pw"}, "thresholds": {"warn_temp_c": 0}})");
        form.load_or_create(config);
        QCOMPARE(form.text("smtp.port")->get(), QString("587"));
        QCOMPARE(form.text("thresholds.warn_temp_c")->get(), QString("0")); // a stored 0 is shown as it is
        QVERIFY(window.log().contains("] 설정 파일 로드 완료: "));

        // Readable JSON with an empty list for a key: it counts as no history and must not be
        // reported as damage.
        test::write_text(window.dir->path() / "ssd_temperature_history.json", "{\"k\": []}");
        form.load_or_create(config);
        QVERIFY(window->dashboard().history().empty());
        test::write_text(window.dir->path() / "ssd_temperature_history.json", "not json");
        form.load_or_create(config);
        QTRY_VERIFY2(window.log().contains("] 온도 이력 로드 실패: "), qPrintable(window.log())); // read off the main thread

        // Valid JSON but not an object, so it gets past the parser and is refused for its form.
        test::write_text(config, "[1]");
        form.load_or_create(config);
        // Exactly one prompt so far: the unreadable history above went to the log alone, while an
        // unreadable config also opens a box.
        QCOMPARE(prompts_->shown.size(), size_t(1));
        QCOMPARE(prompts_->shown[0].title, QString("설정 파일 오류"));
        QVERIFY(prompts_->shown[0].text.startsWith("설정 파일을 읽지 못했습니다.\n설정 파일 형식이 올바르지 않습니다: "));
        // The port falls back from 587 to the default, so no values of the earlier document stay
        // in the form. The file keeps its text and the path field still names it, which leaves the
        // user free to repair it by hand.
        QCOMPARE(form.text("smtp.port")->get(), QString("465"));
        QCOMPARE(test::read_text(config), std::string("[1]"));
        QCOMPARE(form.config_path->get(), QString::fromStdString(config.string()));
    }

    void show_page_raises_the_page_and_marks_its_button() {
        auto& window = make_window();
        QCOMPARE(window->current_page(), MainWindow::Page::Dashboard);
        // The marked button is known only by the colours in its style sheet, so a change of the
        // theme's colours has to be made here too.
        QVERIFY(window.find<QPushButton>("nav_dashboard")->styleSheet().contains("background: #EEF2FF; color: #3E3FCE"));
        QTest::mouseClick(window.find<QPushButton>("nav_logs"), Qt::LeftButton);
        QCOMPARE(window->current_page(), MainWindow::Page::Logs);
        QVERIFY(window.find<QPushButton>("nav_logs")->styleSheet().contains("background: #EEF2FF; color: #3E3FCE"));
        QVERIFY(window.find<QPushButton>("nav_dashboard")->styleSheet().contains("background: #FFFFFF; color: #344054"));
        window.click("btn_settings_shortcut"); // the dashboard's way to the settings
        QCOMPARE(window->current_page(), MainWindow::Page::Settings);
    }

    void keeps_its_minimum_size_and_sidebar_width() {
        auto& window = make_window();
        window->show();
        window->resize(500, 300);
        // The minimum holds at once, while the sidebar width after the larger resize is polled
        // because the layout may settle later.
        QCOMPARE(window->size(), QSize(980, 640));
        QCOMPARE(window.find("sidebar")->width(), 176);
        window->resize(1600, 900);
        QTRY_COMPARE(window.find("sidebar")->width(), 176);
    }

    void append_log_stamps_each_entry() {
        auto& window = make_window();
        // Start-up has already logged entries; the pattern below is anchored at both ends and
        // would not match with them in front.
        window.find<QTextEdit>("log_text")->clear();
        window->logs().append("Traceback:\n  line 2");
        window->logs().append("");
        const QString text = window.log();
        // Two entries exactly: text of several lines gets a single stamp on its first line, and an
        // empty text still gets a stamp, a space and a line end.
        const QRegularExpression expected(
            R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] Traceback:\n  line 2\n\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \n$)");
        QVERIFY2(expected.match(text).hasMatch(), qPrintable(text));

        auto* report = window.find<QTextEdit>("log_detail_text");
        window->logs().set_report("report");
        QCOMPARE(report->toPlainText(), QString("report"));
        QVERIFY(report->isReadOnly());
        // Setting a report replaces the one before, so an empty text clears the pane, unlike the
        // log, where it adds an entry.
        window->logs().set_report("");
        QCOMPARE(report->toPlainText(), QString());
    }

    void cards_drop_blank_subtitles() {
        // Parent of both cards and on the stack, so they are deleted with it at the end of the
        // test.
        QWidget parent;
        auto [card, body] = make_card(&parent, "Title", "   ");
        QVERIFY(card->findChild<QLabel*>("card_subtitle") == nullptr);
        auto [card2, body2] = make_card(&parent, "Title", "  sub  ");
        QCOMPARE(card2->findChild<QLabel*>("card_subtitle")->text(), QString("sub"));
    }

    void font_cache_keeps_the_64_most_recent() {
        FontCache cache;
        const auto first = cache.get(10);
        const auto eleven = cache.get(11);
        QCOMPARE(cache.get(10), first);
        // Sizes 12 to 73 are 62 more, which with 10 and 11 fill the cache to 64. Size 10 was asked
        // for again after 11, so 11 is the least recently used; a cache that dropped the oldest
        // insertion would lose 10 instead.
        for (int size = 12; size < 12 + 62; ++size)
            cache.get(size);
        QCOMPARE(cache.size(), size_t(64));
        QCOMPARE(cache.get(10), first); // 10 is now the most recent, 11 the least
        cache.get(200);
        QCOMPARE(cache.size(), size_t(64));
        QCOMPARE(cache.get(10), first);
        QVERIFY(cache.get(11) != eleven); // evicted and made anew
    }

    void standard_dialogs_speak_korean() {
        QVERIFY(install_korean_translations(*QCoreApplication::instance()));
        // Qt looks up the captions of its standard buttons in this context, so this checks the
        // lookup itself and the box below checks that a real button uses it.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("취소"));
        QMessageBox box(QMessageBox::Warning, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("취소"));
    }

    // A touchpad scrolls by its pixels, a fine wheel's parts of a notch add up, a sideways turn passes on.
    void fine_wheels_and_touchpads_scroll() {
        QScrollArea area;
        auto* inner = new QWidget;
        // Far taller than the 300 pixel area, so the bar has room for all the turns below and no
        // value is cut off at the end of its range.
        inner->setFixedSize(200, 5000);
        area.setWidget(inner);
        area.resize(220, 300);
        area.show();
        route_wheel_to(inner, &area);
        QScrollBar* bar = area.verticalScrollBar();
        // Makes one step 20 pixels, the unit behind the expected values below.
        bar->setSingleStep(20);
        // Sends the event straight to the inner widget and waits for its handling, so the bar can
        // be read on the next line without polling.
        const auto turn = [&](QPoint pixels, QPoint angle) {
            QWheelEvent event(QPointF(5, 5), area.mapToGlobal(QPoint(5, 5)), pixels, angle, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            return QCoreApplication::sendEvent(inner, &event) && event.isAccepted();
        };
        // Both deltas are given and the pixel one decides: 30 pixels down, with nothing of the
        // angle -36 added or kept for later.
        turn({0, -30}, {0, -36});
        QCOMPARE(bar->value(), 30);
        for (int i = 0; i < 3; ++i)
            turn({}, {0, -40});
        QCOMPARE(bar->value(), 50); // three thirds of a notch: one step
        // One short of a notch of 120, so nothing moves until the next turn brings the missing 1
        // and the bar goes from 50 to 70. This also shows that the three thirds before left no
        // remainder.
        turn({}, {0, -119});
        QCOMPARE(bar->value(), 50);
        turn({}, {0, -1});
        QCOMPARE(bar->value(), 70);
        // Two whole notches the other way: 70 - 2 * 20 = 30.
        turn({}, {0, 240});
        QCOMPARE(bar->value(), 30);
        const int before = bar->value();
        turn({}, {-120, 0});
        QCOMPARE(bar->value(), before);
    }

    void wheel_steps() {
        // A notch is 120 and a positive delta steps back towards the start. Parts of a notch give
        // 0 in both directions, so 60 and -119 are rounded towards zero; adding them up is left to
        // the caller.
        QCOMPARE(wheel_step(120), -1);
        QCOMPARE(wheel_step(-240), 2);
        QCOMPARE(wheel_step(60), 0);
        QCOMPARE(wheel_step(-119), 0);
        // With a delta of 0 the second argument decides: 4 steps back, 5 steps on, other values
        // such as 1 do nothing.
        QCOMPARE(wheel_step(0, 4), -1);
        QCOMPARE(wheel_step(0, 5), 1);
        QCOMPARE(wheel_step(0, 1), 0);
    }

    void a_failed_start_writes_the_error_log_and_ends_with_one() {
        test::TempDir dir;
        test::write_text(dir / "blocker", "a file where a folder should be");
        StartupValues startup = make_startup_values(dir.path());
        // A regular file stands where the config's folder would have to be, so the default
        // document cannot be created. The error log path is left alone and stays writable.
        startup.default_config_path = dir / "blocker" / "config.json";
        QString shown;
        QCOMPARE(run_window(startup, [&](const QString& text) { shown = text; }), 1);
        const std::string written = test::read_text(startup.error_log_path);
        // The box and the log file must carry the same text, so a user can send either.
        QCOMPARE(QString::fromStdString(written), shown);
        QVERIFY2(shown.startsWith("프로그램 시작 중 오류가 발생했습니다.\n\n오류: "), qPrintable(shown));
        QVERIFY(shown.contains("\n\n로그 파일: " + QString::fromStdString(startup.error_log_path.string()) +
                               "\n\n로그 내용을 보내주시면 바로 수정해드릴 수 있습니다.\n\n상세 정보:\n"));

        StartupValues fine = make_startup_values(dir.path());
        // Armed before run_window because that call blocks until the window exits. The timer fires
        // inside its event loop and has to find the window among the top-level widgets, as
        // run_window does not hand it out.
        QTimer::singleShot(200, qApp, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<MainWindow*>(widget))
                    window->exit_application();
        });
        QCOMPARE(run_window(fine, [](const QString&) {}), 0);
    }
};

// Makes the QApplication, runs the private slots and returns the number of failures. The moc file
// is included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

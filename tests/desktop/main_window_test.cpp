#include "desktop/launcher.h"
#include "desktop/main_window.h"
#include "desktop/theme.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QTextEdit>
#include <QTimer>
#include <QAbstractButton>
#include <QMessageBox>
#include <QtTest>

using namespace korvane;

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;
    test::RecordingPrompts* prompts_ = nullptr;

    std::unique_ptr<KorvaneGUI> make_window(bool tray = false) {
        dir_ = std::make_unique<test::TempDir>();
        StartupValues startup = make_startup_values(dir_->path());
        startup.tray_available = tray;
        startup.tray_import_error = tray ? QString() : QStringLiteral("no tray here");
        auto prompts = std::make_unique<test::RecordingPrompts>();
        prompts_ = prompts.get();
        return std::make_unique<KorvaneGUI>(startup, std::move(prompts));
    }

private slots:
    void starts_with_its_initial_state() {
        auto window = make_window();
        QCOMPARE(window->windowTitle(), QString("Korvane"));
        QCOMPARE(window->size(), QSize(1140, 710));
        QCOMPARE(window->minimumSize(), QSize(980, 640));
        QCOMPARE(window->latest_status_message, QString("대기"));
        QVERIFY(!window->monitoring_enabled && !window->hidden_to_tray && !window->exiting);
        QCOMPARE(window->interval_minutes_var->get(), QString("5"));
        QCOMPARE(window->next_run_var->get(), QString("중지"));
        QCOMPARE(window->busy_var->get(), QString("Ready"));
        QCOMPARE(window->health_label_var->get(), QString("Stable"));
        QCOMPARE(window->alert_summary_var->get(), QString("아직 점검 결과가 없습니다."));
        QCOMPARE(window->tray_state_var->get(), QString("Tray Package Missing"));
        QCOMPARE(window->kakao_access_expires_var->get(), QString("-"));
        // The default document was written and the form filled from it.
        const auto config = dir_->path() / "config.json";
        QVERIFY(std::filesystem::exists(config));
        QCOMPARE(window->config_path_var->get(), QString::fromStdString(config.string()));
        QCOMPARE(window->smtp_port_var->get(), QString("465"));
        const QString log = window->log_text->toPlainText();
        QVERIFY2(log.contains("] 기본 설정 파일 생성: " + QString::fromStdString(config.string()) + "\n"), qPrintable(log));
        QVERIFY(log.contains("] 트레이 기능 대기: no tray here\n"));
        QCOMPARE(make_window(true)->tray_state_var->get(), QString("Tray Ready"));
    }

    void loads_an_existing_document_and_reports_a_broken_one() {
        auto window = make_window();
        const auto config = dir_->path() / "other.json";
        test::write_text(config, R"({"smtp": {"port": 587, "password": "pw"}, "thresholds": {"warn_temp_c": 0}})");
        window->load_or_create_config(config);
        QCOMPARE(window->smtp_port_var->get(), QString("587"));
        QCOMPARE(window->warn_temp_var->get(), QString("70"));
        QVERIFY(window->log_text->toPlainText().contains("] 설정 파일 로드 완료: "));

        test::write_text(dir_->path() / "ssd_temperature_history.json", "{\"k\": []}");
        window->load_or_create_config(config);
        QVERIFY(window->device_history.empty());
        test::write_text(dir_->path() / "ssd_temperature_history.json", "not json");
        window->load_or_create_config(config);
        QVERIFY2(window->log_text->toPlainText().contains("] 온도 이력 로드 실패: "), qPrintable(window->log_text->toPlainText()));

        test::write_text(config, "[1]");
        window->load_or_create_config(config);
        QCOMPARE(prompts_->shown.size(), size_t(1));
        QCOMPARE(prompts_->shown[0].title, QString("설정 파일 오류"));
        QVERIFY(prompts_->shown[0].text.startsWith("설정 파일을 읽지 못했습니다.\n설정 파일 형식이 올바르지 않습니다: "));
        QCOMPARE(window->smtp_port_var->get(), QString("465"));
        QCOMPARE(test::read_text(config), std::string("[1]"));
        QCOMPARE(window->config_path_var->get(), QString::fromStdString(config.string()));
    }

    void show_page_raises_the_page_and_marks_its_button() {
        auto window = make_window();
        auto* stack = qobject_cast<QStackedLayout*>(window->page_holder->layout());
        QCOMPARE(stack->currentWidget(), window->page_frames["dashboard"]);
        QVERIFY(window->nav_buttons["dashboard"]->styleSheet().contains("background: #EEF2FF; color: #3E3FCE"));
        QTest::mouseClick(window->nav_buttons["logs"], Qt::LeftButton);
        QCOMPARE(stack->currentWidget(), window->page_frames["logs"]);
        QVERIFY(window->nav_buttons["logs"]->styleSheet().contains("background: #EEF2FF; color: #3E3FCE"));
        QVERIFY(window->nav_buttons["dashboard"]->styleSheet().contains("background: #FFFFFF; color: #344054"));
        window->show_page("nowhere");
        QCOMPARE(stack->currentWidget(), window->page_frames["logs"]);
    }

    void keeps_its_minimum_size_and_sidebar_width() {
        auto window = make_window();
        window->show();
        window->resize(500, 300);
        QCOMPARE(window->size(), QSize(980, 640));
        QCOMPARE(window->sidebar->width(), 176);
        window->resize(1600, 900);
        QTRY_COMPARE(window->sidebar->width(), 176);
    }

    void append_log_stamps_each_entry() {
        auto window = make_window();
        window->log_text->clear();
        window->append_log("Traceback:\n  line 2");
        window->append_log("");
        const QString text = window->log_text->toPlainText();
        const QRegularExpression expected(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] Traceback:\n  line 2\n\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \n$)");
        QVERIFY2(expected.match(text).hasMatch(), qPrintable(text));

        window->set_log_detail_text("report");
        QCOMPARE(window->log_detail_text->toPlainText(), QString("report"));
        QVERIFY(window->log_detail_text->isReadOnly());
        window->set_log_detail_text("");
        QCOMPARE(window->log_detail_text->toPlainText(), QString());
    }

    void chips_follow_their_values_and_cards_drop_blank_subtitles() {
        auto window = make_window();
        window->host_var->set("OFFICE-PC");
        QCOMPARE(window->header_chip_host->findChild<QLabel*>("chip_value")->text(), QString("OFFICE-PC"));
        auto [card, body] = window->_create_card(window.get(), "Title", "   ");
        QVERIFY(card->findChild<QLabel*>("card_subtitle") == nullptr);
        auto [card2, body2] = window->_create_card(window.get(), "Title", "  sub  ");
        QCOMPARE(card2->findChild<QLabel*>("card_subtitle")->text(), QString("sub"));
    }

    void font_cache_keeps_the_64_most_recent() {
        FontCache cache;
        const auto first = cache.get(10);
        const auto eleven = cache.get(11);
        QCOMPARE(cache.get(10), first);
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
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("취소"));
        QMessageBox box(QMessageBox::Warning, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("취소"));
    }

    void wheel_steps() {
        QCOMPARE(wheel_step(120), -1);
        QCOMPARE(wheel_step(-240), 2);
        QCOMPARE(wheel_step(60), 0);
        QCOMPARE(wheel_step(-119), 0);
        QCOMPARE(wheel_step(0, 4), -1);
        QCOMPARE(wheel_step(0, 5), 1);
        QCOMPARE(wheel_step(0, 1), 0);
    }

    void a_failed_start_writes_the_error_log_and_ends_with_one() {
        test::TempDir dir;
        test::write_text(dir / "blocker", "a file where a folder should be");
        StartupValues startup = make_startup_values(dir.path());
        startup.default_config_path = dir / "blocker" / "config.json";
        QString shown;
        QCOMPARE(run_window(startup, [&](const QString& text) { shown = text; }), 1);
        const std::string written = test::read_text(startup.error_log_path);
        QCOMPARE(QString::fromStdString(written), shown);
        QVERIFY2(shown.startsWith("프로그램 시작 중 오류가 발생했습니다.\n\n오류: "), qPrintable(shown));
        QVERIFY(shown.contains("\n\n로그 파일: " + QString::fromStdString(startup.error_log_path.string()) +
                               "\n\n로그 내용을 보내주시면 바로 수정해드릴 수 있습니다.\n\n상세 정보:\n"));

        StartupValues fine = make_startup_values(dir.path());
        QTimer::singleShot(200, qApp, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<KorvaneGUI*>(widget))
                    window->exit_application();
        });
        QCOMPARE(run_window(fine, [](const QString&) {}), 0);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

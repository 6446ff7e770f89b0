// The job runner, its schedule, and how the window shows what jobs hand back.
#include "desktop/dashboard/dashboard_page.h"
#include "desktop/dialogs/drive_settings_dialog.h"
#include "desktop/jobs/job_runner.h"
#include "desktop/tray/tray.h"
#include "engine/platform/json_file.h"
#include "engine/platform/process.h"
#include "notify/channels.h"
#include "tests/desktop/test_window.h"
#include "tests/support/test_servers.h"
#include "view/presentation.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace korvane;

namespace {

JobResult job(JobKind kind, std::vector<DeviceResult> drives, const std::string& status = {}) {
    JobResult result;
    result.kind = kind;
    result.hostname = "host-" + job_name(kind);
    result.overall.total_count = static_cast<int>(drives.size());
    result.results = std::move(drives);
    result.status_message = status;
    return result;
}

// "N분 후 (HH:MM)" whose clock time is N minutes from now (or a minute less, when the minute turned meanwhile).
bool says_next_run_in(const QString& text, int minutes) {
    for (int turned : {0, 1}) {
        const auto at = local_now() + std::chrono::minutes(minutes) - std::chrono::minutes(turned);
        if (text ==
            QStringLiteral("%1분 후 (%2)").arg(minutes).arg(QString::fromStdString(format_display_local(at).substr(11, 5))))
            return true;
    }
    return false;
}

} // namespace

class JobRunnerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestWindow> window_;
    std::unique_ptr<test::FakeSmartctl> fake_;
    test::RecordingPrompts* prompts_ = nullptr;

    test::TestWindow& make_window() {
        fake_ = std::make_unique<test::FakeSmartctl>();
        fake_->add_output("scan",
                          R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}, {"name": "/dev/sda", "type": "sat"}]})");
        fake_->add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json");
        fake_->add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
        window_ = std::make_unique<test::TestWindow>();
        prompts_ = window_->prompts;
        window_->form().text("smartctl_path")->set(QString::fromStdString(fake_->executable()));
        return *window_;
    }

    static QString summary(const test::TestWindow& window) { return window.find<QLabel>("alert_summary_label")->text(); }
    static void stop_timer(const test::TestWindow& window) { window->runner().findChild<QTimer*>("monitor_timer")->stop(); }

private slots:
    void cleanup() { window_.reset(); } // each test starts with no window left over
    void a_check_runs_in_the_background_and_fills_the_dashboard() {
        auto& window = make_window();
        window.click("btn_sidebar_check");
        QCOMPARE(window->runner().busy_text(), QString("Working: check"));
        QVERIFY(!window.find<QPushButton>("btn_sidebar_check")->isEnabled());
        QVERIFY(!window->runner().start(JobKind::Check, false, false));
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        QVERIFY(window.find<QPushButton>("btn_sidebar_check")->isEnabled());
        QCOMPARE(window->dashboard().results().size(), size_t(2));
        QVERIFY(summary(window).contains("전체 장치: 2개\n문제 장치: 1개"));
        QCOMPARE(prompts_->shown.back().title, QString("디스크 점검"));
        QCOMPARE(prompts_->shown.back().text, QString("디스크 점검 완료"));
        QVERIFY(window->dashboard().selected_key().has_value());
        QTRY_VERIFY(std::filesystem::exists(window.dir->path() / "ssd_temperature_history.json")); // saved off the main thread
        const QString log = window.log();
        QVERIFY2(log.contains("] 작업 시작: check\n") && log.contains("] 장치 읽는 중: /dev/nvme0\n") &&
                     log.contains("] 작업이 이미 실행 중이어서 새 작업을 건너뜁니다.\n"),
                 qPrintable(log));
    }

    void the_self_test_button_starts_a_test_and_its_progress_is_read_until_it_ends() {
        auto& window = make_window();
        Json drive = load_json_file(test::fixture_path("sata-ssd-samsung-860-evo-500gb-xall.json"));
        fake_->add_output("/dev/sda", drive.dump());
        window.click("btn_sidebar_check");
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        const auto& shown = window->dashboard().results();
        const std::size_t sda =
            std::find_if(shown.begin(), shown.end(), [](const DeviceResult& r) { return r.identity.name == "/dev/sda"; }) -
            shown.begin();
        window->dashboard().select(sda);
        auto* status = window.find<QLabel>("self_test_status");
        auto* start = window.find<QPushButton>("btn_self_test");
        auto* abort = window.find<QPushButton>("btn_self_test_abort");
        QTRY_COMPARE(status->text(), QString("자가 진단: 통과 · Short offline (14417시간)"));
        QVERIFY(start->isEnabled() && !abort->isEnabled());

        // The drive reports the test it runs from the next read on.
        drive["ata_smart_data"]["self_test"]["status"] = {{"value", 0xF6}, {"string", "in progress"}, {"remaining_percent", 60}};
        fake_->add_output("/dev/sda", drive.dump());
        window.click("btn_self_test");
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        QVERIFY2(QString::fromStdString(fake_->calls()).contains("--json --test=short /dev/sda --device sat\n"),
                 fake_->calls().c_str());
        QCOMPARE(status->text(), QString("자가 진단: 진행 중 40%"));
        QVERIFY(!start->isEnabled() && abort->isEnabled());
        auto* timer = window->findChild<QTimer*>("self_test_timer");
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 10000);
        QVERIFY(window.log().contains("짧은 자가 진단을 시작했습니다: /dev/sda"));

        // 중지 sends the abort; then the drive's log shows the failed test, and the reading stops.
        window.click("btn_self_test_abort");
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        QVERIFY(QString::fromStdString(fake_->calls()).contains("--json --abort /dev/sda --device sat\n"));
        drive["ata_smart_data"]["self_test"]["status"] = {{"value", 0}, {"string", "completed"}, {"passed", true}};
        drive["ata_smart_self_test_log"]["extended"]["table"][0]["status"] = {
            {"value", 0x78}, {"string", "Completed: read failure"}, {"remaining_percent", 80}, {"passed", false}};
        fake_->add_output("/dev/sda", drive.dump());
        window->show();
        timer->setInterval(50);
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 20000);
        QCOMPARE(status->text(), QString("자가 진단: 실패 · Short offline – Completed: read failure (14417시간)"));
        QCOMPARE(window->dashboard().results()[sda].severity, Severity::Critical);
        QVERIFY(prompts_->shown.back().title != QString("실행 오류"));
    }

    void a_run_nobody_started_fails_without_a_box_and_monitoring_goes_on() {
        auto& window = make_window();
        window.form().flag("desktop_notify")->set(false);
        fake_->add_output("scan", ""); // smartctl printed nothing
        // Pressed by a person: the failure is a box.
        window.click("btn_sidebar_check");
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        QCOMPARE(prompts_->shown.back().title, QString("실행 오류"));
        const std::size_t boxes = prompts_->shown.size();

        // The schedule's runs: a log line, the status, korvane.log, and the next run armed; no box.
        QVERIFY(window->runner().start_monitoring(false));
        QTRY_VERIFY_WITH_TIMEOUT(window->runner().next_run_pending(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        QCOMPARE(prompts_->shown.size(), boxes);
        QVERIFY(window.log().contains("] 오류 발생: smartctl 출력이 비어 있습니다."));
        const std::string log = test::read_text(window.dir->path() / "korvane.log");
        QVERIFY2(log.find("| ERROR | 작업 실패 (monitor)\n  KorvaneError: smartctl 출력이 비어 있습니다.") != std::string::npos,
                 log.c_str());
        stop_timer(window);
    }

    void the_last_check_is_shown_again_at_start() {
        auto& window = make_window();
        window.click("btn_sidebar_check");
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        const std::vector<DeviceResult> shown = window->dashboard().results();
        const auto dir = std::move(window.dir);
        window_.reset();

        test::TestWindow again(false, [&](StartupValues& startup) { startup = make_startup_values(dir->path()); });
        const std::vector<DeviceResult>& loaded = again->dashboard().results();
        QCOMPARE(loaded.size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const DeviceResult &before = shown[i], &after = loaded[i];
            QVERIFY(after.identity == before.identity);
            QCOMPARE(after.severity, before.severity);
            QVERIFY(after.issues == before.issues);
            QCOMPARE(after.temperature_c, before.temperature_c);
            QCOMPARE(after.life_left_percent, before.life_left_percent);
            QCOMPARE(after.life_source, before.life_source);
            QCOMPARE(after.power_on_hours, before.power_on_hours);
            QVERIFY(after.metrics == before.metrics);
            QCOMPARE(after.smart_passed, before.smart_passed);
        }
        QVERIFY(again->dashboard().selected_key().has_value());
        QVERIFY2(summary(again).startsWith("마지막 상태: 마지막 점검 ") && summary(again).contains("문제 장치: 1개"),
                 qPrintable(summary(again)));
        QVERIFY(again.find<QLabel>("last_check")->text() != QString("-"));
    }

    void monitoring_needs_a_channel_and_keeps_its_schedule() {
        auto& window = make_window();
        window->toggle_monitoring();
        QCOMPARE(prompts_->shown.back().title, QString("입력값 오류"));
        // Monitoring that shows as on never stops silently: the refused first run is re-armed.
        QVERIFY(window->runner().monitoring());
        QVERIFY2(says_next_run_in(window->runner().next_run_text(), 5), qPrintable(window->runner().next_run_text()));
        QCOMPARE(window.find<QPushButton>("btn_monitor")->text(), QString("모니터링 중지"));
        window.form().interval_minutes->set("0");
        window->runner().schedule_next();
        QVERIFY2(says_next_run_in(window->runner().next_run_text(), 1), qPrintable(window->runner().next_run_text()));
        QCOMPARE(window->runner().findChild<QTimer*>("monitor_timer")->interval(), 60 * 1000); // never back to back
        window->toggle_monitoring();
        QVERIFY(!window->runner().monitoring());
        QCOMPARE(window->runner().next_run_text(), QString("중지"));
        QVERIFY(!window->runner().start_monitoring(false));
        QVERIFY(window.log().contains("자동 모니터링 시작 실패: 자동 점검 주기가 0분입니다 (1분에서 1440분 사이여야 합니다)."));
        // Past a day is refused at the start, and counts as a day while running: never a wrapped short wait.
        window.form().interval_minutes->set("307445734561826");
        QVERIFY(!window->runner().start_monitoring(false));
        QVERIFY(window.log().contains("자동 점검 주기가 307445734561826분입니다"));
        window.form().interval_minutes->set("15");
        QVERIFY(window->runner().start_monitoring(false));
        window.form().interval_minutes->set("307445734561826");
        window->runner().schedule_next();
        QCOMPARE(window->runner().findChild<QTimer*>("monitor_timer")->interval(), 1440 * 60 * 1000);
        window->runner().stop_monitoring();
        // A day is the longest interval, written as the file may hold it; it stays as written.
        window.form().interval_minutes->set("1,440");
        QVERIFY(window->runner().start_monitoring(false));
        QCOMPARE(window.form().interval_minutes->get(), QString("1,440"));
        window->runner().stop_monitoring();
        window.form().interval_minutes->set("매분"); // falls back to 5 minutes, and the log says so
        QVERIFY(window->runner().start_monitoring(false));
        QVERIFY(window.log().contains("자동 점검 주기 '매분'은(는) 분 단위 숫자가 아니어서 5분으로 실행합니다."));
        window->runner().stop_monitoring();
        for (const auto& [text, minutes] :
             std::vector<std::pair<QString, long long>>{{"", 5}, {"x", 5}, {"-3", 0}, {"15", 15}, {"1,440", 1440}}) {
            window.form().interval_minutes->set(text);
            QCOMPARE(window->runner().interval_minutes(), minutes);
        }
    }

    // "이 장치 설정": a name, its own limit and a counter ticked off go into the file under its serial, and the next
    // check judges the drive by them and names it so.
    void a_drives_own_settings_are_saved_and_judged_by() {
        auto& window = make_window();
        window.click("btn_sidebar_check");
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        window->dashboard().select(0);
        QCOMPARE(window->dashboard().results()[0].severity, Severity::Critical); // its media errors
        window.click("btn_drive_settings");
        auto* dialog = window->findChild<DriveSettingsDialog*>("drive_settings_dialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLineEdit*>("drive_warn_temp_c")->placeholderText(), QString("일반 설정: 70"));
        QVERIFY2(dialog->findChild<QLabel*>("drive_settings_title")->text().endsWith("시리얼 ***********250H)"),
                 qPrintable(dialog->findChild<QLabel*>("drive_settings_title")->text()));
        dialog->findChild<QLineEdit*>("drive_label")->setText("게임 SSD");
        dialog->findChild<QLineEdit*>("drive_warn_temp_c")->setText("abc");
        dialog->accept();
        QVERIFY(dialog->isVisible()); // refused, in words
        QVERIFY(dialog->findChild<QLabel*>("drive_settings_error")->text().contains("정수가 아니어서"));
        dialog->findChild<QLineEdit*>("drive_warn_temp_c")->setText("30");
        // Every counter the check judges for this drive can be ticked off: its limit's and its error log's growth.
        QVERIFY(dialog->findChild<QCheckBox*>("ignore_num_err_log_entries"));
        QCOMPARE(dialog->findChild<QCheckBox*>("ignore_num_err_log_entries")->text(), QString("오류 로그 항목 증가 무시"));
        dialog->findChild<QCheckBox*>("ignore_media_errors")->setChecked(true);
        dialog->accept();
        const std::string serial = window->dashboard().results()[0].identity.serial;
        const Json saved = load_json_file(window.dir->path() / "config.json");
        QCOMPARE(saved["drives"][serial].dump(),
                 Json({{"label", "게임 SSD"}, {"warn_temp_c", 30}, {"ignore", {"media_errors"}}}).dump());
        // Its new name shows at once; the limits wait for the next check.
        QCOMPARE(window.find<QLabel>("selected_title")->text(), QString("게임 SSD"));
        QCOMPARE(window->dashboard().results()[0].severity, Severity::Critical);
        window.click("btn_sidebar_check");
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        const DeviceResult& judged = window->dashboard().results()[0];
        QCOMPARE(QString::fromStdString(judged.label), QString("게임 SSD"));
        QCOMPARE(judged.severity, Severity::Warning); // 35 °C over its own 30, media errors ticked off
        QCOMPARE(window.find<QLabel>("selected_title")->text(), QString("게임 SSD"));
    }

    void accepted_error_counts_are_judged_again_at_once() {
        auto& window = make_window();
        window.click("btn_sidebar_check");
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        window->dashboard().select(0);
        QCOMPARE(window->dashboard().results()[0].severity, Severity::Critical);

        // Asked first, naming the counts; "no" changes nothing.
        window.click("btn_accept_counts");
        QCOMPARE(prompts_->shown.back().title, QString("현재 오류 수 확인"));
        QVERIFY(prompts_->shown.back().text.contains("/dev/nvme0 (Samsung SSD 970 EVO 500GB)의 현재 오류 수를 확인된 값으로 "
                                                     "기록합니다.\n\n미디어 오류 7건"));
        QVERIFY(!std::filesystem::exists(window.dir->path() / "korvane_baseline.json"));

        prompts_->yes_no.push_back(true);
        window.click("btn_accept_counts");
        QVERIFY(window.log().contains("현재 오류 수를 확인했습니다: /dev/nvme0 (Samsung SSD 970 EVO 500GB) - 미디어 오류 7건"));
        QTRY_COMPARE_WITH_TIMEOUT(window->dashboard().results()[0].severity, Severity::Ok, 20000);
        QCOMPARE(window->dashboard().results()[0].issues.at(0).message,
                 std::string("미디어 오류 7건 (확인됨, 이후 새 오류 없음)"));
        QVERIFY(summary(window).contains("문제 장치: 0개"));

        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        window.click("btn_clear_counts");
        QVERIFY(window.log().contains("확인한 오류 수를 지웠습니다: /dev/nvme0 (Samsung SSD 970 EVO 500GB)"));
        QTRY_COMPARE_WITH_TIMEOUT(window->dashboard().results()[0].severity, Severity::Critical, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
    }

    // While both drives take 1.5 s to read, the main thread keeps turning: its 10 ms timer fires at least a
    // quarter as often as in an idle 1.5 s just before, measured under the same load. A thread that waited
    // for the job would fire once or not at all. (The stall itself is a figure of bench/dashboard_bench.)
    void a_running_job_never_blocks_the_window() {
        auto& window = make_window();
        fake_->set_delay_seconds("/dev/nvme0", 1.5);
        fake_->set_delay_seconds("/dev/sda", 1.5);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(1500);
        const int idle_ticks = ticks;
        ticks = 0;
        int ticks_while_reading = -1;
        QTimer::singleShot(1500, [&] { ticks_while_reading = ticks; });
        clock.restart();
        window.click("btn_sidebar_check");
        // "점검" waits while a job runs; a job started elsewhere is refused with a box (a timer's start only logs).
        QVERIFY(!window.find<QPushButton>("btn_sidebar_check")->isEnabled());
        window.click("btn_test_from_settings");
        QCOMPARE(prompts_->shown.back().title, QString("실행 중"));
        QCOMPARE(prompts_->shown.back().text, QString("다른 작업이 아직 실행 중입니다."));
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        ticker.stop();
        qInfo("main-thread ticks in 1.5 s: %d idle, %d while both drives were read", idle_ticks, ticks_while_reading);
        QVERIFY(clock.elapsed() >= 1500); // both drives are read at once
        QVERIFY2(ticks_while_reading * 4 >= idle_ticks, qPrintable(QString("%1 of %2").arg(ticks_while_reading).arg(idle_ticks)));
        QCOMPARE(window->dashboard().results().size(), size_t(2));
    }

    void saving_comes_before_the_channel_check() {
        auto& window = make_window();
        window.form().text("smtp.host")->set("");
        window.form().text("thresholds.warn_temp_c")->set("65");
        // Kakao is set up in full: the mail's test is judged by the mail's settings alone.
        window.form().flag("kakao.enabled")->set(true);
        for (const auto& [path, value] :
             {std::pair{"kakao.rest_api_key", "key"}, std::pair{"kakao.link_url", "https://korvane.test"},
              std::pair{"kakao.access_token", "token"}})
            window.form().text(path)->set(value);
        window.click("btn_smtp_test");
        QCOMPARE(prompts_->shown.back().title, QString("입력값 오류"));
        QCOMPARE(prompts_->shown.back().text, QString("SMTP 테스트에 필요한 메일 설정이 부족합니다."));
        QCOMPARE(window->runner().busy_text(), QString("Ready"));
        const Json saved = load_json_file(window.dir->path() / "config.json");
        QCOMPARE(saved["thresholds"]["warn_temp_c"].get<int>(), 65);
    }

    void next_shows_the_wait_that_is_left() {
        auto& window = make_window();
        window.form().flag("desktop_notify")->set(true);
        window.form().text("webhook.url")->set("https://127.0.0.1:9/hook"); // a channel, so NEXT counts down
        window.form().flag("webhook.enabled")->set(true);
        window->runner().schedule_next(); // not monitoring: nothing to count
        QCOMPARE(window->runner().next_run_text(), QString("중지"));
        QVERIFY(window->runner().start_monitoring(false));
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        QTRY_VERIFY(window->runner().next_run_pending());
        QVERIFY2(says_next_run_in(window->runner().next_run_text(), 5), qPrintable(window->runner().next_run_text()));
        // Under three minutes left: "3분 후", and the clock time it ends at.
        window->runner().findChild<QTimer*>("monitor_timer")->start(170'000);
        window->show(); // NEXT counts down only where it can be seen
        window->runner().findChild<QTimer*>("countdown_timer")->setInterval(20);
        QTRY_VERIFY2(says_next_run_in(window->runner().next_run_text(), 3), qPrintable(window->runner().next_run_text()));
        // Hidden, nothing ticks between runs: no timer repeats, and NEXT waits to be seen.
        window->hide();
        QStringList ticking;
        for (const QTimer* timer : window->findChildren<QTimer*>())
            if (timer->isActive() && !timer->isSingleShot())
                ticking << timer->objectName() + "/" + QString::number(timer->interval());
        QVERIFY2(ticking.isEmpty(), qPrintable(ticking.join(", ")));
        QVERIFY(!window->runner().findChild<QTimer*>("countdown_timer")->isActive());
        stop_timer(window);
        window->runner().stop_monitoring();
    }

    void readings_older_than_three_intervals_are_called_old() {
        auto& window = make_window();
        window->runner().report_result(job(JobKind::Check, {test::sample_drive("/dev/sda")}, "디스크 점검 완료"));
        auto& dashboard = window->dashboard();
        QCOMPARE(dashboard.stale_text(), QString());
        const LocalTime checked = *dashboard.checked_at();
        dashboard.clock = [checked] { return checked + std::chrono::minutes(16); }; // 3 × 5 minutes and more
        window->show(); // the age of the readings is watched only where it can be seen
        dashboard.findChild<QTimer*>("freshness_timer")->setInterval(20);
        const QString expected = "오래된 값 · " + QString::fromStdString(format_display_local(checked).substr(11, 5));
        QTRY_COMPARE(window.find<QLabel>("health_label")->text(), expected);
        QCOMPARE(window.find("device_list_inner")->findChild<QLabel*>("stale_label")->text(), expected);
        dashboard.clock = [checked] { return checked + std::chrono::minutes(14); };
        QTRY_VERIFY(!window.find("device_list_inner")->findChild<QLabel*>("stale_label"));
    }

    void results_are_handled_by_mode() {
        auto& window = make_window();
        const std::vector<DeviceResult> two = {test::sample_drive("/dev/sda"), test::sample_drive("/dev/sdb")};
        window->runner().report_result(job(JobKind::Check, two, "디스크 점검 완료"));
        QCOMPARE(window->dashboard().selected_key(), device_key(two[0], 0));

        // Without a channel, monitoring's runs only read the drives; the first one starts at once.
        window.form().flag("desktop_notify")->set(false);
        QVERIFY(window->runner().start_monitoring(false));
        QTRY_VERIFY(window->runner().next_run_pending());
        QCOMPARE(window->runner().next_run_text(), QString("점검만 (알림 없음)"));
        QCOMPARE(window->dashboard().results().size(), size_t(2));
        stop_timer(window);
        window->runner().report_result(job(JobKind::Check, two, "디스크 점검 완료"));
        window->dashboard().select(1);

        // A monitoring run that found nothing keeps the drives and arms the next run.
        window->runner().report_result(job(JobKind::Monitor, {}, "모니터링할 장치를 찾지 못했습니다."));
        QCOMPARE(window->dashboard().results().size(), size_t(2));
        QVERIFY(window.log().contains("] 모니터링할 장치를 찾지 못했습니다. / 이전 SSD 목록 유지\n"));
        QVERIFY(window->runner().next_run_pending());
        QCOMPARE(window->runner().next_run_text(), QString("점검만 (알림 없음)"));

        // A test changes neither the drives, the host, the last check time nor the schedule.
        stop_timer(window);
        const QString last_check = window.find<QLabel>("last_check")->text();
        JobResult mail_test = job(JobKind::ChannelTest, {}, "테스트 메일 발송 완료");
        Settings settings;
        mail_test.channel_test = find_channel(make_alert_channels(settings), "email")->test_words();
        window->runner().report_result(mail_test);
        QCOMPARE(window->dashboard().results().size(), size_t(2));
        QCOMPARE(window.find<QLabel>("chip_host")->text(), QString("host-monitor"));
        QCOMPARE(window.find<QLabel>("last_check")->text(), last_check);
        QVERIFY(!window->runner().next_run_pending());
        QCOMPARE(prompts_->shown.back().title, QString("SMTP 테스트"));
        // ...but a failed one re-arms monitoring with the full interval.
        window->runner().report_failure("메일 서버 연결 실패", "");
        QVERIFY(window->runner().next_run_pending());
        window->runner().stop_monitoring();

        // The selection stays while its drive is still there, and moves to the first drive otherwise.
        window->runner().report_result(job(JobKind::Check, two));
        QCOMPARE(window->dashboard().selected_key(), device_key(two[1], 1));
        const std::vector<DeviceResult> other = {test::sample_drive("/dev/nvme0")};
        window->runner().report_result(job(JobKind::Check, other));
        QCOMPARE(window->dashboard().selected_key(), device_key(other[0], 0));

        // Hidden in the tray: no boxes, everything logged.
        const std::size_t boxes = prompts_->shown.size();
        window->tray().set_active(true);
        window->runner().report_result(job(JobKind::Check, two, "숨김 중 점검"));
        window->runner().report_failure("숨김 중 오류", "상세");
        QCOMPARE(prompts_->shown.size(), boxes);
        QVERIFY(window.log().contains("] 오류 발생: 숨김 중 오류\n"));
        window->tray().set_active(false);

        // A check without drives empties the list and says so.
        window->runner().report_result(job(JobKind::Check, {}, "점검할 장치가 없습니다."));
        QVERIFY(window->dashboard().results().empty() && !window->dashboard().selected_key());
        QCOMPARE(prompts_->shown.back().text, QString("점검할 장치가 없습니다."));
    }

    void stopping_monitoring_while_its_job_runs() {
        auto& window = make_window();
        fake_->set_delay_seconds("/dev/sda", 1.0);
        test::SmtpServer server("plain");
        window.form().text("smtp.host")->set("127.0.0.1");
        window.form().text("smtp.port")->set(QString::number(server.port()));
        window.form().flag("smtp.use_ssl")->set(false);
        window.form().text("smtp.from_addr")->set("from@example.com");
        window.form().text("smtp.to_addrs")->set("to@example.com");
        QVERIFY(window->runner().start_monitoring());
        QCOMPARE(window->runner().busy_text(), QString("Working: monitor"));
        window->runner().stop_monitoring();
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        QCOMPARE(window->runner().next_run_text(), QString("중지"));
        QVERIFY(!window->runner().next_run_pending());
        // The run itself went on to the end: its alert went out and its drives are shown.
        QVERIFY(!server.message().is_null());
        QCOMPARE(window->dashboard().results().size(), size_t(2));
    }

    void tokens_renewed_by_a_monitoring_run_reach_the_form_and_the_file() {
        test::trust_test_ca();
        test::KakaoMock kakao;
        const auto reply = [](int status, const Json& body) { return Json{{"status", status}, {"json", body}}; };
        // The stored access token is refused once; the refresh rotates both tokens and the send is retried.
        kakao.set_script(Json{
            {"/v2/api/talk/memo/default/send",
             {reply(401, {{"msg", "this access token is already expired"}, {"code", -401}}), reply(200, {{"result_code", 0}})}},
            {"/oauth/token",
             {reply(200, {{"access_token", "A-new"},
                          {"expires_in", 21599},
                          {"refresh_token", "R-new"},
                          {"refresh_token_expires_in", 5183999}})}}});
        auto& window = make_window();
        window.form().text("smtp.host")->set("");
        window.form().flag("kakao.enabled")->set(true);
        window.form().text("kakao.rest_api_key")->set("rest-key");
        window.form().text("kakao.link_url")->set("https://example.kr");
        window.form().text("kakao.access_token")->set("A-old");
        window.form().text("kakao.refresh_token")->set("R-old");
        QVERIFY(window->runner().start_monitoring());
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        window->runner().stop_monitoring();

        QCOMPARE(kakao.requests().size(), size_t(3));
        QCOMPARE(window.form().text("kakao.access_token")->get(), QString("A-new"));
        QCOMPARE(window.form().text("kakao.refresh_token")->get(), QString("R-new"));
        // Saved at once: a rotated refresh token lost here would stop KakaoTalk after the next start.
        const Json saved = load_json_file(window.dir->path() / "config.json");
        QCOMPARE(QString::fromStdString(saved["kakao"]["access_token"].get<std::string>()), QString("A-new"));
        QCOMPARE(QString::fromStdString(saved["kakao"]["refresh_token"].get<std::string>()), QString("R-new"));
        // The window's log file keeps the verdicts and the alert's outcome, as the command line's does.
        const std::string log = test::read_text(window.dir->path() / "korvane.log");
        QVERIFY2(log.find("점검 완료: 전체 2개, 문제 1개, 상태 CRITICAL") != std::string::npos &&
                     log.find("] Samsung SSD 970 EVO 500GB | temp=") != std::string::npos &&
                     log.find("문제 감지 알림 발송 완료: sent=kakao errors=-") != std::string::npos,
                 log.c_str());
    }

    // Every job saves the form first; that save keeps what the form does not show, so the scheduled check
    // that shares the file still finds its state, its log and its drives' types.
    void a_check_in_the_window_keeps_what_the_form_does_not_show() {
        test::trust_test_ca();
        test::SmtpServer mail("smtps", "korvane", "pw-1");
        const Json smtp = {{"host", "localhost"},
                           {"port", mail.port()},
                           {"use_ssl", true},
                           {"username", "korvane"},
                           {"password", "pw-1"},
                           {"from_addr", "a@korvane.test"},
                           {"to_addrs", {"me@korvane.test"}},
                           {"relay_note", "mine"}};
        const std::vector<std::pair<const char*, Json>> stored_documents = {
            {"the review's file",
             {{"smartctl_timeout_seconds", 600},
              {"devices", {{{"name", "/dev/nvme0"}, {"type", "nvme"}}}},
              {"smtp", smtp},
              {"dedupe", {{"state_file", "st/korvane_state.json"}}},
              {"my_member", {{"owner", "me"}}}}},
            {"custom log and dedupe",
             {{"devices", {"/dev/sda", {{"name", "/dev/nvme0"}, {"type", "nvme"}, {"protocol", "NVMe"}}}},
              {"smtp", smtp},
              {"dedupe", {{"state_file", "alerts/state.json"}, {"resend_after_minutes", 720}, {"notify_recovery", false}}},
              {"logging", {{"log_file", "logs/check.log"}, {"level", "DEBUG"}, {"console_enabled", false}}}}},
        };
        for (const auto& [name, stored] : stored_documents) {
            test::FakeSmartctl fake;
            fake.add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json");
            fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
            Json document = stored;
            document["smartctl_path"] = fake.executable();
            document["thresholds"] = {{"max_media_errors", 0}};
            std::filesystem::path config;
            test::TestWindow window(false, [&](StartupValues& startup) {
                config = startup.default_config_path;
                test::write_text(config, document.dump(2));
            });
            const auto check = [&] {
                return run_process({KORVANE_CHECK_EXE, "--config", config.string(), "--format", "json"},
                                   std::chrono::seconds(60));
            };
            const ProcessResult first = check();
            QVERIFY2(Json::parse(first.out)["alert"]["action"] == "sent", first.out.c_str());

            window.click("btn_sidebar_check");
            QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
            const Json written = Json::parse(test::read_text(config));
            const Json stored_leaves = document.flatten(), written_leaves = written.flatten();
            for (const auto& [pointer, value] : stored_leaves.items())
                QVERIFY2(written_leaves.value(pointer, Json()) == value,
                         qPrintable(QString("%1: %2 lost %3").arg(name, pointer.c_str(), value.dump().c_str())));
            QVERIFY2(fake.calls().find("--device nvme") != std::string::npos, fake.calls().c_str());

            const Json second = Json::parse(check().out);
            QCOMPARE(second["alert"]["action"], Json("held_back"));
            QCOMPARE(second["exit_code"], Json(1));
        }
        QVERIFY(mail.message(2).is_null() == false);
        QVERIFY2(mail.message(3).is_null(), "each file's alert went out once");
    }

    // The window ends a running job's smartctl on its way out (main does this after the event loop, and on
    // a termination signal), so a hung read never outlives the window. Last of all: after it, this process
    // ends every child it starts, as an exiting window should.
    void a_jobs_smartctl_ends_with_the_window() {
        auto& window = make_window();
        fake_->set_delay_seconds("/dev/nvme0", 60);
        fake_->set_delay_seconds("/dev/sda", 60);
        window.click("btn_sidebar_check");
        // Both reads have begun (each call is written down before its pause).
        QTRY_VERIFY_WITH_TIMEOUT(fake_->calls().find("/dev/nvme0") != std::string::npos &&
                                     fake_->calls().find("/dev/sda") != std::string::npos,
                                 20000);
        QVERIFY(fake_->running() >= 1);
        end_child_processes();
        QTest::qWait(500);
        QCOMPARE(fake_->running(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
    }
};

QTEST_MAIN(JobRunnerTest)
#include "job_runner_test.moc"

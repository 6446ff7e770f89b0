/*
 * Drives a window through checks, monitoring runs and alerts with a fake smartctl and test
 * servers, and reads the outcome from the window's variables, log, prompts and saved files.
 * make_window() sets up a fresh folder, the fake and the window; the test class keeps the first
 * two so that they outlive the window held by the test. Jobs run in the background, so a test
 * starts one, waits for busy_var to return to "Ready" and only then looks at the results. The
 * handling of results by mode is tested without a job, by passing made-up results to the window
 * directly.
 */
#include "desktop/launcher.h"
#include "desktop/main_window.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_servers.h"
#include "tests/support/test_support.h"

#include "view/presentation.h"
#include "engine/json_file.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace korvane;

namespace {

// Builds a result as a finished job would deliver it. The host name carries the mode, so a test
// can tell which job last set the host shown in the window.
JobResult job(const std::string& mode, std::vector<DeviceResult> drives, const std::string& status = {}) {
    JobResult result;
    result.mode = mode;
    result.hostname = "host-" + mode;
    // Count the drives before the next line moves them away; afterwards the size would no longer
    // be theirs.
    result.overall.total_count = static_cast<int>(drives.size());
    result.results = std::move(drives);
    result.status_message = status;
    return result;
}

// "N분 후 (HH:MM)" whose clock time is N minutes from now (or a minute less, when the minute turned meanwhile).
bool says_next_run_in(const QString& text, int minutes) {
    // Suppose the text was set at 10:00:59 for 5 minutes and is checked at 10:01:00. It says
    // 10:05, now plus 5 gives 10:06, and the second pass takes off the minute and matches. Only
    // the clock time has this leeway, not the number of minutes.
    for (int turned : {0, 1}) {
        const auto at = local_now() + std::chrono::minutes(minutes) - std::chrono::minutes(turned);
        if (text == QStringLiteral("%1분 후 (%2)").arg(minutes).arg(QString::fromStdString(format_display_local(at).substr(11, 5))))
            return true;
    }
    return false;
}

} // namespace

class WorkerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;
    // Replaced by each make_window(), like the folder. Both must stay until the window is gone, as
    // its jobs run this program and its files are written to the folder.
    std::unique_ptr<test::FakeSmartctl> fake_;
    test::RecordingPrompts* prompts_ = nullptr;

    // Call it once per test and keep the window in a local, which is destroyed before the next
    // test replaces the members.
    std::unique_ptr<KorvaneGUI> make_window() {
        dir_ = std::make_unique<test::TempDir>();
        fake_ = std::make_unique<test::FakeSmartctl>();
        // Two drives, of which one has a problem: the tests count on a total of 2 and a problem
        // count of 1.
        fake_->add_output("scan", R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}, {"name": "/dev/sda", "type": "sat"}]})");
        fake_->add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json");
        fake_->add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
        auto prompts = std::make_unique<test::RecordingPrompts>();
        // Taken before the prompts are moved into the window, which owns them from then on; the
        // pointer is good only while that window lives.
        prompts_ = prompts.get();
        auto window = std::make_unique<KorvaneGUI>(make_startup_values(dir_->path()), std::move(prompts));
        window->smartctl_path_var->set(QString::fromStdString(fake_->executable()));
        return window;
    }

private slots:
    void a_check_runs_in_the_background_and_fills_the_dashboard() {
        auto window = make_window();
        window->on_check();
        // The busy state is set before on_check() returns, so it can be checked without processing
        // events.
        QCOMPARE(window->busy_var->get(), QString("Working: check"));
        QVERIFY(!window->btn_sidebar_check->isEnabled());
        // A second start while a job runs is turned down with false and leaves the line about the
        // skipped job that the log check below looks for.
        QVERIFY(!window->start_worker("check", false, false));
        QTRY_COMPARE_WITH_TIMEOUT(window->busy_var->get(), QString("Ready"), 20000);
        QVERIFY(window->btn_sidebar_check->isEnabled());
        QCOMPARE(window->latest_results.size(), size_t(2));
        QCOMPARE(window->total_count_var->get(), QString("2"));
        QCOMPARE(window->problem_count_var->get(), QString("1"));
        QCOMPARE(prompts_->shown.back().title, QString("디스크 점검"));
        QCOMPARE(prompts_->shown.back().text, QString("디스크 점검 완료"));
        QVERIFY(window->selected_device_key.has_value());
        // A wait of its own, because the history file may appear after the window already says
        // "Ready".
        QTRY_VERIFY(std::filesystem::exists(dir_->path() / "ssd_temperature_history.json")); // saved off the main thread
        const QString log = window->log_text->toPlainText();
        QVERIFY2(log.contains("] 작업 시작: check\n") && log.contains("] 장치 읽는 중: /dev/nvme0\n") &&
                     log.contains("] 작업이 이미 실행 중이어서 새 작업을 건너뜁니다.\n"),
                 qPrintable(log));
    }

    void the_last_check_is_shown_again_at_start() {
        auto window = make_window();
        window->on_check();
        QTRY_COMPARE_WITH_TIMEOUT(window->busy_var->get(), QString("Ready"), 20000);
        // A copy, since the window that holds the results is destroyed on the next line.
        const std::vector<DeviceResult> shown = window->latest_results;
        // Close the first window before opening the second on the same folder, as in a real
        // restart. prompts_ must not be used after this.
        window.reset();

        // No check is started here, so whatever this window shows was read back from the folder.
        KorvaneGUI again(make_startup_values(dir_->path()), std::make_unique<test::RecordingPrompts>());
        QCOMPARE(again.latest_results.size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // Compared field by field, so a failure names the value that was lost on the way to
            // disk and back.
            const DeviceResult &before = shown[i], &after = again.latest_results[i];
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
        // The summary is filled from the restored drives too, not just the list.
        QCOMPARE(again.problem_count_var->get(), QString("1"));
        QVERIFY(again.selected_device_key.has_value());
        QVERIFY(again.latest_status_message.startsWith("마지막 점검 "));
        QVERIFY(again.last_check_var->get() != QString("-"));
    }

    void monitoring_needs_a_channel_and_keeps_its_schedule() {
        auto window = make_window();
        window->toggle_monitoring();
        // No alert channel is set up, so the first run is refused with a box, although monitoring
        // itself stays on.
        QCOMPARE(prompts_->shown.back().title, QString("입력값 오류"));
        // Monitoring that shows as on never stops silently: the refused first run is re-armed.
        QVERIFY(window->monitoring_enabled);
        QVERIFY2(says_next_run_in(window->next_run_var->get(), 5), qPrintable(window->next_run_var->get()));
        QCOMPARE(window->btn_monitor->text(), QString("모니터링 중지"));
        // An interval of 0 is treated in two ways: scheduling while monitoring is on waits at
        // least 1 minute, whereas start_monitoring() further down refuses to start.
        window->interval_minutes_var->set("0");
        window->schedule_next_monitor();
        QVERIFY2(says_next_run_in(window->next_run_var->get(), 1), qPrintable(window->next_run_var->get()));
        window->toggle_monitoring();
        QVERIFY(!window->monitoring_enabled);
        QCOMPARE(window->next_run_var->get(), QString("중지"));
        QVERIFY(!window->start_monitoring(false));
        QVERIFY(window->log_text->toPlainText().contains("자동 모니터링 시작 실패: 자동 점검 주기가 0분입니다."));
        window->interval_minutes_var->set("1분"); // falls back to 5 minutes, and the log says so
        QVERIFY(window->start_monitoring(false));
        QVERIFY(window->log_text->toPlainText().contains("자동 점검 주기 '1분'은(는) 분 단위 숫자가 아니어서 5분으로 실행합니다."));
        window->stop_monitoring();
        // Text that is not a number gives the default of 5, a negative number is raised to 0,
        // which start_monitoring() refuses, and a plain 15 is taken as it is.
        for (const auto& [text, minutes] : std::vector<std::pair<QString, long long>>{{"", 5}, {"x", 5}, {"-3", 0}, {"15", 15}}) {
            window->interval_minutes_var->set(text);
            QCOMPARE(window->get_interval_minutes(), minutes);
        }
    }

    void a_running_job_never_blocks_the_window() {
        auto window = make_window();
        // The drives are read one after the other, so two delays of 1.5 seconds keep the job
        // running for more than 3 seconds, which is checked below.
        fake_->set_delay_seconds("/dev/nvme0", 1.5);
        fake_->set_delay_seconds("/dev/sda", 1.5);
        QElapsedTimer clock;
        qint64 last = 0, longest_gap = 0;
        QTimer ticks;
        // The timer fires on the main thread, so anything that holds that thread up shows as a
        // longer gap between ticks: a block of 200 ms gives a gap of at least about 200 ms.
        connect(&ticks, &QTimer::timeout, [&] {
            longest_gap = std::max(longest_gap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        ticks.start(10);
        clock.start();
        window->on_check();
        // Pressing "점검" again while it runs is refused with a box; a timer's start only logs.
        window->on_check();
        QCOMPARE(prompts_->shown.back().title, QString("실행 중"));
        QCOMPARE(prompts_->shown.back().text, QString("다른 작업이 아직 실행 중입니다."));
        QTRY_COMPARE_WITH_TIMEOUT(window->busy_var->get(), QString("Ready"), 20000);
        ticks.stop();
        qInfo("check of %lld ms; longest gap between 10 ms ticks on the main thread: %lld ms", clock.elapsed(), longest_gap);
        // Makes sure the delays took effect; with a job that ended at once, a short gap would
        // prove nothing.
        QVERIFY(clock.elapsed() > 3000);
#ifdef __SANITIZE_ADDRESS__
        const qint64 allowed = 250; // instrumented code runs several times slower; the bound is for real builds
#else
        // Five times the tick interval, which leaves room for ordinary timer jitter but not for a
        // wait on smartctl.
        const qint64 allowed = 50;
#endif
        QVERIFY2(longest_gap < allowed, qPrintable(QString::number(longest_gap)));
        QCOMPARE(window->latest_results.size(), size_t(2));
    }

    void saving_comes_before_the_channel_check() {
        auto window = make_window();
        // Without a mail host the SMTP test has to be refused, while the changed threshold on the
        // next line is still valid and worth saving.
        window->smtp_host_var->set("");
        window->warn_temp_var->set("65");
        window->on_smtp_test();
        QCOMPARE(prompts_->shown.back().title, QString("입력값 오류"));
        QCOMPARE(prompts_->shown.back().text, QString("SMTP 테스트에 필요한 메일 설정이 부족합니다."));
        // Ready straight away, as the refusal came before any job was started.
        QCOMPARE(window->busy_var->get(), QString("Ready"));
        const Json saved = load_json_file(dir_->path() / "config.json");
        // The new threshold is in the file even though the test was refused, so an edit is not
        // lost over a missing mail setting.
        QCOMPARE(saved["thresholds"]["warn_temp_c"].get<int>(), 65);
    }

    void results_are_handled_by_mode() {
        auto window = make_window();
        const std::vector<DeviceResult> two = {test::sample_drive("/dev/sda"), test::sample_drive("/dev/sdb")};
        // handle_result() is called on the test's own thread and works at once, so no waiting is
        // needed in this test.
        window->handle_result(job("check", two, "디스크 점검 완료"));
        QCOMPARE(window->selected_device_key, device_key(two[0], 0));
        // Picks the second drive on purpose: the first is the default, so only this choice can
        // show later that a selection is kept.
        window->selected_device_key = device_key(two[1], 1);

        // A monitoring run that found nothing keeps the drives and arms the next run.
        window->monitoring_enabled = true;
        // Set by hand above instead of through start_monitoring(), so that no real run starts and
        // only the handling of this result is tested.
        window->handle_result(job("monitor", {}, "모니터링할 장치를 찾지 못했습니다."));
        QCOMPARE(window->latest_results.size(), size_t(2));
        QVERIFY(window->log_text->toPlainText().contains("] 모니터링할 장치를 찾지 못했습니다. / 이전 SSD 목록 유지\n"));
        // Holds a value only while a next run is armed, so it shows the schedule independently of
        // the text.
        QVERIFY(window->monitor_after_id);
        QVERIFY(says_next_run_in(window->next_run_var->get(), 5));

        // A test changes neither the drives, the host, the last check time nor the schedule.
        window->stop_monitoring();
        // Monitoring is on again but nothing is armed, so a run armed by the test result below
        // would be noticed.
        window->monitoring_enabled = true;
        const QString last_check = window->last_check_var->get();
        window->handle_result(job("smtp_test", {}, "테스트 메일 발송 완료"));
        QCOMPARE(window->latest_results.size(), size_t(2));
        // The mail test carries the name host-smtp_test; the older name shows that it was not
        // taken over.
        QCOMPARE(window->host_var->get(), QString("host-monitor"));
        QCOMPARE(window->last_check_var->get(), last_check);
        QVERIFY(!window->monitor_after_id);
        QCOMPARE(prompts_->shown.back().title, QString("SMTP 테스트"));
        // ...but a failed one re-arms monitoring with the full interval.
        window->handle_error("메일 서버 연결 실패", "");
        QVERIFY(window->monitor_after_id);
        window->stop_monitoring();

        // The selection stays while its drive is still there, and moves to the first drive otherwise.
        window->handle_result(job("check", two));
        QCOMPARE(window->selected_device_key, device_key(two[1], 1));
        const std::vector<DeviceResult> other = {test::sample_drive("/dev/nvme0")};
        window->handle_result(job("check", other));
        QCOMPARE(window->selected_device_key, device_key(other[0], 0));

        // Hidden in the tray: no boxes, everything logged.
        const std::size_t boxes = prompts_->shown.size();
        // The flag alone decides about the boxes here; the window is not really hidden. It is
        // cleared again below because the last check expects a box.
        window->hidden_to_tray = true;
        window->handle_result(job("check", two, "숨김 중 점검"));
        window->handle_error("숨김 중 오류", "상세");
        QCOMPARE(prompts_->shown.size(), boxes);
        QVERIFY(window->log_text->toPlainText().contains("] 오류 발생: 숨김 중 오류\n"));
        window->hidden_to_tray = false;

        // A check without drives empties the list and says so.
        window->handle_result(job("check", {}, "점검할 장치가 없습니다."));
        // Unlike the empty monitoring run above, an empty check does replace the list, and with no
        // drive left there is no selection either.
        QVERIFY(window->latest_results.empty() && !window->selected_device_key);
        QCOMPARE(prompts_->shown.back().text, QString("점검할 장치가 없습니다."));
    }

    void stopping_monitoring_while_its_job_runs() {
        auto window = make_window();
        // Keeps the run going long enough for stop_monitoring() to arrive in the middle of it.
        fake_->set_delay_seconds("/dev/sda", 1.0);
        test::SmtpServer server("plain");
        window->smtp_host_var->set("127.0.0.1");
        window->smtp_port_var->set(QString::number(server.port()));
        // The server speaks plain SMTP, so a TLS connection would fail and the alert would never
        // arrive.
        window->smtp_use_ssl_var->set(false);
        window->smtp_from_var->set("from@example.com");
        window->smtp_to_var->set("to@example.com");
        QVERIFY(window->start_monitoring());
        QCOMPARE(window->busy_var->get(), QString("Working: monitor"));
        window->stop_monitoring();
        QTRY_COMPARE_WITH_TIMEOUT(window->busy_var->get(), QString("Ready"), 20000);
        // The end of the run must not arm another one once monitoring has been stopped.
        QCOMPARE(window->next_run_var->get(), QString("중지"));
        QVERIFY(!window->monitor_after_id);
        // The run itself went on to the end: its alert went out and its drives are shown.
        QVERIFY(!server.message().is_null());
        QCOMPARE(window->latest_results.size(), size_t(2));
    }

    void tokens_renewed_by_a_monitoring_run_reach_the_form_and_the_file() {
        test::trust_test_ca();
        test::KakaoMock kakao;
        // Wraps a status and a JSON body in the form in which the mock expects its scripted
        // replies.
        const auto reply = [](int status, const Json& body) { return Json{{"status", status}, {"json", body}}; };
        // The stored access token is refused once; the refresh rotates both tokens and the send is retried.
        kakao.set_script(Json{
            {"/v2/api/talk/memo/default/send",
             {reply(401, {{"msg", "this access token is already expired"}, {"code", -401}}), reply(200, {{"result_code", 0}})}},
            {"/oauth/token", {reply(200, {{"access_token", "A-new"}, {"expires_in", 21599}, {"refresh_token", "R-new"},
                                          {"refresh_token_expires_in", 5183999}})}}});
        auto window = make_window();
        // Leaves KakaoTalk as the channel under test; the log line checked at the end names it as
        // the only one that sent.
        window->smtp_host_var->set("");
        window->kakao_enabled_var->set(true);
        window->kakao_rest_api_key_var->set("rest-key");
        window->kakao_link_url_var->set("https://example.kr");
        window->kakao_access_token_var->set("A-old");
        window->kakao_refresh_token_var->set("R-old");
        QVERIFY(window->start_monitoring());
        QTRY_COMPARE_WITH_TIMEOUT(window->busy_var->get(), QString("Ready"), 20000);
        window->stop_monitoring();

        // One refused send, one token refresh and one repeated send make three; more would mean a
        // needless retry.
        QCOMPARE(kakao.requests().size(), size_t(3));
        QCOMPARE(window->kakao_access_token_var->get(), QString("A-new"));
        QCOMPARE(window->kakao_refresh_token_var->get(), QString("R-new"));
        // Saved at once: a rotated refresh token lost here would stop KakaoTalk after the next start.
        const Json saved = load_json_file(dir_->path() / "config.json");
        QCOMPARE(QString::fromStdString(saved["kakao"]["access_token"].get<std::string>()), QString("A-new"));
        QCOMPARE(QString::fromStdString(saved["kakao"]["refresh_token"].get<std::string>()), QString("R-new"));
        // The window's log file keeps the verdicts and the alert's outcome, as the command line's does.
        const std::string log = test::read_text(dir_->path() / "korvane.log");
        // errors=- shows that the first refusal is not reported as a failure, since the retry got
        // the message out.
        QVERIFY2(log.find("점검 완료: 전체 2개, 문제 1개, 상태 CRITICAL") != std::string::npos &&
                     log.find("] Samsung SSD 970 EVO 500GB | temp=") != std::string::npos &&
                     log.find("문제 감지 알림 발송 완료: sent=kakao errors=-") != std::string::npos,
                 log.c_str());
    }
};

// Creates the application object and runs the test slots; the moc file below is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(WorkerTest)
#include "worker_test.moc"

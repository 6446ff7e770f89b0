#include "app/launcher.h"
#include "app/main_window.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_support.h"

#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace korvane;

class WorkerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<test::FakeSmartctl> fake_;
    test::RecordingPrompts* prompts_ = nullptr;

    std::unique_ptr<KorvaneGUI> make_window() {
        dir_ = std::make_unique<test::TempDir>();
        fake_ = std::make_unique<test::FakeSmartctl>();
        fake_->add_output("scan", R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}, {"name": "/dev/sda", "type": "sat"}]})");
        fake_->add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json");
        fake_->add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
        auto prompts = std::make_unique<test::RecordingPrompts>();
        prompts_ = prompts.get();
        auto window = std::make_unique<KorvaneGUI>(make_startup_values(dir_->path()), std::move(prompts));
        window->smartctl_path_var->set(QString::fromStdString(fake_->executable()));
        return window;
    }

private slots:
    void a_check_runs_in_the_background_and_fills_the_dashboard() {
        auto window = make_window();
        window->on_check();
        QCOMPARE(window->busy_var->get(), QString("Working: check"));
        QVERIFY(!window->btn_sidebar_check->isEnabled());
        QVERIFY(!window->start_worker("check", false, false));
        QTRY_COMPARE_WITH_TIMEOUT(window->busy_var->get(), QString("Ready"), 20000);
        QVERIFY(window->btn_sidebar_check->isEnabled());
        QCOMPARE(window->latest_results.size(), size_t(2));
        QCOMPARE(window->total_count_var->get(), QString("2"));
        QCOMPARE(window->problem_count_var->get(), QString("1"));
        QCOMPARE(prompts_->shown.back().title, QString("디스크 점검"));
        QCOMPARE(prompts_->shown.back().text, QString("디스크 점검 완료"));
        QVERIFY(window->selected_device_key.has_value());
        QVERIFY(std::filesystem::exists(dir_->path() / "ssd_temperature_history.json"));
        const QString log = window->log_text->toPlainText();
        QVERIFY2(log.contains("] 작업 시작: check\n") && log.contains("] 장치 읽는 중: /dev/nvme0\n") &&
                     log.contains("] 작업이 이미 실행 중이어서 새 작업을 건너뜁니다.\n"),
                 qPrintable(log));
    }

    void monitoring_needs_a_channel_and_keeps_its_schedule() {
        auto window = make_window();
        window->toggle_monitoring();
        QCOMPARE(prompts_->shown.back().title, QString("입력값 오류"));
        // Monitoring that shows as on never stops silently: the refused first run is re-armed.
        QVERIFY(window->monitoring_enabled);
        QCOMPARE(window->next_run_var->get(), QString("5분 후"));
        QCOMPARE(window->btn_monitor->text(), QString("모니터링 중지"));
        window->interval_minutes_var->set("0");
        window->schedule_next_monitor();
        QCOMPARE(window->next_run_var->get(), QString("1분 후"));
        window->toggle_monitoring();
        QVERIFY(!window->monitoring_enabled);
        QCOMPARE(window->next_run_var->get(), QString("중지"));
        QVERIFY(!window->start_monitoring(false));
        QVERIFY(window->log_text->toPlainText().contains("자동 모니터링 시작 실패: 자동 점검 주기가 0분입니다."));
        for (const auto& [text, minutes] : std::vector<std::pair<QString, long long>>{{"", 5}, {"x", 5}, {"-3", 0}, {"15", 15}}) {
            window->interval_minutes_var->set(text);
            QCOMPARE(window->get_interval_minutes(), minutes);
        }
    }
};

QTEST_MAIN(WorkerTest)
#include "worker_test.moc"

// Saves each page of the window, with a fixed sample state, as a PNG, without a display:
//   korvane_screenshots OUT_DIR [WORK_DIR]
// The sample state is a last check and a month of history written into WORK_DIR (emptied first), which
// the window loads at start as it would after a real check. A fixed WORK_DIR (the settings page shows
// it) and a fixed clock make two runs byte-identical (tests/desktop/compare_screenshots.sh).
#include "desktop/dashboard/dashboard_page.h"
#include "desktop/dashboard/detail_panel.h"
#include "desktop/dialogs/drive_settings_dialog.h"
#include "desktop/shell/launcher.h"
#include "desktop/shell/main_window.h"
#include "desktop/tray/tray.h"
#include "engine/base/local_time.h"
#include "engine/judgement/assessment.h"
#include "engine/platform/json_file.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_support.h"
#include "view/history_file.h"
#include "view/monitor_job.h"
#include "view/presentation.h"
#include "view/summary.h"

#include <QApplication>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace {

using namespace korvane;

/// Four real drives judged against low limits, so the pictures show every severity.
std::vector<DeviceResult> sample_results() {
    const Thresholds thresholds = read_settings(Json::parse(R"({"thresholds": {"warn_temp_c": 45, "crit_temp_c": 70,
        "min_life_left_percent": 20, "max_media_errors": 0}})"))
                                      .thresholds;
    std::vector<DeviceResult> results;
    for (const char* fixture : {"nvme-sabrent-rocket4-1tb.json", "sata-ssd-micron-5300-960gb.json",
                                "nvme-samsung-970-evo-500gb-media-errors.json", "sata-ssd-samsung-860-evo-500gb-xall.json"})
        if (const auto path = test::fixture_path(fixture); !path.empty())
            results.push_back(evaluate_device(load_json_file(path), thresholds));
    // One drive the user named, as "이 장치 설정" does.
    if (results.size() > 1)
        results[1].label = "게임 SSD";
    return results;
}

/// Writes the configuration's history (a month of readings every 5 minutes for the first drive) and a
/// last check with the first `count` sample drives, repeated where there are fewer.
void write_sample_state(const StartupValues& startup, const std::vector<DeviceResult>& all, std::size_t count) {
    const auto history_path = get_history_store_path({}, startup.default_config_path);
    LastCheck check{local_now(), "OFFICE-PC", {}};
    for (std::size_t i = 0; i < count && !all.empty(); ++i) {
        auto result = all[i % all.size()];
        result.identity.name += i >= all.size() ? "-" + std::to_string(i) : "";
        check.results.push_back(result);
    }
    DeviceHistory history;
    if (!check.results.empty()) {
        HistoryEntries& entries = history.edit(device_key(check.results[0], 0));
        for (int n = 8928; n > 0; --n) {
            const int temperature = 38 + static_cast<int>(6 * std::sin(n / 144.0)) + (n % 7 == 0 ? 2 : 0);
            entries.push_back({.when = check.checked_at - std::chrono::minutes(5) * n,
                               .temperature_c = static_cast<float>(temperature),
                               .life_left_percent = 96,
                               .severity = Severity::Ok});
        }
    }
    save_history_store(history_path, history, check.checked_at);
    save_last_check(get_last_check_path(history_path), check);
}

/// Lets the event loop turn until the layouts have followed a change: see settled_picture.
void settle() {
    for (int turn = 0; turn < 10; ++turn)
        QApplication::processEvents();
}

/// The widget's picture once it has taken its settled shape: each level of nested layouts learns its children's
/// new sizes one event-loop turn after the level below, the dashboard decides its columns from the size it is
/// given, and some of what it shows arrives from other threads; so, two pictures in a row alike.
QPixmap settled_picture(QWidget& widget) {
    QImage last;
    for (int round = 0; round < 50; ++round) {
        settle();
        QImage now = widget.grab().toImage();
        if (now == last)
            break;
        last = std::move(now);
        QThread::msleep(20);
    }
    return QPixmap::fromImage(last);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KORVANE_SCREEN_CONFIG); // one 1920 x 1080 screen
    QApplication app(argc, argv);
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    test::TempDir temp;
    std::filesystem::path work = temp.path();
    if (argc > 2) {
        work = std::filesystem::path(argv[2]);
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
    }
    const StartupValues startup = make_startup_values(work);
    const std::vector<DeviceResult> all = sample_results();

    // The dashboard with 0, 1, 3 and 8 drives, each loaded by a window of its own.
    for (std::size_t count : {0, 1, 3, 8}) {
        write_sample_state(startup, all, count);
        MainWindow window(startup, std::make_unique<test::RecordingPrompts>());
        window.show();
        settled_picture(window).save(out_dir + QStringLiteral("/dashboard-%1-drives.png").arg(count));
    }

    write_sample_state(startup, all, all.size());
    MainWindow window(startup, std::make_unique<test::RecordingPrompts>());
    window.show();
    for (const MainWindow::Page page :
         {MainWindow::Page::Dashboard, MainWindow::Page::Settings, MainWindow::Page::Kakao, MainWindow::Page::Logs}) {
        window.show_page(page);
        settled_picture(window).save(out_dir + "/page-" + MainWindow::page_name(page) + ".png");
    }
    // The settings page's end: the alert policy with its check boxes.
    window.show_page(MainWindow::Page::Settings);
    auto* settings = window.findChild<QScrollArea*>("settings_canvas");
    settings->verticalScrollBar()->setValue(settings->verticalScrollBar()->maximum());
    settled_picture(window).save(out_dir + "/page-settings-end.png");
    settings->verticalScrollBar()->setValue(0);
    // The dashboard and the logs at the minimum, a small, the default and a large size.
    for (const QSize size : {QSize(980, 640), QSize(1024, 700), QSize(1140, 710), QSize(1400, 900)}) {
        window.resize(size);
        for (const MainWindow::Page page : {MainWindow::Page::Dashboard, MainWindow::Page::Logs}) {
            window.show_page(page);
            settled_picture(window).save(
                out_dir + QStringLiteral("/%1-%2x%3.png").arg(MainWindow::page_name(page)).arg(size.width()).arg(size.height()));
        }
    }
    window.resize(1140, 710);
    // The close prompt (saved, then dismissed with Escape) and each drive's tray picture.
    QTimer::singleShot(100, &app, [&] {
        QWidget* prompt = QApplication::activeModalWidget();
        if (!prompt)
            return;
        prompt->grab().save(out_dir + "/close-prompt.png");
        QTest::keyClick(prompt, Qt::Key_Escape);
    });
    window.prompt_close_action();
    for (std::size_t i = 0; i < all.size(); ++i)
        create_tray_image(all[i]).save(out_dir + QStringLiteral("/tray-%1.png").arg(i));
    // A reading too old to trust.
    create_tray_image(all.back(), true).save(out_dir + "/tray-stale.png");
    // The selected drive's detail with its self-test passed, running and failed.
    if (const auto path = test::fixture_path("sata-ssd-samsung-860-evo-500gb-xall.json"); !path.empty()) {
        const Json passed = load_json_file(path);
        Json running = passed;
        running["ata_smart_data"]["self_test"]["status"] = {
            {"value", 0xF6}, {"string", "in progress, 60% remaining"}, {"remaining_percent", 60}};
        Json failed = passed;
        failed["ata_smart_self_test_log"]["extended"]["table"][0]["status"] = {
            {"value", 0x78}, {"string", "Completed: read failure"}, {"remaining_percent", 80}, {"passed", false}};
        for (const auto& [name, document] :
             {std::pair{"passed", passed}, std::pair{"running", running}, std::pair{"failed", failed}}) {
            DeviceResult result = evaluate_device(document, read_settings(Json::object()).thresholds);
            result.smartctl_report = std::make_shared<const Json>(document);
            DetailPanel panel(nullptr);
            panel.resize(470, 560);
            panel.show_drive(DriveItem{0, &result});
            panel.show();
            settled_picture(panel).save(out_dir + QStringLiteral("/detail-self-test-%1.png").arg(name));
        }
    }
    // The SMART view of a SATA SSD, an NVMe drive with a counter over its limit and a hard disk, each selected in
    // turn and the page scrolled to its detail, in the smallest window (980 x 640) and a large one (1400 x 900).
    const Thresholds limits = read_settings(Json::parse(R"({"thresholds": {"max_media_errors": 0}})")).thresholds;
    JobResult check{.kind = JobKind::Check, .hostname = "OFFICE-PC", .status_message = "점검 완료"};
    const char* const kinds[] = {"sata", "nvme", "hdd"};
    for (const char* fixture :
         {"sata-ssd-micron-5300-960gb.json", "nvme-samsung-970-evo-500gb-media-errors.json", "hdd-wd-red-pro-4tb-xall.json"})
        check.results.push_back(test::judged_fixture(fixture, limits));
    check.overall = build_overall_summary(check.results);
    window.show_page(MainWindow::Page::Dashboard);
    window.dashboard().show_check(check, get_history_store_path({}, startup.default_config_path));
    auto* dashboard = window.findChild<QScrollArea*>("dashboard_canvas");
    auto* detail = window.findChild<DetailPanel*>();
    window.findChild<QTabWidget*>("detail_tabs")->setCurrentIndex(1);
    for (const QSize size : {QSize(980, 640), QSize(1400, 900)}) {
        window.resize(size);
        for (std::size_t i = 0; i < std::size(kinds); ++i) {
            window.dashboard().select(i);
            settle();
            dashboard->verticalScrollBar()->setValue(detail->mapTo(dashboard->widget(), QPoint(0, 0)).y());
            settled_picture(window).save(
                out_dir + QStringLiteral("/smart-%1-%2x%3.png").arg(kinds[i]).arg(size.width()).arg(size.height()));
        }
    }
    // "이 장치 설정" for a drive with its own name, warning limit and a counter ticked off.
    if (all.size() > 2) {
        const Json stored = {{"label", "게임 SSD"}, {"warn_temp_c", 60}, {"ignore", {"media_errors"}}};
        DriveSettingsDialog dialog(all[2], stored, read_settings(Json::object()).thresholds, nullptr);
        dialog.show();
        settled_picture(dialog).save(out_dir + "/drive-settings.png");
    }
    return 0;
}

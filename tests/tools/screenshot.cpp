// Saves each page of the window, with a fixed sample state, as a PNG, without a display:
//   korvane_screenshots OUT_DIR [WORK_DIR]
// WORK_DIR (emptied first) holds the configuration the settings page shows; a fixed one, with a fixed
// clock, makes two runs byte-identical (tests/gui/compare_screenshots.sh).
#include "app/launcher.h"
#include "app/main_window.h"
#include "app/tray.h"
#include "dashboard/presentation.h"
#include "engine/assessment.h"
#include "engine/local_time.h"

#include <cmath>
#include "engine/json_file.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QTimer>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    korvane::test::TempDir temp;
    std::filesystem::path work = temp.path();
    if (argc > 2) {
        work = std::filesystem::path(argv[2]);
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
    }
    korvane::StartupValues startup = korvane::make_startup_values(work);
    korvane::KorvaneGUI window(startup, std::make_unique<korvane::test::RecordingPrompts>());
    window.host_var->set("OFFICE-PC");
    window.busy_var->set("Ready");
    window.append_log("장치 읽는 중: /dev/nvme0");
    window.append_log("점검 완료: 전체 2개 / 문제 1개 / 상태 WARNING");
    const korvane::Json config = korvane::Json::parse(R"({"thresholds": {"warn_temp_c": 45, "crit_temp_c": 70,
        "min_life_left_percent": 20, "max_media_errors": 0}})");
    for (const char* fixture : {"nvme-sabrent-rocket4-1tb.json", "sata-ssd-micron-5300-960gb.json",
                                "nvme-samsung-970-evo-500gb-media-errors.json", "sata-ssd-samsung-860-evo-500gb-xall.json"}) {
        const auto path = korvane::test::fixture_path(fixture);
        if (!path.empty())
            window.latest_results.push_back(korvane::evaluate_device(korvane::load_json_file(path), config));
    }
    // A month of readings every 5 minutes for the first drive.
    if (!window.latest_results.empty()) {
        korvane::Json entries = korvane::Json::array();
        const korvane::LocalTime now = korvane::local_now();
        for (int n = 8928; n > 0; --n) {
            const korvane::LocalTime at = now - std::chrono::minutes(5) * n;
            const int temperature = 38 + static_cast<int>(6 * std::sin(n / 144.0)) + (n % 7 == 0 ? 2 : 0);
            entries.push_back({{"timestamp", korvane::format_iso_local(at)}, {"time", korvane::format_display_local(at)},
                               {"temperature_c", temperature}, {"life_left_percent", 96}, {"severity", "ok"}});
        }
        window.device_history[korvane::device_key(window.latest_results[0], 0)] = entries;
    }
    window.latest_status_message = "문제 감지 알림 발송 완료 (발송: email)";
    window.last_check_var->set("2026-12-15 09:00:00");
    window.refresh_dashboard();
    window.show();
    // The dashboard with 0, 1, 3 and 8 drives (the same fixtures repeated where there are fewer).
    const auto all = window.latest_results;
    for (std::size_t count : {0, 1, 3, 8}) {
        window.latest_results.clear();
        for (std::size_t i = 0; i < count && !all.empty(); ++i) {
            auto result = all[i % all.size()];
            result.identity.name += i >= all.size() ? "-" + std::to_string(i) : "";
            window.latest_results.push_back(result);
        }
        window.refresh_dashboard();
        window.show_page("dashboard");
        QApplication::processEvents();
        window.grab().save(out_dir + QStringLiteral("/dashboard-%1-drives.png").arg(count));
    }
    window.latest_results = all;
    const korvane::OverallSummary overall = korvane::build_overall_summary(all);
    window.total_count_var->set(QString::number(overall.total_count));
    window.problem_count_var->set(QString::number(overall.problem_count));
    window.refresh_dashboard();
    for (const char* page : {"dashboard", "settings", "kakao", "logs"}) {
        window.show_page(page);
        QApplication::processEvents();
        window.grab().save(out_dir + "/page-" + page + ".png");
    }
    // The dashboard and the logs at the minimum, a small, the default and a large size.
    for (const QSize size : {QSize(980, 640), QSize(1024, 700), QSize(1140, 710), QSize(1400, 900)}) {
        window.resize(size);
        for (const char* page : {"dashboard", "logs"}) {
            window.show_page(page);
            QApplication::processEvents();
            window.grab().save(out_dir + QStringLiteral("/%1-%2x%3.png").arg(page).arg(size.width()).arg(size.height()));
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
        korvane::create_tray_image(all[i]).save(out_dir + QStringLiteral("/tray-%1.png").arg(i));
    return 0;
}

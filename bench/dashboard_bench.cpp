// The window's dashboard work on the main thread: a chart redraw with 10000 points, a full refresh with
// 8 drives, a search keystroke, a check of slow drives and a drive chosen on its SMART page. Runs offscreen.
#include "desktop/dashboard/dashboard_page.h"
#include "desktop/shell/launcher.h"
#include "desktop/shell/main_window.h"
#include "engine/base/local_time.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_support.h"
#include "view/history_file.h"
#include "view/monitor_job.h"
#include "view/presentation.h"

#include "desktop/jobs/config_form.h"
#include "desktop/jobs/job_runner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTabWidget>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace korvane;

struct Fixture {
    test::TempDir dir;
    std::unique_ptr<MainWindow> window;
    QWidget* chart = nullptr;

    /// Eight drives and 10000 readings for the first, stored as a check leaves them and loaded at start.
    Fixture() {
        const StartupValues startup = make_startup_values(dir.path());
        const auto history_path = get_history_store_path({}, startup.default_config_path);
        LastCheck check{local_now(), "PC", {}};
        for (int i = 0; i < 8; ++i) {
            DeviceResult result;
            result.identity = {"/dev/nvme" + std::to_string(i), "", "nvme", "NVMe", "Drive " + std::to_string(i), "S", "F"};
            result.severity = i % 3 ? Severity::Ok : Severity::Warning;
            result.temperature_c = 40 + i;
            result.life_left_percent = 90;
            result.power_on_hours = 1000 * i;
            check.results.push_back(result);
        }
        DeviceHistory history;
        HistoryEntries& entries = history.edit(device_key(check.results[0], 0));
        for (int n = 10000; n > 0; --n)
            entries.push_back({.when = check.checked_at - std::chrono::minutes(4) * n,
                               .temperature_c = static_cast<float>(40 + n % 9),
                               .life_left_percent = 90,
                               .severity = Severity::Ok});
        save_history_store(history_path, history);
        save_last_check(get_last_check_path(history_path), check);
        window = std::make_unique<MainWindow>(startup, std::make_unique<test::RecordingPrompts>());
        chart = window->findChild<QWidget*>("temperature_canvas");
        window->show();
        QApplication::processEvents();
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void chart_redraw_10000_points(benchmark::State& state) {
    QImage image(fixture().chart->size(), QImage::Format_ARGB32);
    for (auto _ : state)
        fixture().chart->render(&image);
}

void refresh_dashboard_8_drives(benchmark::State& state) {
    // Both filters match every drive, so each change rebuilds the whole page with 8 drives.
    int n = 0;
    for (auto _ : state) {
        fixture().window->dashboard().set_filter(++n % 2 ? "" : "/dev/");
        QApplication::processEvents();
    }
}

void search_keystroke(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        fixture().window->dashboard().set_filter(++n % 2 ? "nvme" : "nvm");
        QApplication::processEvents();
    }
}

// A whole check of two drives that take 300 ms each to read, started by "점검" as a user would; the
// counter is the longest gap between 10 ms ticks of the main thread meanwhile (its stall).
void check_with_slow_drives(benchmark::State& state) {
    test::FakeSmartctl fake;
    fake.add_output("scan", R"({"devices": [{"name": "/dev/nvme0"}, {"name": "/dev/sda"}]})");
    fake.add_fixture("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json");
    fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
    fake.set_delay_seconds("/dev/nvme0", 0.3);
    fake.set_delay_seconds("/dev/sda", 0.3);
    MainWindow& window = *fixture().window;
    window.form().text("smartctl_path")->set(QString::fromStdString(fake.executable()));
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    for (auto _ : state) {
        clock.start();
        last = 0;
        ticks.start(10);
        window.runner().start(JobKind::Check, false, false);
        while (window.runner().busy())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        ticks.stop();
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
}

// Choosing the other of two real drives while their SMART page is open: its table of 28 or 22 rows is filled and
// its columns shared out.
void select_drive_on_the_smart_page(benchmark::State& state) {
    MainWindow& window = *fixture().window;
    JobResult check{.kind = JobKind::Check, .hostname = "PC"};
    for (const char* name : {"sata-ssd-micron-5300-960gb.json", "nvme-samsung-970-evo-500gb-media-errors.json"})
        check.results.push_back(test::judged_fixture(name));
    window.dashboard().show_check(check,
                                  get_history_store_path({}, make_startup_values(fixture().dir.path()).default_config_path));
    window.dashboard().set_filter(""); // a search left by the benchmarks before would hide one of the two
    window.findChild<QTabWidget*>("detail_tabs")->setCurrentIndex(1);
    QApplication::processEvents();
    std::size_t n = 0;
    for (auto _ : state) {
        window.dashboard().select(++n % 2);
        QApplication::processEvents();
    }
}

BENCHMARK(chart_redraw_10000_points)->Unit(benchmark::kMillisecond);
BENCHMARK(refresh_dashboard_8_drives)->Unit(benchmark::kMillisecond);
BENCHMARK(search_keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(check_with_slow_drives)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(select_drive_on_the_smart_page)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

// A month of checks every 5 minutes: the merge and save the window runs after every check, and the load
// at start. Sizes: 8 drives × 8928 entries, and 16 drives × 10000 entries.
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "view/history_enrichment.h"
#include "view/history_file.h"
#include "view/presentation.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace korvane;

const LocalTime kNow = *parse_iso_local("2026-12-15T09:00:00");

std::vector<DeviceResult> drives(int count) {
    std::vector<DeviceResult> results(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        results[i].identity.name = "/dev/nvme" + std::to_string(i);
        results[i].identity.serial = "SERIAL" + std::to_string(i);
        results[i].temperature_c = 40 + i;
        results[i].life_left_percent = 97;
    }
    return results;
}

DeviceHistory month_of_history(const std::vector<DeviceResult>& results, int entries_per_drive) {
    DeviceHistory history;
    for (std::size_t i = 0; i < results.size(); ++i) {
        HistoryEntries& entries = history.edit(device_key(results[i], i));
        for (int n = entries_per_drive; n > 0; --n)
            entries.push_back({.when = kNow - std::chrono::minutes(5) * n + std::chrono::minutes(4),
                               .temperature_c = static_cast<float>(40 + n % 7),
                               .life_left_percent = 97,
                               .severity = Severity::Ok});
    }
    return history;
}

std::filesystem::path bench_file() { return std::filesystem::temp_directory_path() / "korvane-history-bench.json"; }

// After every check, on the main thread.
void merge(benchmark::State& state) {
    const auto results = drives(static_cast<int>(state.range(0)));
    DeviceHistory history = month_of_history(results, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto enriched = enrich_results_with_history(results, results, history, kNow);
        benchmark::DoNotOptimize(enriched);
    }
}

// After every check, on the saving thread: the text made and written, then flushed to the disk.
void merge_and_save(benchmark::State& state) {
    const auto results = drives(static_cast<int>(state.range(0)));
    DeviceHistory history = month_of_history(results, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto enriched = enrich_results_with_history(results, results, history, kNow);
        save_history_store(bench_file(), history, kNow);
        benchmark::DoNotOptimize(enriched);
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(bench_file())) / 1e6;
}

// Reference: the same bytes written and flushed, with nothing to make.
void write_same_bytes(benchmark::State& state) {
    save_history_store(bench_file(), month_of_history(drives(static_cast<int>(state.range(0))), static_cast<int>(state.range(1))),
                       kNow);
    std::ifstream in(bench_file(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    for (auto _ : state)
        write_file_atomically(bench_file(), bytes);
}

// At start, and whenever another configuration is loaded.
void load(benchmark::State& state) {
    const auto results = drives(static_cast<int>(state.range(0)));
    save_history_store(bench_file(), month_of_history(results, static_cast<int>(state.range(1))), kNow);
    for (auto _ : state) {
        auto loaded = load_history_store(bench_file(), kNow);
        benchmark::DoNotOptimize(loaded);
    }
}

// Reference: the same file through the shared reader, a document of generic JSON values.
void load_with_shared_reader(benchmark::State& state) {
    save_history_store(bench_file(), month_of_history(drives(static_cast<int>(state.range(0))), static_cast<int>(state.range(1))),
                       kNow);
    for (auto _ : state) {
        auto document = load_json_file(bench_file(), kMaxHistoryFileBytes);
        benchmark::DoNotOptimize(document);
    }
}

BENCHMARK(merge)->Args({8, 8928})->Args({16, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(merge_and_save)->Args({8, 8928})->Args({16, 10000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(write_same_bytes)->Args({8, 8928})->Args({16, 10000})->Unit(benchmark::kMillisecond)->UseRealTime();
// Many drive names (a damaged or hostile file): each name is found by hash, and lists grow only as read.
BENCHMARK(load)->Args({8, 8928})->Args({16, 10000})->Args({70000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(load_with_shared_reader)->Args({8, 8928})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Parsing and judging one real NVMe and one real SATA report, as every drive of every run does.
#include "engine/judgement/assessment.h"
#include "engine/smartctl/smartctl.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

namespace {

std::string read_fixture(const char* name) {
    std::ifstream in(std::string(KORVANE_FIXTURE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const korvane::Thresholds kThresholds = korvane::read_settings(korvane::Json::parse(R"({"thresholds": {"warn_temp_c": 60,
    "crit_temp_c": 70, "min_life_left_percent": 10, "max_media_errors": 0}})"))
                                            .thresholds;

void parse_and_judge(benchmark::State& state, const char* fixture) {
    const std::string output = read_fixture(fixture);
    for (auto _ : state) {
        const auto document = korvane::Json::parse(korvane::extract_first_json_block(output));
        bool ssd = korvane::is_ssd_like(document);
        auto result = korvane::evaluate_device(document, kThresholds);
        benchmark::DoNotOptimize(ssd);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}

BENCHMARK_CAPTURE(parse_and_judge, nvme_sabrent_rocket4, "nvme-sabrent-rocket4-1tb.json");
BENCHMARK_CAPTURE(parse_and_judge, sata_samsung_860_evo, "sata-ssd-samsung-860-evo-500gb-xall.json");

} // namespace

BENCHMARK_MAIN();

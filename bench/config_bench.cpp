// Reading and saving a configuration with many members of its own: the cost must grow with the file's size,
// not with its square (the library's own reader looks each new member up among those before it).
#include "engine/config/config_document.h"
#include "engine/platform/json_file.h"

#include <benchmark/benchmark.h>

namespace {

std::string document_with_members(std::int64_t members) {
    korvane::Json document = korvane::build_default_config();
    std::string text = korvane::render_json_file(document);
    text.pop_back(); // the closing brace
    for (std::int64_t i = 0; i < members; ++i)
        text += ",\n  \"note_" + std::to_string(i) + "\": \"kept\"";
    return text + "\n}";
}

void read_configuration(benchmark::State& state) {
    const std::string text = document_with_members(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(korvane::parse_json_text(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(read_configuration)->Arg(8'000)->Arg(20'000)->Arg(80'000)->Unit(benchmark::kMillisecond)->Complexity();

// The same text through the library's own reader, for comparison.
void read_configuration_generic(benchmark::State& state) {
    const std::string text = document_with_members(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(korvane::Json::parse(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(read_configuration_generic)->Arg(8'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Complexity();

// A window save: read the file as it is now, merge one changed field, render the text.
void save_one_change(benchmark::State& state) {
    const std::string text = document_with_members(state.range(0));
    const korvane::FormValues shown = korvane::apply_config_to_form(korvane::parse_json_text(text));
    korvane::FormValues form = shown;
    form["thresholds.warn_temp_c"] = "61";
    for (auto _ : state) {
        const korvane::Json on_disk = korvane::parse_json_text(text);
        benchmark::DoNotOptimize(korvane::render_json_file(korvane::merge_form_changes(form, shown, on_disk)));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(save_one_change)->Arg(8'000)->Arg(80'000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();

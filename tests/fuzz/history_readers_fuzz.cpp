// The same bytes to both history readers: the buffered reader the window starts with, and the shared
// parser it falls back to. They must accept and refuse the same files and read the same history.
#include "engine/platform/json_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "view/history_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("korvane-history-readers-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const auto path = dir / "ssd_temperature_history.json";
    const auto saved = dir / "saved.json";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto bytes_saved = [&](const DeviceHistory& history) {
        save_history_store(saved, history, fuzz::fixed_now());
        std::ifstream in(saved, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    std::optional<std::string> shared;
    try {
        shared = bytes_saved(history_from_json(load_json_file(path, kMaxHistoryFileBytes), fuzz::fixed_now()));
    } catch (const std::exception&) {
    }
    const HistoryLoad loaded = load_history_store(path, fuzz::fixed_now());
    if (loaded.failure.has_value() == shared.has_value())
        std::abort(); // one reader accepted what the other refused
    if (shared && bytes_saved(loaded.history) != *shared)
        std::abort(); // both accepted, and read different histories
    return 0;
}

// Any bytes as the history file: it loads (or is moved aside), takes a new reading, saves, and reads
// back to exactly what was saved.
#include "engine/platform/json_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "view/history_enrichment.h"
#include "view/history_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("korvane-history-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const auto path = dir / "ssd_temperature_history.json";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    const LocalTime now = fuzz::fixed_now();
    HistoryLoad load = load_history_store(path, now);
    if (load.failure.has_value() == std::filesystem::exists(path))
        std::abort(); // a failed load moves the file aside; a good one leaves it
    DeviceResult drive;
    drive.identity = {"/dev/sda", "/dev/sda", "sat", "ATA", "SSD", "SN1", "1"};
    drive.temperature_c = 40;
    enrich_results_with_history({drive}, {}, load.history, now);
    save_history_store(path, load.history, now);
    const HistoryLoad again = load_history_store(path, now);
    if (again.failure)
        std::abort();
    // What was saved reads back unchanged: saving what was read makes the same bytes.
    const auto copy = dir / "again.json";
    save_history_store(copy, again.history, now);
    const auto bytes = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (bytes(copy) != bytes(path))
        std::abort();
    return 0;
}

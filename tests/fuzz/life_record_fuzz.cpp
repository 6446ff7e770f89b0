// Any bytes as one day of a drive in the life record, as the day's readings and as its point: every way of reading
// it back, and adding a reading to that day, ends without a crash.
#include "engine/life/life_record.h"
#include "tests/fuzz/fuzz_support.h"

#include <sqlite3.h>

#include <filesystem>
#include <unistd.h>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DeviceResult drive = [] {
        DeviceResult result;
        result.identity = {"/dev/sda", "/dev/sda", "sat", "ATA", "SSD", "SN1", "1"};
        result.temperature_c = 40;
        result.power_on_hours = 1000;
        return result;
    }();
    static const std::filesystem::path path = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("korvane-life-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir / "life.db";
    }();
    static const std::unique_ptr<LifeRecord> record = [] {
        auto opened = LifeRecord::open(path, true);
        opened->add({drive}, fuzz::fixed_now());
        return opened;
    }();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "UPDATE days SET readings=?1, point=?1", -1, &statement, nullptr);
    sqlite3_bind_blob(statement, 1, data, static_cast<int>(size), SQLITE_TRANSIENT);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    sqlite3_close(db);

    const std::int64_t id = record->drives().at(0).id;
    record->readings(id);
    record->daily(id);
    record->series(id, "temperature_c");
    record->value_names(id);
    record->add({drive}, fuzz::fixed_now() + std::chrono::minutes(5));
    return 0;
}

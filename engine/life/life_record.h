#pragma once

#include "engine/base/local_time.h"
#include "engine/drive/device_result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace korvane {

/// One reading of a drive as the life record keeps it: its values by name (the judged figures by the names
/// `--format json` gives them, ATA attributes' raw values by smartctl's name and their normalised values as
/// "<name>.value", the NVMe health log's members by smartctl's name).
struct LifePoint {
    LocalTime at{};
    Severity severity = Severity::Ok;
    SelfTestOutcome self_test = SelfTestOutcome::None;
    std::map<std::string, std::int64_t> values;
    bool operator==(const LifePoint&) const = default;
};

/// A drive the record knows, as it was last read.
struct LifeDrive {
    std::int64_t id = 0;
    std::string key; ///< drive_memory_key: "serial (model)"
    std::string name, model, serial, label;
};

/// Every reading of a drive within this many days is kept; older days keep one point each.
inline constexpr int kLifeDetailDays = 35;
/// A day's highest and lowest temperature, in the one point kept of it.
inline constexpr const char* kDayHighTemperature = "temperature_high_c";
inline constexpr const char* kDayLowTemperature = "temperature_low_c";

/// The values of one reading: what `LifeRecord::add` keeps of a judged drive with its smartctl report.
std::map<std::string, std::int64_t> life_values(const DeviceResult& result);

/// Whether a result is a reading taken now: read, awake, present and known by its serial.
bool is_life_reading(const DeviceResult& result);

/// The record of every drive's readings: one SQLite database in the state folder. Each day of a drive is one
/// row holding that day's readings packed by value (most values change rarely, so a reading costs a few bytes);
/// days older than kLifeDetailDays are cut to their last reading with the day's highest and lowest temperature.
/// A record that cannot be opened, written or read costs one warning and never a check.
class LifeRecord {
public:
    /// Opens the record, creating it; `writable` false opens an existing one to read, and nothing when there is
    /// none. A damaged database, or another program's, is set aside (".bad-<time>") and started afresh with one
    /// warning; one written by a newer Korvane is only read.
    static std::unique_ptr<LifeRecord> open(const std::filesystem::path& path, bool writable);
    ~LifeRecord();
    LifeRecord(const LifeRecord&) = delete;
    LifeRecord& operator=(const LifeRecord&) = delete;

    /// Adds each result that is a reading (is_life_reading), in one transaction, and cuts the days that have
    /// left the detail window. False (after a warning) when nothing could be written.
    bool add(const std::vector<DeviceResult>& results, LocalTime now);

    std::vector<LifeDrive> drives() const;
    /// The drive's readings from `since` on, oldest first: every one of the last days, one a day before.
    std::vector<LifePoint> readings(std::int64_t drive, std::optional<LocalTime> since = {}) const;
    /// One point a day from `since` on: the day's last reading, with the day's highest and lowest temperature.
    std::vector<LifePoint> daily(std::int64_t drive, std::optional<LocalTime> since = {}) const;
    /// One value of the drive over time from `since` on, oldest first (the chart's line).
    std::vector<std::pair<LocalTime, std::int64_t>> series(std::int64_t drive, const std::string& name,
                                                           std::optional<LocalTime> since = {}) const;
    /// The names of the values the drive's newest readings hold.
    std::vector<std::string> value_names(std::int64_t drive) const;

    /// The schema this program writes.
    static constexpr int kSchemaVersion = 1;

private:
    explicit LifeRecord(sqlite3* db, std::filesystem::path path, bool writable);
    struct Block;
    /// The drive's days from `since` on; with `points`, each as the one point it keeps.
    std::vector<Block> blocks(std::int64_t drive, std::optional<LocalTime> since, bool points = false) const;
    std::int64_t name_id(const std::string& name);
    const std::string& name_of(std::int64_t id) const;
    void load_names();

    sqlite3* db_;
    std::filesystem::path path_;
    bool writable_;
    std::map<std::string, std::int64_t> ids_;
    std::map<std::int64_t, std::string> names_;
};

/// `korvane_life.db` in the folder of the alert state file.
std::filesystem::path get_life_record_path(const std::filesystem::path& state_file);

} // namespace korvane

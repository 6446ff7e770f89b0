#pragma once

#include "engine/base/json.h"
#include "engine/base/local_time.h"
#include "engine/drive/device_result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

/// The acceptable counters the drive reports now, as (counter, value).
std::vector<std::pair<std::string, std::int64_t>> acceptable_counts(const DeviceResult& result);

/// `korvane_baseline.json` in the configuration's folder.
std::filesystem::path get_accepted_counts_path(const std::filesystem::path& base_dir);

/// A drive's place in the file: its model and serial, or its model and name when it reports no serial.
std::string accepted_counts_key(const DeviceIdentity& identity);

/// Error counts a user accepted per drive, so old errors that do not grow stop alerting. Each change is
/// made under a lock on the file as it is then, and written at once, atomically, so two programs
/// accepting at the same time both keep theirs.
class AcceptedCounts {
public:
    /// Reads the file; a missing file accepts nothing, and a damaged one is set aside with a WARNING line
    /// and accepts nothing (a folder or a pipe in its place is only warned about: the check goes on).
    /// `read_only` (a dry run) changes no file: a damaged one is only warned about.
    explicit AcceptedCounts(std::filesystem::path path, bool read_only = false);

    /// The values accepted for the drive `identity`, whose counters read `counters` now, as {counter: value}. A value the drive
    /// now reports lower is not used; it is dropped with an INFO line (the drive was replaced or its counter reset) when the
    /// value was accepted for this very drive name, so a twin with the same model and serial never erases another drive's values.
    Json accepted_for(const DeviceIdentity& identity, const Metrics& counters);

    /// Accepts the counters the drive reports now; returns them as (counter, value).
    std::vector<std::pair<std::string, std::int64_t>> accept(const DeviceResult& result, LocalTime now = local_now());

    /// Forgets what was accepted for the drive; false when nothing was.
    bool clear(const DeviceResult& result);

private:
    /// Re-reads the file under its lock, applies `change` to its drives and writes them back.
    void update(const std::function<void(Json& drives)>& change);

    std::filesystem::path path_;
    bool read_only_;
    Json drives_ = Json::object();
};

/// "미디어 오류 7건, 보류 섹터 2건", or "없음".
std::string describe_counts(const std::vector<std::pair<std::string, std::int64_t>>& counts);

} // namespace korvane

#pragma once

#include "engine/device_result.h"
#include "engine/json.h"
#include "engine/local_time.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

inline constexpr int kMaxHistoryDays = 31;
inline constexpr std::size_t kMaxHistoryPoints = 10000;
/// A month of 16 drives checked every 5 minutes takes about 25 MB; a larger file is refused unread.
inline constexpr std::uintmax_t kMaxHistoryFileBytes = 64 * 1024 * 1024;

/// Per drive key, its history entries oldest first: an object of arrays whose keys keep their first order.
using DeviceHistory = Json;

/// `ssd_temperature_history.json` beside the configuration named by `config_path_text` (the window's
/// path field), or beside `default_config_path` when the text is blank or cannot be resolved.
std::filesystem::path get_history_store_path(const std::string& config_path_text,
                                             const std::filesystem::path& default_config_path);

/// When an entry was recorded: its `timestamp`, else its older `time` form; a bare time of day counts
/// as on `now`'s date.
std::optional<LocalTime> history_entry_datetime(const Json& entry, LocalTime now = local_now());

/// Datable entries from `now` minus 31 days on, with both time forms rewritten, sorted by `timestamp`,
/// the newest 10000. Takes its own copy, so the caller's list is not changed (move a list in to reuse it).
Json _prune_history_entries(Json entries, LocalTime now = local_now());

struct HistoryLoad {
    DeviceHistory history = Json::object();
    /// Set when the file could not be read; the file has then been moved aside, as the text says.
    std::optional<std::string> failure;
};

/// Reads the history file; a missing file is an empty history. A file that cannot be read is renamed to
/// `<name>.bad-YYYYMMDD-HHMMSS` so the next save does not overwrite a month of readings.
HistoryLoad load_history_store(const std::filesystem::path& path, LocalTime now = local_now());

/// Writes pruned copies of every drive's entries; drives left without entries are not written.
void save_history_store(const std::filesystem::path& path, const DeviceHistory& history, LocalTime now = local_now());

/// Adds one entry per result at one instant, computes the change against the previous shown results
/// and prunes every drive. Returns copies of the results with `temperature_delta_c`/`life_delta_percent`.
std::vector<DeviceResult> enrich_results_with_history(const std::vector<DeviceResult>& raw_results,
                                                      const std::vector<DeviceResult>& latest_results,
                                                      DeviceHistory& history, LocalTime now = local_now());

/// The results of the newest check, kept beside the history so the window can show them at start.
struct LastCheck {
    LocalTime checked_at{};
    std::string host;
    std::vector<DeviceResult> results;
};

/// `ssd_last_check.json` in the history file's folder.
std::filesystem::path get_last_check_path(const std::filesystem::path& history_path);

/// Writes the results atomically.
void save_last_check(const std::filesystem::path& path, const LastCheck& check);

/// The stored results, or nothing when the file is missing; a file that cannot be read throws.
std::optional<LastCheck> load_last_check(const std::filesystem::path& path);

} // namespace korvane

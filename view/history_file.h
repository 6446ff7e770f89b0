#pragma once

#include "notify/channels.h"
#include "view/history.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// A month of 16 drives checked every 5 minutes takes about 25 MB; a larger file is refused unread.
inline constexpr std::uintmax_t kMaxHistoryFileBytes = 64 * 1024 * 1024;

/// `ssd_temperature_history.json` beside the configuration named by `config_path_text` (the window's
/// path field), or beside `default_config_path` when the text is blank or cannot be resolved.
std::filesystem::path get_history_store_path(const std::string& config_path_text,
                                             const std::filesystem::path& default_config_path);

struct HistoryLoad {
    DeviceHistory history;
    /// Set when the file could not be read; the file has then been moved aside, as the text says.
    std::optional<std::string> failure;
};

/// Reads the history file in pieces, never the whole text at once; a missing file is an empty history. A
/// file that cannot be read is renamed to `<name>.bad-YYYYMMDD-HHMMSS` so the next save does not
/// overwrite a month of readings.
HistoryLoad load_history_store(const std::filesystem::path& path, LocalTime now = local_now());

/// Writes every drive's entries as pruned with `now`; drives left without entries are not written. The
/// text is made and written in pieces, never whole in memory.
void save_history_store(const std::filesystem::path& path, const DeviceHistory& history, LocalTime now = local_now());

/// The results of the newest check, kept beside the history so the window can show them at start.
struct LastCheck {
    LocalTime checked_at{};
    std::string host;
    std::vector<DeviceResult> results;
    /// The channels an alert or all-clear of this check went out on, and the failures; stored as "alert"
    /// only when there was either.
    NotificationOutcome alert{};
};

/// `ssd_last_check.json` in the history file's folder.
std::filesystem::path get_last_check_path(const std::filesystem::path& history_path);

/// Writes the results atomically.
void save_last_check(const std::filesystem::path& path, const LastCheck& check);

/// The stored results, or nothing when the file is missing; a file that cannot be read throws.
std::optional<LastCheck> load_last_check(const std::filesystem::path& path);

} // namespace korvane

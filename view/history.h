#pragma once

#include "engine/device_result.h"
#include "engine/json.h"
#include "engine/local_time.h"
#include "notify/kakao_send.h"

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane {

inline constexpr int kMaxHistoryDays = 31;
inline constexpr std::size_t kMaxHistoryPoints = 10000;
/// A month of 16 drives checked every 5 minutes takes about 25 MB; a larger file is refused unread.
inline constexpr std::uintmax_t kMaxHistoryFileBytes = 64 * 1024 * 1024;

/// One stored reading of one drive. An entry as this program writes it lives in these few bytes; an entry
/// that carries anything else (other members, another member order, a fraction, another severity word than ok, warning or critical)
/// also keeps its whole object in `kept`, and that object is what gets written back.
struct HistoryEntry {
    LocalTime when{};
    /// NaN for null; in an entry with `kept`, the number read from the stored value.
    float temperature_c = std::numeric_limits<float>::quiet_NaN();
    float life_left_percent = std::numeric_limits<float>::quiet_NaN();
    /// None for null.
    std::optional<Severity> severity;
    std::shared_ptr<const Json> kept{};
};
using HistoryEntries = std::vector<HistoryEntry>;

/// Per drive key, its entries oldest first; keys keep their first order. Copies share each drive's list
/// until one of them changes it, so the copy handed to the saving thread costs a few pointers.
class DeviceHistory {
public:
    struct Drive {
        std::string key;
        std::shared_ptr<HistoryEntries> entries;
    };
    const std::vector<Drive>& drives() const { return drives_; }
    bool empty() const { return drives_.empty(); }
    /// The drive's entries, or nullptr.
    const HistoryEntries* find(std::string_view key) const;
    /// The drive's entries for changing, no longer shared with any copy; a new key comes last, without entries.
    HistoryEntries& edit(std::string_view key);
    /// Removes the drives left without entries.
    void drop_empty();

private:
    std::vector<Drive> drives_;
    /// Each key's place in drives_, so a file with many drive names loads in linear time.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> places_;
};

/// `ssd_temperature_history.json` beside the configuration named by `config_path_text` (the window's
/// path field), or beside `default_config_path` when the text is blank or cannot be resolved.
std::filesystem::path get_history_store_path(const std::string& config_path_text,
                                             const std::filesystem::path& default_config_path);

/// When a stored entry was recorded: its `timestamp`, else its older `time` form; a bare time of day
/// counts as on `now`'s date.
std::optional<LocalTime> history_entry_datetime(const Json& entry, LocalTime now = local_now());

/// The entry a stored object stands for, with both time forms rewritten; nothing for anything that is not
/// an object or cannot be dated.
std::optional<HistoryEntry> history_entry_from_json(Json entry, LocalTime now = local_now());

/// The history a parsed file holds: every array member's entries, pruned; other members are skipped.
DeviceHistory history_from_json(Json document, LocalTime now = local_now());

/// Entries from `now` minus 31 days on, sorted by time (equal times keep their order), the newest 10000.
/// Takes its own copy, so the caller's list is not changed (move a list in to reuse it).
HistoryEntries prune_history_entries(HistoryEntries entries, LocalTime now = local_now());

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

/// Life readings spanning this many days give the forecast's pace instead of the power-on hours.
inline constexpr double kHistoryPaceMinDays = 14;
inline constexpr const char* kForecastByHistory = "최근 30일 기준";

/// Adds one entry per result at one instant, computes the change against the previous shown results
/// and prunes every drive. Returns copies of the results with `temperature_delta_c`/`life_delta_percent`,
/// and the forecast measured over the history (down to `life_floor_percent`) where it spans two weeks
/// with a change.
std::vector<DeviceResult> enrich_results_with_history(const std::vector<DeviceResult>& raw_results,
                                                      const std::vector<DeviceResult>& latest_results,
                                                      DeviceHistory& history, LocalTime now = local_now(),
                                                      std::int64_t life_floor_percent = 0);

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

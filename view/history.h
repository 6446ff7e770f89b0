#pragma once

#include "engine/base/json.h"
#include "engine/base/local_time.h"
#include "engine/drive/device_result.h"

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

/// One stored reading of one drive. An entry as this program writes it lives in these few bytes; an entry
/// that carries anything else (other members, another member order, a fraction, another severity word than ok, warning or
/// critical) also keeps its whole object in `kept`, and that object is what gets written back.
struct HistoryEntry {
    LocalTime when{};
    /// NaN for null; in an entry with `kept`, the number read from the stored value.
    float temperature_c = std::numeric_limits<float>::quiet_NaN();
    float life_left_percent = std::numeric_limits<float>::quiet_NaN();
    /// None for null.
    std::optional<Severity> severity{};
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

/// Whether pruning with `now` would change the list: merges keep lists pruned, so this is rarely so.
bool history_needs_pruning(const HistoryEntries& entries, LocalTime now);

} // namespace korvane

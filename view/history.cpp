#include "view/history.h"

#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "view/presentation.h"

#include <algorithm>

namespace korvane {
namespace {

std::optional<LocalTime> parse_time_of_day(std::string_view text, LocalTime now) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return std::nullopt;
    const auto date_part = format_iso_local(now).substr(0, 10);
    return parse_iso_local(date_part + "T" + std::string(text));
}

std::string trimmed_text(const Json& entry, const char* key) {
    const Json& value = json_at(entry, {key});
    return value.is_null() ? std::string() : trim(display_text(value));
}

/// Whole numbers the compact form holds exactly (a float is exact to 2^24).
constexpr std::int64_t kLargestCompactNumber = 9'999'999;

/// The number a stored value holds as an integer the compact form keeps exactly.
std::optional<float> compact_number(const Json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= kLargestCompactNumber ? std::optional(static_cast<float>(value.get<std::uint64_t>()))
                                                                   : std::nullopt;
    if (value.is_number_integer() && value.get<std::int64_t>() >= -kLargestCompactNumber &&
        value.get<std::int64_t>() <= kLargestCompactNumber)
        return static_cast<float>(value.get<std::int64_t>());
    return std::nullopt;
}

float stored_reading(const Json& value) {
    const auto number = safe_float(value);
    return number ? static_cast<float>(*number) : std::numeric_limits<float>::quiet_NaN();
}

bool by_time(const HistoryEntry& a, const HistoryEntry& b) { return a.when < b.when; }

} // namespace

bool history_needs_pruning(const HistoryEntries& entries, LocalTime now) {
    return !entries.empty() && (entries.front().when < now - std::chrono::days(kMaxHistoryDays) ||
                                entries.size() > kMaxHistoryPoints || !std::is_sorted(entries.begin(), entries.end(), by_time));
}

std::optional<LocalTime> history_entry_datetime(const Json& entry, LocalTime now) {
    if (const std::string stamp = trimmed_text(entry, "timestamp"); !stamp.empty())
        if (auto parsed = parse_iso_local(stamp))
            return parsed;
    const std::string time = trimmed_text(entry, "time");
    if (time.empty())
        return std::nullopt;
    if (time.size() == 19 && time[10] == ' ')
        return parse_iso_local(time);
    if (time.size() == 10)
        return parse_iso_local(time);
    return parse_time_of_day(time, now);
}

std::optional<HistoryEntry> history_entry_from_json(Json entry, LocalTime now) {
    if (!entry.is_object())
        return std::nullopt;
    const auto when = history_entry_datetime(entry, now);
    if (!when)
        return std::nullopt;
    // Looked up with find: operator[] would add a missing member and move the other one away.
    const auto stamp_it = entry.find("timestamp");
    const auto time_it = entry.find("time");
    bool canonical = stamp_it != entry.end() && time_it != entry.end() && stamp_it->is_string() && time_it->is_string();
    if (canonical) {
        const std::string& stamp = stamp_it->get_ref<const std::string&>();
        const std::string& time = time_it->get_ref<const std::string&>();
        canonical = stamp.size() == 19 && stamp[10] == 'T' && parse_iso_local(stamp) == when && time.size() == 19 &&
                    time.compare(0, 10, stamp, 0, 10) == 0 && time[10] == ' ' && time.compare(11, 8, stamp, 11, 8) == 0;
    }
    if (!canonical) {
        entry["timestamp"] = format_iso_local(*when);
        entry["time"] = format_display_local(*when);
    }
    HistoryEntry compact;
    compact.when = *when;
    const Json& temperature = entry.value("temperature_c", Json());
    const Json& life = entry.value("life_left_percent", Json());
    const Json& severity = entry.value("severity", Json());
    compact.temperature_c = stored_reading(temperature);
    compact.life_left_percent = stored_reading(life);
    compact.severity = severity.is_string() ? severity_from_word(severity.get_ref<const std::string&>()) : std::nullopt;
    static const std::vector<std::string> kOwnMembers = {"timestamp", "time", "temperature_c", "life_left_percent", "severity"};
    const bool own_shape = entry.size() == kOwnMembers.size() &&
                           std::equal(entry.items().begin(), entry.items().end(), kOwnMembers.begin(),
                                      [](const auto& member, const std::string& name) { return member.key() == name; }) &&
                           (temperature.is_null() || compact_number(temperature)) && (life.is_null() || compact_number(life)) &&
                           (severity.is_null() || compact.severity.has_value());
    if (!own_shape)
        compact.kept = std::make_shared<const Json>(std::move(entry));
    return compact;
}

DeviceHistory history_from_json(Json document, LocalTime now) {
    DeviceHistory history;
    for (auto& [key, stored] : document.items()) {
        if (!stored.is_array())
            continue;
        HistoryEntries entries;
        entries.reserve(stored.size());
        for (Json& item : stored)
            if (auto entry = history_entry_from_json(std::move(item), now))
                entries.push_back(std::move(*entry));
        history.edit(key) = prune_history_entries(std::move(entries), now);
    }
    history.drop_empty();
    return history;
}

HistoryEntries prune_history_entries(HistoryEntries entries, LocalTime now) {
    if (!std::is_sorted(entries.begin(), entries.end(), by_time))
        std::stable_sort(entries.begin(), entries.end(), by_time);
    auto first = std::partition_point(
        entries.begin(), entries.end(),
        [start = now - std::chrono::days(kMaxHistoryDays)](const HistoryEntry& entry) { return entry.when < start; });
    if (entries.end() - first > static_cast<std::ptrdiff_t>(kMaxHistoryPoints))
        first = entries.end() - static_cast<std::ptrdiff_t>(kMaxHistoryPoints);
    entries.erase(entries.begin(), first);
    return entries;
}

const HistoryEntries* DeviceHistory::find(std::string_view key) const {
    const auto place = places_.find(key);
    return place == places_.end() ? nullptr : drives_[place->second].entries.get();
}

HistoryEntries& DeviceHistory::edit(std::string_view key) {
    const auto place = places_.find(key);
    if (place == places_.end()) {
        places_.emplace(std::string(key), drives_.size());
        return *drives_.emplace_back(Drive{std::string(key), std::make_shared<HistoryEntries>()}).entries;
    }
    const auto it = drives_.begin() + static_cast<std::ptrdiff_t>(place->second);
    if (it->entries.use_count() > 1)
        it->entries = std::make_shared<HistoryEntries>(*it->entries); // a copy being saved keeps the old list
    else
        std::atomic_thread_fence(std::memory_order_acquire); // after the saving thread's last read of this list
    return *it->entries;
}

void DeviceHistory::drop_empty() {
    if (std::erase_if(drives_, [](const Drive& drive) { return drive.entries->empty(); }) == 0)
        return;
    places_.clear();
    for (std::size_t i = 0; i < drives_.size(); ++i)
        places_.emplace(drives_[i].key, i);
}

} // namespace korvane

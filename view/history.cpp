#include "view/history.h"

#include "view/presentation.h"
#include "engine/error.h"
#include "engine/json_file.h"
#include "engine/readers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace korvane {
namespace {

std::optional<LocalTime> parse_time_of_day(std::string_view text, LocalTime now) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return std::nullopt;
    const auto date_part = format_iso_local(now).substr(0, 10);
    return parse_iso_local(date_part + "T" + std::string(text));
}

std::string trimmed_text(const Json& entry, const char* key) {
    const Json& value = safe_get(entry, {key});
    return value.is_null() ? std::string() : trim(python_str(value));
}

Json optional_number(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(); }

std::optional<double> rounded_difference(const std::optional<std::int64_t>& now, const std::optional<std::int64_t>& before) {
    if (!now || !before)
        return std::nullopt;
    // Halves go to the even tenth.
    return std::nearbyint(static_cast<double>(*now - *before) * 10.0) / 10.0;
}

} // namespace

std::filesystem::path get_history_store_path(const std::string& config_path_text,
                                             const std::filesystem::path& default_config_path) {
    std::filesystem::path config = default_config_path;
    if (const std::string text = trim(config_path_text); !text.empty()) {
        std::error_code ec;
        const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(text), ec);
        if (!ec)
            config = resolved;
    }
    return config.parent_path() / "ssd_temperature_history.json";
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

Json _prune_history_entries(Json entries, LocalTime now) {
    const LocalTime start = now - std::chrono::days(kMaxHistoryDays);
    std::vector<Json> kept;
    if (entries.is_array()) {
        kept.reserve(entries.size());
        for (Json& entry : entries) {
            if (!entry.is_object())
                continue;
            const auto when = history_entry_datetime(entry, now);
            if (!when || *when < start)
                continue;
            // Entries written by this program already hold both forms; rewriting them is the slow part.
            // Looked up with find: operator[] would add a missing member and move the other one away.
            const auto stamp_it = entry.find("timestamp");
            const auto time_it = entry.find("time");
            bool canonical = stamp_it != entry.end() && time_it != entry.end() && stamp_it->is_string() &&
                             time_it->is_string();
            if (canonical) {
                const std::string& stamp = stamp_it->get_ref<const std::string&>();
                const std::string& time = time_it->get_ref<const std::string&>();
                canonical = stamp.size() == 19 && stamp[10] == 'T' && parse_iso_local(stamp) == when &&
                            time.size() == 19 && time.compare(0, 10, stamp, 0, 10) == 0 && time[10] == ' ' &&
                            time.compare(11, 8, stamp, 11, 8) == 0;
            }
            if (!canonical) {
                entry["timestamp"] = format_iso_local(*when);
                entry["time"] = format_display_local(*when);
            }
            kept.push_back(std::move(entry));
        }
    }
    const auto by_timestamp = [](const Json& a, const Json& b) {
        return a["timestamp"].get_ref<const std::string&>() < b["timestamp"].get_ref<const std::string&>();
    };
    if (!std::is_sorted(kept.begin(), kept.end(), by_timestamp))
        std::stable_sort(kept.begin(), kept.end(), by_timestamp);
    Json pruned = Json::array();
    auto& array = pruned.get_ref<Json::array_t&>();
    const std::size_t skip = kept.size() > kMaxHistoryPoints ? kept.size() - kMaxHistoryPoints : 0;
    array.reserve(kept.size() - skip);
    std::move(kept.begin() + static_cast<std::ptrdiff_t>(skip), kept.end(), std::back_inserter(array));
    return pruned;
}

HistoryLoad load_history_store(const std::filesystem::path& path, LocalTime now) {
    HistoryLoad load;
    if (!std::filesystem::exists(path))
        return load;
    try {
        refuse_special_file(path); // never moved aside: it is not ours
    } catch (const std::exception& error) {
        load.failure = error.what();
        return load;
    }
    try {
        Json stored = load_json_file(path, kMaxHistoryFileBytes);
        for (auto& [key, entries] : stored.items()) {
            if (!entries.is_array())
                continue;
            Json pruned = _prune_history_entries(std::move(entries), now);
            if (!pruned.empty())
                load.history[key] = std::move(pruned);
        }
    } catch (const std::exception& error) {
        load.history = Json::object();
        std::string aside = path.string() + ".bad-";
        for (char c : format_iso_local(now)) // YYYYMMDD-HHMMSS
            if (c != '-' && c != ':')
                aside += c == 'T' ? '-' : c;
        std::error_code ec;
        std::filesystem::rename(path, aside, ec);
        load.failure = ec ? fmt::format("{} (파일을 옮기지 못했습니다: {})", error.what(), ec.message())
                          : fmt::format("{} (읽지 못한 파일은 {}(으)로 옮겼습니다)", error.what(), aside);
    }
    return load;
}

void save_history_store(const std::filesystem::path& path, const DeviceHistory& history, LocalTime now) {
    // After a merge every list is already pruned at this instant; copy and prune only when one is not.
    const std::string start = format_iso_local(now - std::chrono::days(kMaxHistoryDays));
    const bool clean = std::all_of(history.begin(), history.end(), [&](const Json& entries) {
        return entries.is_array() && !entries.empty() && entries.size() <= kMaxHistoryPoints &&
               entries.front().is_object() && entries.front().value("timestamp", std::string()) >= start;
    });
    if (clean) {
        save_json_file(path, history);
        return;
    }
    Json kept = Json::object();
    for (const auto& [key, entries] : history.items()) {
        Json pruned = _prune_history_entries(entries, now);
        if (!pruned.empty())
            kept[key] = std::move(pruned);
    }
    save_json_file(path, kept);
}

std::vector<DeviceResult> enrich_results_with_history(const std::vector<DeviceResult>& raw_results,
                                                      const std::vector<DeviceResult>& latest_results,
                                                      DeviceHistory& history, LocalTime now) {
    std::map<std::string, const DeviceResult*> previous;
    for (std::size_t i = 0; i < latest_results.size(); ++i)
        previous[device_key(latest_results[i], i)] = &latest_results[i];

    const std::string timestamp = format_iso_local(now);
    const std::string time = format_display_local(now);
    std::vector<DeviceResult> enriched;
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < raw_results.size(); ++i) {
        DeviceResult copy = raw_results[i];
        const std::string key = device_key(copy, i);
        if (auto it = previous.find(key); it != previous.end()) {
            copy.temperature_delta_c = rounded_difference(copy.temperature_c, it->second->temperature_c);
            copy.life_delta_percent = rounded_difference(copy.life_left_percent, it->second->life_left_percent);
        }
        Json entries = history.contains(key) ? std::move(history[key]) : Json::array();
        Json entry;
        entry["timestamp"] = timestamp;
        entry["time"] = time;
        entry["temperature_c"] = optional_number(copy.temperature_c);
        entry["life_left_percent"] = optional_number(copy.life_left_percent);
        entry["severity"] = copy.severity.empty() ? Json() : Json(copy.severity);
        entries.push_back(std::move(entry));
        history[key] = _prune_history_entries(std::move(entries), now);
        seen.push_back(key);
        enriched.push_back(std::move(copy));
    }

    std::vector<std::string> emptied;
    for (auto& [key, entries] : history.items()) {
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        entries = _prune_history_entries(std::move(entries), now);
        if (entries.empty())
            emptied.push_back(key);
    }
    for (const auto& key : emptied)
        history.erase(key);
    return enriched;
}


std::filesystem::path get_last_check_path(const std::filesystem::path& history_path) {
    return history_path.parent_path() / "ssd_last_check.json";
}

void save_last_check(const std::filesystem::path& path, const LastCheck& check) {
    Json results = Json::array();
    for (const DeviceResult& result : check.results)
        results.push_back(device_result_to_json(result));
    save_json_file(path, {{"checked_at", format_iso_local(check.checked_at)}, {"host", check.host}, {"results", std::move(results)}});
}

std::optional<LastCheck> load_last_check(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path))
        return std::nullopt;
    const Json stored = load_json_file(path);
    const Json& checked_at_text = safe_get(stored, {"checked_at"});
    const auto checked_at = checked_at_text.is_string() ? parse_iso_local(checked_at_text.get<std::string>()) : std::nullopt;
    const Json& results = safe_get(stored, {"results"});
    if (!checked_at || !results.is_array())
        throw KorvaneError("마지막 점검 결과의 형식이 올바르지 않습니다: " + path.string());
    const Json& host = safe_get(stored, {"host"});
    LastCheck check{*checked_at, host.is_string() ? host.get<std::string>() : std::string(), {}};
    for (const Json& item : results)
        check.results.push_back(device_result_from_json(item));
    return check;
}

} // namespace korvane

/*
 * Keeps, for each drive, the counter values a user has accepted, in memory and in one JSON file.
 * The constructor loads that file once; after that, accepting, clearing and finding a counter that
 * has fallen each change the in-memory document first and then rewrite the whole file. Lookups go
 * through the same drive key throughout, so an entry is found again only while that key stays the
 * same.
 */
#include "engine/accepted_counts.h"

#include "engine/json_file.h"
#include "engine/log.h"
#include "engine/platform.h"
#include "engine/readers.h"
#include "engine/text.h"

#include <fmt/format.h>

namespace korvane {

std::filesystem::path get_accepted_counts_path(const std::filesystem::path& base_dir) {
    return base_dir / "korvane_baseline.json";
}

// A serial of " S1 " gives "S1"; an empty one or "-" gives model and name, such as "X|sda", so
// renaming such a drive loses its entry.
std::string accepted_counts_key(const DeviceIdentity& identity) {
    const std::string serial = trim(identity.serial);
    return serial.empty() || serial == "-" ? trim(identity.model) + "|" + trim(identity.name) : serial;
}

AcceptedCounts::AcceptedCounts(std::filesystem::path path) : path_(std::move(path)) {
    if (!std::filesystem::exists(path_))
        return;
    try {
        drives_ = load_json_file(path_);
    } catch (const std::exception& error) {
        // Later lookups need an object to search, so an unreadable file counts as no entries. It
        // is moved aside so that the next save does not overwrite it, and a failed move is only
        // logged.
        drives_ = Json::object();
        try {
            log_warning("확인한 오류 수 파일을 읽지 못해 확인된 값 없이 점검합니다: {} (읽지 못한 파일은 {}(으)로 옮겼습니다)",
                        error.what(), utf8_text(set_file_aside(path_, local_now())));
        } catch (const std::exception& rename_error) {
            log_warning("확인한 오류 수 파일을 읽지 못해 확인된 값 없이 점검합니다: {} (파일을 옮기지 못했습니다: {})",
                        error.what(), rename_error.what());
        }
    }
}

Json AcceptedCounts::accepted_for(const DeviceResult& result) {
    Json accepted = Json::object();
    const auto drive = drives_.find(accepted_counts_key(result.identity));
    if (drive == drives_.end() || !drive->is_object())
        return accepted;
    Json& counters = (*drive)["counters"];
    if (!counters.is_object())
        return accepted;
    bool dropped = false;
    for (const auto& [name, value] : result.metrics) {
        const auto stored = counters.find(name);
        // A counter without a reading proves nothing about a reset, so its stored value stays but
        // is not returned.
        if (stored == counters.end() || !value)
            continue;
        const auto accepted_value = to_int(safe_get(*stored, {"value"}));
        // With 12 accepted, a reading of 3 drops the entry, while 12 or 20 returns 12.
        if (accepted_value && *value < *accepted_value) {
            log_info("{}의 {}가 확인한 값 {}보다 작은 {}이므로 확인한 값을 지웁니다 (드라이브 교체 또는 카운터 초기화).",
                     result.identity.name, name, *accepted_value, *value);
            counters.erase(stored);
            dropped = true;
        } else if (accepted_value) {
            accepted[name] = *accepted_value;
        }
    }
    if (dropped) {
        // This ends the life of what `counters` refers to, so it must come after the loop.
        if (counters.empty())
            drives_.erase(drive);
        try {
            save();
        } catch (const std::exception& error) {
            // Read-only beside a sandboxed configuration, say: the drive is still judged, without those values.
            log_warning("확인한 오류 수 파일을 저장하지 못했습니다: {}", error.what());
        }
    }
    return accepted;
}

// The order follows kAcceptableCounters, not the drive's metrics, and counters without a value are
// left out.
std::vector<std::pair<std::string, std::int64_t>> acceptable_counts(const DeviceResult& result) {
    std::vector<std::pair<std::string, std::int64_t>> counts;
    for (const auto& [name, label] : kAcceptableCounters)
        for (const auto& [metric, value] : result.metrics)
            if (metric == name && value)
                counts.emplace_back(name, *value);
    return counts;
}

// Replaces the drive's whole entry, so a counter accepted earlier but without a reading now is
// forgotten. Unlike in accepted_for, an exception from save reaches the caller, with the new
// values already in memory.
std::vector<std::pair<std::string, std::int64_t>> AcceptedCounts::accept(const DeviceResult& result, LocalTime now) {
    const auto counts = acceptable_counts(result);
    Json counters = Json::object();
    for (const auto& [name, value] : counts)
        counters[name] = {{"value", value}, {"accepted_at", format_iso_local(now)}};
    drives_[accepted_counts_key(result.identity)] = {
        {"model", result.identity.model}, {"name", result.identity.name}, {"counters", std::move(counters)}};
    save();
    return counts;
}

bool AcceptedCounts::clear(const DeviceResult& result) {
    if (drives_.erase(accepted_counts_key(result.identity)) == 0)
        return false;
    save();
    return true;
}

void AcceptedCounts::save() const { save_json_file(path_, drives_); }

std::string counter_label(std::string_view counter) {
    for (const auto& [name, label] : kAcceptableCounters)
        if (counter == name)
            return label;
    return std::string(counter);
}

std::string describe_counts(const std::vector<std::pair<std::string, std::int64_t>>& counts) {
    std::vector<std::string> parts;
    for (const auto& [name, value] : counts)
        parts.push_back(fmt::format("{} {}건", counter_label(name), value));
    return parts.empty() ? "없음" : join(parts, ", ");
}

} // namespace korvane

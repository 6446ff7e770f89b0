#include "engine/state/accepted_counts.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "engine/state/memory_file.h"

#include <fmt/format.h>

#include <chrono>

namespace korvane {

std::filesystem::path get_accepted_counts_path(const std::filesystem::path& base_dir) {
    return base_dir / "korvane_baseline.json";
}

std::string accepted_counts_key(const DeviceIdentity& identity) {
    const std::string serial = trim(identity.serial);
    return trim(identity.model) + "|" + (serial.empty() || serial == "-" ? trim(identity.name) : serial);
}

namespace {

// The drive's entry: under its key, or under its serial alone as files written before keys held the model
// have it, when the entry names the same model.
Json::iterator find_drive(Json& drives, const DeviceIdentity& identity) {
    if (const auto found = drives.find(accepted_counts_key(identity)); found != drives.end())
        return found;
    const auto legacy = drives.find(trim(identity.serial));
    if (legacy != drives.end() && legacy->is_object() && json_at(*legacy, {"model"}) == Json(identity.model))
        return legacy;
    return drives.end();
}

} // namespace

AcceptedCounts::AcceptedCounts(std::filesystem::path path, bool read_only)
    : path_(std::move(path)), read_only_(read_only),
      drives_(load_memory_file(path_, "확인한 오류 수 파일을 읽지 못해 확인된 값 없이 점검합니다", DamagedFile::SetAside,
                               read_only)) {}

Json AcceptedCounts::accepted_for(const DeviceIdentity& identity, const Metrics& counters_now) {
    Json accepted = Json::object();
    const auto drive = find_drive(drives_, identity);
    if (drive == drives_.end() || !drive->is_object())
        return accepted;
    const Json& counters = json_at(*drive, {"counters"});
    if (!counters.is_object())
        return accepted;
    const bool own_entry = json_at(*drive, {"name"}) == Json(identity.name);
    std::vector<std::string> dropped;
    for (const auto& [name, value] : counters_now) {
        const auto accepted_value = to_int(json_at(counters, {name, "value"}));
        if (!value || !accepted_value)
            continue;
        if (*value >= *accepted_value) {
            accepted[name] = *accepted_value;
        } else if (own_entry) {
            log_info("{}의 {}가 확인한 값 {}보다 작은 {}이므로 확인한 값을 지웁니다 (드라이브 교체 또는 카운터 초기화).",
                     identity.name, name, *accepted_value, *value);
            dropped.push_back(name);
        }
    }
    if (!dropped.empty() && !read_only_) {
        try {
            update([&](Json& drives) {
                const auto entry = find_drive(drives, identity);
                if (entry == drives.end() || !entry->is_object() || !(*entry)["counters"].is_object())
                    return;
                Json& stored = (*entry)["counters"];
                for (const std::string& name : dropped)
                    stored.erase(name);
                if (stored.empty())
                    drives.erase(entry);
            });
        } catch (const std::exception& error) {
            // Read-only beside a sandboxed configuration, say: the drive is still judged, without those values.
            log_warning("확인한 오류 수 파일을 저장하지 못했습니다: {}", error.what());
        }
    }
    return accepted;
}

void AcceptedCounts::update(const std::function<void(Json& drives)>& change) {
    auto lock_path = path_;
    lock_path += ".lock";
    const auto lock = FileLock::acquire(lock_path, std::chrono::seconds(30));
    if (!lock)
        throw KorvaneError("다른 프로그램이 확인한 오류 수 파일을 고치는 중입니다. 잠시 후 다시 시도해 주세요: " +
                           utf8_text(path_));
    // What another program wrote since this one read the file stays.
    Json drives = Json::object();
    if (std::filesystem::exists(path_)) {
        refuse_special_file(path_);
        if (Json stored = load_json_file(path_); stored.is_object())
            drives = std::move(stored);
    }
    change(drives);
    save_json_file(path_, drives);
    drives_ = std::move(drives);
}

std::vector<std::pair<std::string, std::int64_t>> acceptable_counts(const DeviceResult& result) {
    std::vector<std::pair<std::string, std::int64_t>> counts;
    for (const ErrorCounter& counter : kAcceptableCounters)
        for (const auto& [metric, value] : result.metrics)
            if (metric == counter.name && value)
                counts.emplace_back(counter.name, *value);
    return counts;
}

std::vector<std::pair<std::string, std::int64_t>> AcceptedCounts::accept(const DeviceResult& result, LocalTime now) {
    auto counts = acceptable_counts(result);
    Json counters = Json::object();
    for (const auto& [name, value] : counts)
        counters[name] = {{"value", value}, {"accepted_at", format_iso_local(now)}};
    update([&](Json& drives) {
        if (const auto old = find_drive(drives, result.identity); old != drives.end())
            drives.erase(old);
        drives[accepted_counts_key(result.identity)] = {
            {"model", result.identity.model}, {"name", result.identity.name}, {"counters", counters}};
    });
    return counts;
}

bool AcceptedCounts::clear(const DeviceResult& result) {
    bool found = false;
    update([&](Json& drives) {
        if (const auto old = find_drive(drives, result.identity); old != drives.end()) {
            drives.erase(old);
            found = true;
        }
    });
    return found;
}

std::string describe_counts(const std::vector<std::pair<std::string, std::int64_t>>& counts) {
    std::vector<std::string> parts;
    parts.reserve(counts.size());
    for (const auto& [name, value] : counts)
        parts.push_back(fmt::format("{} {}건", counter_label(name), value));
    return parts.empty() ? "없음" : join(parts, ", ");
}

} // namespace korvane

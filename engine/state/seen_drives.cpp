#include "engine/state/seen_drives.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "engine/state/memory_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace korvane {
namespace {

std::string text_member(const Json& entry, const char* key) {
    const Json& value = json_at(entry, {key});
    return value.is_string() ? value.get<std::string>() : std::string();
}

} // namespace

SeenDrives::SeenDrives(std::filesystem::path path, bool read_only)
    : file_(std::move(path), "이전에 본 장치 목록 파일을 읽지 못해 새로 시작합니다", "이전에 본 장치 목록", read_only) {
    const Json& stored = file_.stored();
    for (const auto& [key, entry] : stored.items()) {
        // A drive is remembered by its name, model and serial, each a text; an entry without them is no drive.
        const Json& stored_entry = entry; // a lambda may not capture a structured binding
        const auto is_text = [&](const char* member) { return json_at(stored_entry, {member}).is_string(); };
        if (!is_text("name") || !is_text("model") || !is_text("serial")) {
            log_warning("이전에 본 장치 목록의 {} 항목을 읽지 못해 잊습니다", escape_control_characters(key));
            continue;
        }
        if (const std::string serial = text_member(entry, "serial"); !serial.empty())
            drives_[key] = {text_member(entry, "name"),
                            text_member(entry, "model"),
                            serial,
                            text_member(entry, "protocol"),
                            text_member(entry, "type"),
                            text_member(entry, "last_seen"),
                            json_at(entry, {"usb"}) == Json(true),
                            json_at(entry, {"reading"}).is_object() ? json_at(entry, {"reading"}) : Json()};
    }
}

std::string SeenDrives::base_key(const SeenDrive& drive) { return drive.serial + " (" + drive.model + ")"; }

void SeenDrives::account_for(std::vector<DeviceResult>& results, const std::vector<std::string>& also_present,
                             const std::optional<std::vector<std::string>>& listed, LocalTime now) {
    bool changed = false;
    std::set<std::string> failed_names(also_present.begin(), also_present.end());
    // The drives present now, by their serial and model.
    std::map<std::string, std::vector<DeviceResult*>> present;
    for (DeviceResult& result : results) {
        // A disk left asleep under the name a remembered drive had is that drive, as it was last read.
        if (result.asleep) {
            const PowerState state = result.power_state;
            const auto known = std::find_if(drives_.begin(), drives_.end(),
                                            [&](const auto& entry) { return entry.second.name == result.identity.name; });
            if (known != drives_.end()) {
                if (known->second.reading.is_object())
                    result = device_result_from_json(known->second.reading);
                else
                    result.identity = {known->second.name,
                                       known->second.name,
                                       known->second.type,
                                       known->second.protocol,
                                       known->second.model,
                                       known->second.serial,
                                       "-"};
                result.asleep = true;
                result.power_state = state;
                result.present = true;
                result.last_read_at = known->second.last_seen;
            }
        }
        // A drive whose read failed under the name a remembered drive had is that drive: it is named so.
        if (is_failed_read(result) && !drive_memory_key(result.identity)) {
            const auto known = std::find_if(drives_.begin(), drives_.end(),
                                            [&](const auto& entry) { return entry.second.name == result.identity.name; });
            if (known != drives_.end()) {
                result.identity.model = known->second.model;
                result.identity.serial = known->second.serial;
            }
        }
        if (!result.present)
            continue;
        if (const auto key = drive_memory_key(result.identity))
            present[*key].push_back(&result);
        else
            failed_names.insert(result.identity.name);
    }
    // Which remembered drive each present one is: the one of its serial and model under its name, else the one
    // left of them when one drive is left (it moved to another name).
    std::map<const DeviceResult*, std::string> matched;
    std::set<std::string> matched_keys;
    for (const auto& [group, drives] : present) {
        const std::string& base = group; // a name lambdas may capture
        std::vector<const DeviceResult*> unmatched;
        for (const DeviceResult* drive : drives) {
            const auto same = std::find_if(drives_.begin(), drives_.end(), [&](const auto& entry) {
                return base_key(entry.second) == base && entry.second.name == drive->identity.name &&
                       !matched_keys.count(entry.first);
            });
            if (same == drives_.end()) {
                unmatched.push_back(drive);
                continue;
            }
            matched[drive] = same->first;
            matched_keys.insert(same->first);
        }
        std::vector<std::string> left;
        for (const auto& [key, entry] : drives_)
            if (base_key(entry) == base && !matched_keys.count(key))
                left.push_back(key);
        if (unmatched.size() == 1 && left.size() == 1) {
            matched[unmatched.front()] = left.front();
            matched_keys.insert(left.front());
        }
    }
    std::vector<DeviceResult> vanished; // added at the end: `present` points into `results`
    for (auto entry = drives_.begin(); entry != drives_.end();) {
        const SeenDrive& drive = entry->second;
        if (matched_keys.count(entry->first) || failed_names.count(drive.name)) {
            ++entry;
            continue;
        }
        // Taken off the configured list: the user let it go. A listed name that answers as another drive, or
        // not at all, is still missing.
        if (listed && std::find(listed->begin(), listed->end(), drive.name) == listed->end()) {
            log_info("설정의 장치 목록에 없는 장치를 기억에서 지웁니다: {} ({}, 시리얼 {})", drive.name, drive.model,
                     drive.serial);
            entry = drives_.erase(entry);
            changed = true;
            continue;
        }
        SeenDrive missing = drive;
        missing.usb = drive.usb || removable_.contains(drive.serial);
        if (missing.usb)
            log_info("연결되어 있지 않습니다: {} ({}, 시리얼 {}, 마지막 확인 {})", drive.name, drive.model, drive.serial,
                     drive.last_seen.empty() ? "-" : drive.last_seen);
        else
            log_warning("이전에 있던 장치가 보이지 않습니다: {} ({}, 시리얼 {}, 마지막 확인 {})", drive.name, drive.model,
                        drive.serial, drive.last_seen.empty() ? "-" : drive.last_seen);
        vanished.push_back(build_vanished_result(missing));
        ++entry;
    }
    for (const auto& [group, drives] : present) {
        const std::string& base = group; // a name lambdas may capture
        for (const DeviceResult* drive : drives) {
            // Asleep, it was not read now: what is remembered of it stays as it was.
            if (!drive->readable() || drive->asleep)
                continue;
            const DeviceIdentity& id = drive->identity;
            bool usb = drive->behind_usb_bridge;
            if (const auto found = matched.find(drive); found != matched.end()) {
                usb = usb || drives_.at(found->second).usb;
                drives_.erase(found->second);
            }
            // Drives that share serial and model (cheap drives, redacted reports) are told apart by name.
            const bool twins = drives.size() > 1 || std::any_of(drives_.begin(), drives_.end(), [&](const auto& entry) {
                                   return base_key(entry.second) == base;
                               });
            drives_[twins ? base + " " + id.name : base] = {
                id.name, id.model, id.serial, id.protocol, id.type, format_iso_local(now), usb, device_result_to_json(*drive)};
            changed = true;
        }
    }
    results.insert(results.end(), vanished.begin(), vanished.end());
    if (changed)
        save();
}

bool SeenDrives::knows(const std::string& name) const {
    return std::any_of(drives_.begin(), drives_.end(), [&](const auto& entry) { return entry.second.name == name; });
}

std::optional<LocalTime> SeenDrives::last_read_at(const std::string& name, LocalTime now) const {
    for (const auto& [key, drive] : drives_)
        if (drive.name == name) {
            const auto read_at = parse_iso_local(drive.last_seen);
            return read_at ? std::optional(std::min(*read_at, now)) : std::nullopt; // the future counts as now
        }
    return std::nullopt;
}

bool SeenDrives::forget(const DeviceIdentity& drive) {
    const auto base = drive_memory_key(drive);
    if (!base)
        return forget(drive.name);
    const auto erased = std::erase_if(drives_, [&](const auto& entry) {
        return base_key(entry.second) == *base && (entry.second.name == drive.name || entry.first == *base);
    });
    if (erased > 0)
        save();
    return erased > 0;
}

bool SeenDrives::forget(const std::string& which) {
    const auto erased = std::erase_if(drives_, [&](const auto& entry) {
        return entry.first == which || entry.second.serial == which || entry.second.name == which;
    });
    if (erased > 0)
        save();
    return erased > 0;
}

void SeenDrives::save() {
    Json stored = Json::object();
    for (const auto& [key, drive] : drives_) {
        stored[key] = {{"name", drive.name},         {"model", drive.model}, {"serial", drive.serial},
                       {"protocol", drive.protocol}, {"type", drive.type},   {"last_seen", drive.last_seen}};
        if (drive.usb)
            stored[key]["usb"] = true;
        if (drive.reading.is_object())
            stored[key]["reading"] = drive.reading;
    }
    file_.save(stored);
}

std::filesystem::path get_seen_drives_path(const std::filesystem::path& state_file) {
    return state_file.parent_path() / "korvane_drives.json";
}

DeviceResult build_vanished_result(const SeenDrive& drive) {
    DeviceResult result;
    const auto or_dash = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    result.identity = {or_dash(drive.name),
                       or_dash(drive.name),
                       or_dash(drive.type),
                       or_dash(drive.protocol),
                       or_dash(drive.model),
                       drive.serial,
                       "-"};
    result.present = false;
    // Unplugged: listed, with the findings it had when it left, which its going does not mend: a failing backup drive
    // unplugged is no all-clear, and back with the same findings it is the same situation.
    if (drive.usb) {
        if (drive.reading.is_object()) {
            DeviceResult last = device_result_from_json(drive.reading);
            if (last.severity != Severity::Ok) {
                std::erase_if(last.issues, [](const Issue& issue) { return issue.severity == Severity::Ok; });
                last.present = false;
                last.asleep = false;
                return last;
            }
        }
        return result;
    }
    result.severity = Severity::Warning;
    result.issues.push_back({Severity::Warning,
                             fmt::format("이전에 있던 {} ({})이(가) 보이지 않습니다", or_dash(drive.model), drive.serial),
                             FindingKind::Vanished});
    return result;
}

} // namespace korvane

#include "view/drive_entry.h"

#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/config/config_schema.h"
#include "engine/config/settings.h"

#include <algorithm>

namespace korvane {

DriveEntryForm drive_entry_form(const Json& stored, bool mute_ended) {
    DriveEntryForm form;
    const Json& label = json_at(stored, {"label"});
    form.label = label.is_string() ? label.get<std::string>() : std::string();
    for (const char* key : kDriveLimitKeys) {
        // Shown as the check reads it: 75.0 as 75; what it refuses, as written, for the user to mend.
        const Json& value = json_at(stored, {key});
        std::string refusal;
        const auto number = read_drive_limit(key, value, refusal);
        form.limits[key] = number              ? std::to_string(*number)
                           : value.is_null()   ? std::string()
                           : value.is_string() ? value.get<std::string>()
                                               : value.dump();
    }
    read_ignored_counters(json_at(stored, {"ignore"}), form.ignore); // as the check reads it
    form.removable = json_at(stored, {"removable"}) == true;
    form.muted_until_worse = json_at(stored, {"muted_until_worse"}) == true && !mute_ended;
    return form;
}

std::optional<DriveEntryRefusal> drive_entry_refusal(const DriveEntryForm& shown, const DriveEntryForm& edited) {
    // A name is one line: a line break in it would forge lines of every report that names the drive.
    if (edited.label != shown.label && escape_control_characters(edited.label) != edited.label)
        return DriveEntryRefusal{"label", "이름에는 줄바꿈이나 제어 문자를 쓸 수 없습니다."};
    for (const char* key : kDriveLimitKeys) {
        const std::string text = trim(edited.limits.count(key) ? edited.limits.at(key) : std::string());
        if (shown.limits.count(key) && trim(shown.limits.at(key)) == text)
            continue;
        std::string refusal;
        read_drive_limit(key, Json(text), refusal);
        if (!refusal.empty())
            return DriveEntryRefusal{key, std::string(config_field("thresholds." + std::string(key)).label) + ": " + refusal +
                                              " 저장하지 않았습니다 (비우면 일반 설정)."};
    }
    return std::nullopt;
}

Json edit_drive_entry(const Json& stored, const DriveEntryForm& shown, const DriveEntryForm& edited, const std::string& now) {
    Json entry = stored.is_object() ? stored : Json::object();
    const auto put = [&](const char* key, bool changed, bool unset, Json value) {
        if (!changed)
            return;
        if (unset)
            entry.erase(key);
        else
            entry[key] = std::move(value);
    };
    put("label", trim(shown.label) != trim(edited.label), trim(edited.label).empty(), trim(edited.label));
    for (const char* key : kDriveLimitKeys) {
        const std::string before = trim(shown.limits.count(key) ? shown.limits.at(key) : std::string());
        const std::string after = trim(edited.limits.count(key) ? edited.limits.at(key) : std::string());
        const auto number = parse_whole_number(after);
        put(key, before != after, after.empty(), number ? Json(*number) : Json(after));
    }
    const auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    put("ignore", sorted(shown.ignore) != sorted(edited.ignore), edited.ignore.empty(), edited.ignore);
    put("removable", shown.removable != edited.removable, !edited.removable, true);
    const bool mute_changed = shown.muted_until_worse != edited.muted_until_worse;
    put("muted_until_worse", mute_changed, !edited.muted_until_worse, true);
    put("muted_at", mute_changed, !edited.muted_until_worse, now);
    return entry;
}

Json with_drive_entry(Json document, const std::string& serial, const Json& entry) {
    if (!document["drives"].is_object())
        document["drives"] = Json::object();
    if (entry.empty())
        document["drives"].erase(serial);
    else
        document["drives"][serial] = entry;
    if (document["drives"].empty())
        document.erase("drives");
    return document;
}

} // namespace korvane

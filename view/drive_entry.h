#pragma once

#include "engine/base/json.h"
#include "engine/base/local_time.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// The drive's own limits "이 장치 설정" shows, as their keys in its entry.
inline constexpr const char* kDriveLimitKeys[] = {"warn_temp_c", "crit_temp_c", "min_life_left_percent"};

/// What "이 장치 설정" shows of a drive's entry in the `drives` section, as texts and ticks.
struct DriveEntryForm {
    std::string label;
    std::map<std::string, std::string> limits; ///< by key: the limit as written ("65"), blank when unset
    std::vector<std::string> ignore;           ///< the counters ticked off
    bool removable = false;
    bool muted_until_worse = false; ///< unticked while a mute that ended stays set: ticking it sets a new one
    bool operator==(const DriveEntryForm&) const = default;
};

/// The form of a stored entry (not an object: an empty one); `mute_ended`: the drive's mute has ended.
DriveEntryForm drive_entry_form(const Json& stored, bool mute_ended = false);

/// A limit of the form the check would refuse: its key, and why in the user's words.
struct DriveEntryRefusal {
    std::string key;
    std::string text;
};

/// The first limit the form holds that the check's own rule refuses; none when it can be saved. A limit left as it
/// was shown is not judged again: it stays as written.
std::optional<DriveEntryRefusal> drive_entry_refusal(const DriveEntryForm& shown, const DriveEntryForm& edited);

/// The entry with what the user changed in the form put in: every member the form does not show, and every value
/// left as shown, stays as written; a mute ticked is set anew at `now` (`muted_at`). Empty when nothing is left.
Json edit_drive_entry(const Json& stored, const DriveEntryForm& shown, const DriveEntryForm& edited,
                      const std::string& now = format_iso_local(local_now()));

/// The configuration with `entry` as the drive `serial`'s (an empty entry removes it, and an empty section goes).
Json with_drive_entry(Json document, const std::string& serial, const Json& entry);

} // namespace korvane

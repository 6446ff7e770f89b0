#pragma once

#include "engine/base/json.h"
#include "engine/drive/device_result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// A fault known to a model's firmware, with the firmware that mends it and where it is told.
struct FirmwareAdvisory {
    std::vector<std::string> models;   ///< exact names, or patterns with '*'
    std::vector<std::string> firmware; ///< the firmware affected, or
    std::string firmware_before;       ///< every firmware of that length below this one
    std::string fixed;
    std::optional<std::int64_t> hour_limit; ///< the power-on hours at which the drive stops
    Severity severity = Severity::Warning;  ///< without an hour limit
    std::string what;                       ///< what happens, in Korean
    std::string source;                     ///< a public URL
};

/// The advisories of a document of the table's form; `warnings` gets one line for each entry that is not of it
/// (no model, no firmware, no source), which is left out.
std::vector<FirmwareAdvisory> read_advisories(const Json& document, std::vector<std::string>& warnings);
/// The table kept in the program.
const std::vector<FirmwareAdvisory>& builtin_advisories();

/// The findings of the advisories that fit the drive (its model as the report names it in any of its members, and
/// its firmware), of kind FirmwareAdvisory. With an hour limit: WARNING from 90 % of it, with the days left at
/// `hours_per_day`, CRITICAL from 98 %, and a note of severity ok before.
std::vector<Issue> advise_on_firmware(const Json& report, std::optional<std::int64_t> power_on_hours, double hours_per_day,
                                      const std::vector<FirmwareAdvisory>& advisories);

/// smartctl's own drive-database warning ("==> WARNING: …" among the text lines `--json=o` keeps), as a WARNING of kind
/// FirmwareAdvisory; none when the report holds none.
std::optional<Issue> drive_database_warning(const Json& report);

} // namespace korvane

#pragma once

#include "engine/base/json.h"
#include "engine/config/settings.h"
#include "engine/drive/device_result.h"
#include "engine/smartctl/smartctl.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

std::optional<std::int64_t> get_power_on_hours(const Json& document);
std::optional<std::int64_t> get_temperature_c(const Json& document);

/// The object entries of `ata_smart_attributes.table`, in order.
std::vector<const Json*> get_ata_attr_table(const Json& document);

/// The first attribute whose id is one of `attr_ids` or whose normalised name is one of `attr_names`.
const Json* find_ata_attr(const std::vector<const Json*>& table, std::initializer_list<std::int64_t> attr_ids,
                          std::initializer_list<std::string_view> attr_names);

/// The first number among `raw.value`, `raw.string`, `value`.
std::optional<std::int64_t> get_attr_raw_numeric(const Json* attr);

struct LifeInfo {
    std::optional<std::int64_t> percentage_used;
    std::optional<std::int64_t> life_left_percent;
    std::optional<std::string> source;
};

/// Remaining life of a non-NVMe drive: device statistics first, then the life attributes.
LifeInfo extract_ata_life_info(const Json& document);

struct HostWrites {
    std::optional<std::int64_t> bytes;
    std::optional<std::string> source;
};

/// Bytes written by the host, from the first counter that has a value: NVMe data units, ATA device
/// statistics, ATA attributes whose name states their unit, SAS write gigabytes. A counter of unknown unit
/// is never used: a figure off by a thousand is worse than none.
HostWrites get_host_writes(const Json& document);
/// Bytes read by the host, from the same counters' read twins.
HostWrites get_host_reads(const Json& document);

/// What a wear forecast needs at least: below these the pace means nothing.
inline constexpr std::int64_t kForecastMinUsedPercent = 1;
inline constexpr std::int64_t kForecastMinPowerOnHours = 500;
inline constexpr const char* kForecastByPowerOnHours = "사용시간 기준";
/// The forecast's pace measured over the last 30 days of a drive's readings.
inline constexpr const char* kForecastByRecentWear = "최근 30일 기준";

/// Days until `life_left` reaches `floor` percent at `used_per_day` percent a day (0 when already there).
std::int64_t forecast_days(std::int64_t life_left, std::int64_t floor, double used_per_day);

/// The error counters a drive's document reports, as `DeviceResult::metrics` holds them: the NVMe health log's
/// warning, spare and media errors, or the ATA counters.
Metrics read_error_counters(const Json& document);

/// Judges one drive's document against the configured thresholds. Never fails on malformed members.
/// `accepted` holds error counts the user accepted ({counter: value}): those counters are judged by what
/// was added since, and counts that did not grow become a note (an issue of severity "ok").
DeviceResult evaluate_device(const Json& document, const Thresholds& thresholds, const Json& accepted = Json::object());

/// What the thresholds leave unjudged because its threshold is missing or not a number, in words with
/// the member's name ("온도 경고(warn_temp_c)"); empty when every threshold is set.
std::vector<std::string> unset_thresholds(const Thresholds& thresholds);

/// One WARNING line naming what unset_thresholds finds, when it finds anything.
void warn_about_unset_thresholds(const Thresholds& thresholds);

/// The critical record that stands for a drive whose reading or judging failed.
DeviceResult build_failed_result(const ScanDevice& device, const std::exception& error);

/// A drive no type could read, named by its report where that names it, else by its scan entry.
DeviceResult build_unreadable_result(const ScanDevice& device, const Json& document, std::string reason);

/// A disk left asleep: its name alone, no verdict (the drives seen before give it its last reading).
DeviceResult build_asleep_result(const ScanDevice& device, const Json& document);

/// For a drive never read before: when its failed read gave nothing usable (smartctl reported that it could
/// not open it) and smartctl's exit status does not say the disk is failing or past its thresholds (bits
/// 3, 4 and 5), it is no failing drive but one that gives no SMART data (a card reader, a RAID volume): it
/// becomes unreadable, with the reason. Whether it was read before is the caller's to know.
void excuse_never_read(DeviceResult& result);

OverallSummary build_overall_summary(const std::vector<DeviceResult>& results);

} // namespace korvane

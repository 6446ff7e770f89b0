#include "engine/judgement/assessment.h"
#include "engine/judgement/firmware_advisory.h"

#include "engine/state/accepted_counts.h"

#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/judgement/self_test.h"
#include "engine/log/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>

namespace korvane {
namespace {

bool name_is_one_of(const std::string& normalized, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), normalized) != names.end();
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The first number of `keys` in order (each a member path inside the attribute).
std::optional<std::int64_t> first_number(const Json& attr, std::initializer_list<std::initializer_list<std::string_view>> keys) {
    for (const auto& path : keys)
        if (auto number = to_int(json_at(attr, path)))
            return number;
    return std::nullopt;
}

void add_issue(DeviceResult& result, Severity severity, std::string message, FindingKind kind, std::string counter = {}) {
    result.issues.push_back({severity, std::move(message), kind, std::move(counter)});
    result.severity = std::max(result.severity, severity);
}

/// An error counter over `limit` is a finding. Counted from the value the user accepted, when there is one:
/// errors that have not grown since are a note, not a finding.
void judge_counter(DeviceResult& result, const Thresholds& thresholds, const Json& accepted, const char* counter,
                   std::optional<std::int64_t> current, std::int64_t limit, Severity severity, const std::string& message) {
    if (!current || std::find(thresholds.ignored_counters.begin(), thresholds.ignored_counters.end(), counter) !=
                        thresholds.ignored_counters.end())
        return;
    std::optional<std::int64_t> accepted_value = to_int(json_at(accepted, {counter}));
    if (accepted_value && *accepted_value > *current)
        accepted_value.reset();
    const std::int64_t since = *current - accepted_value.value_or(0);
    if (since > limit) {
        add_issue(result, severity,
                  accepted_value ? fmt::format("{} (확인 {}건 이후 {}건 늘었습니다)", message, *accepted_value, since) : message,
                  FindingKind::Counter, counter);
    } else if (accepted_value && *current > limit) {
        const std::string label = counter_label(counter);
        add_issue(result, Severity::Ok,
                  since == 0 ? fmt::format("{} {}건 (확인됨, 이후 새 오류 없음)", label, *current)
                             : fmt::format("{} {}건 (확인됨 {}건, 이후 {}건)", label, *current, *accepted_value, since),
                  FindingKind::Counter, counter);
    }
}

/// A month of the forecast: a year's average.
constexpr double kDaysPerMonth = 365.25 / 12;

bool in_percent_range(const std::optional<std::int64_t>& value) { return value && *value >= 0 && *value <= 100; }

LifeInfo life_from_left(std::int64_t left, const Json& attr) {
    return {100 - left, left, "SMART attr / " + display_text(json_at(attr, {"name"}))};
}

LifeInfo life_from_used(std::int64_t used, std::string source) { return {used, 100 - used, std::move(source)}; }

/// smartctl 7.5's percent used, filled from its drive database for drives it knows.
std::optional<std::int64_t> endurance_used_percent(const Json& document) {
    const auto used = to_int(json_at(document, {"endurance_used", "current_percent"}));
    return in_percent_range(used) ? used : std::nullopt;
}

const char* const kEnduranceUsedSource = "smartctl / endurance_used";

/// A limit the drive reports for itself; 0, below or far above any real drive's range means none.
std::optional<std::int64_t> drive_temperature_limit(const Json& document, std::string_view key) {
    const auto limit = to_int(json_at(document, {"temperature", key}));
    return limit && *limit > 0 && *limit <= 150 ? limit : std::nullopt;
}

} // namespace

std::optional<std::int64_t> get_power_on_hours(const Json& document) {
    if (auto hours = to_int(json_at(document, {"power_on_time", "hours"})))
        return hours;
    for (const Json* attr : get_ata_attr_table(document)) {
        if (to_int(json_at(*attr, {"id"})) == 9 || normalize_name(display_text(json_at(*attr, {"name"}))) == "power_on_hours")
            if (auto hours = first_number(*attr, {{"raw", "value"}, {"raw", "string"}, {"value"}}))
                return hours;
    }
    return std::nullopt;
}

std::optional<std::int64_t> get_temperature_c(const Json& document) {
    // Drives that cannot measure report 0, and no drive inside a running computer is at 0 °C: a 0 is no
    // reading, and the next source is asked.
    const auto reading = [](std::optional<std::int64_t> celsius) { return celsius == 0 ? std::nullopt : celsius; };
    if (auto current = reading(to_int(json_at(document, {"temperature", "current"}))))
        return current;
    if (auto nvme = reading(to_int(json_at(document, {"nvme_smart_health_information_log", "temperature"}))))
        return nvme;
    for (const Json* attr : get_ata_attr_table(document)) {
        const auto id = to_int(json_at(*attr, {"id"}));
        if (id == 190 || id == 194 || contains(normalize_name(display_text(json_at(*attr, {"name"}))), "temperature"))
            // The text form first: packed raw values hide the current reading in the low bytes.
            if (auto celsius = reading(first_number(*attr, {{"raw", "string"}, {"raw", "value"}, {"value"}})))
                return celsius;
    }
    return std::nullopt;
}

std::vector<const Json*> get_ata_attr_table(const Json& document) {
    std::vector<const Json*> table;
    const Json& raw = json_at(document, {"ata_smart_attributes", "table"});
    if (raw.is_array())
        for (const Json& entry : raw)
            if (entry.is_object())
                table.push_back(&entry);
    return table;
}

const Json* find_ata_attr(const std::vector<const Json*>& table, std::initializer_list<std::int64_t> attr_ids,
                          std::initializer_list<std::string_view> attr_names) {
    std::vector<std::string> wanted;
    for (auto name : attr_names)
        wanted.push_back(normalize_name(name));
    for (const Json* attr : table) {
        const auto id = to_int(json_at(*attr, {"id"}));
        if (id && std::find(attr_ids.begin(), attr_ids.end(), *id) != attr_ids.end())
            return attr;
        const std::string name = normalize_name(display_text(json_at(*attr, {"name"})));
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end())
            return attr;
    }
    return nullptr;
}

std::optional<std::int64_t> get_attr_raw_numeric(const Json* attr) {
    if (!attr)
        return std::nullopt;
    return first_number(*attr, {{"raw", "value"}, {"raw", "string"}, {"value"}});
}

LifeInfo extract_ata_life_info(const Json& document) {
    const Json& pages = json_at(document, {"ata_device_statistics", "pages"});
    if (pages.is_array()) {
        for (const Json& page : pages) {
            const Json& rows = json_at(page, {"table"});
            if (!rows.is_array())
                continue;
            for (const Json& row : rows) {
                if (!row.is_object() ||
                    normalize_name(display_text(json_at(row, {"name"}))) != "percentage_used_endurance_indicator")
                    continue;
                if (auto used = to_int(json_at(row, {"value"})))
                    return {used, std::max<std::int64_t>(0, 100 - *used),
                            "ATA device statistics / Percentage Used Endurance Indicator"};
            }
        }
    }

    if (const auto used = endurance_used_percent(document))
        return life_from_used(*used, kEnduranceUsedSource);

    const auto table = get_ata_attr_table(document);
    for (const Json* attr : table) {
        const std::string n = normalize_name(display_text(json_at(*attr, {"name"})));
        if (name_is_one_of(n, {"life_left", "ssd_life_left", "remaining_life", "life_left_percent", "lifetime_remaining",
                               "remaining_ssd_life", "media_wearout_indicator", "percent_lifetime_remain",
                               "percent_lifetime_remaining"}) ||
            (contains(n, "lifetime") && contains(n, "remain"))) {
            // These two count down in their normalised value; Micron and Crucial raw values count life used.
            if (n == "media_wearout_indicator" || n == "percent_lifetime_remain") {
                const auto normalised = to_int(json_at(*attr, {"value"}));
                if (in_percent_range(normalised))
                    return life_from_left(*normalised, *attr);
            }
            const auto raw = get_attr_raw_numeric(attr);
            if (in_percent_range(raw))
                return life_from_left(*raw, *attr);
        }
        if (name_is_one_of(
                n, {"lifetime_used", "percentage_used", "percent_lifetime_used", "percentage_used_endurance_indicator"}) ||
            (contains(n, "lifetime") && contains(n, "used"))) {
            const auto raw = get_attr_raw_numeric(attr);
            if (in_percent_range(raw))
                return life_from_used(*raw, "SMART attr / " + display_text(json_at(*attr, {"name"})));
        }
    }

    // Samsung's attribute 177 and others of that name: the normalised value counts down from 100; the raw
    // value counts program/erase cycles and is never a percent.
    if (const Json* attr = find_ata_attr(table, {}, {"Wear_Leveling_Count"})) {
        const auto normalised = to_int(json_at(*attr, {"value"}));
        if (in_percent_range(normalised))
            return life_from_left(*normalised, *attr);
    }

    const auto scsi_used = to_int(json_at(document, {"scsi_percentage_used_endurance_indicator"}));
    if (in_percent_range(scsi_used))
        return life_from_used(*scsi_used, "SCSI / Percentage Used Endurance Indicator");
    return {};
}

namespace {

// The host's bytes one way: each source's member for writes and for reads.
HostWrites get_host_bytes(const Json& document, bool written) {
    // A product past what 64 bits hold is no reading, not a wrapped one.
    const auto times = [](std::optional<std::int64_t> count, std::int64_t unit) -> std::optional<std::int64_t> {
        if (!count || *count < 0 || *count > std::numeric_limits<std::int64_t>::max() / unit)
            return std::nullopt;
        return *count * unit;
    };
    const char* data_units = written ? "data_units_written" : "data_units_read";
    if (auto bytes = times(to_int(json_at(document, {"nvme_smart_health_information_log", data_units})), 512'000))
        return {bytes, written ? "NVMe Data Units Written" : "NVMe Data Units Read"};

    const Json& pages = json_at(document, {"ata_device_statistics", "pages"});
    const std::int64_t sector = to_int(json_at(document, {"logical_block_size"})).value_or(512);
    const char* statistic = written ? "logical_sectors_written" : "logical_sectors_read";
    for (const Json& page : pages.is_array() ? pages : Json::array())
        for (const Json& row : json_at(page, {"table"}).is_array() ? json_at(page, {"table"}) : Json::array())
            if (normalize_name(display_text(json_at(row, {"name"}))) == statistic)
                if (auto bytes = times(to_int(json_at(row, {"value"})), sector > 0 ? sector : 512))
                    return {bytes, written ? "ATA device statistics / Logical Sectors Written"
                                           : "ATA device statistics / Logical Sectors Read"};

    constexpr std::int64_t kMiB = 1024 * 1024;
    constexpr std::pair<std::string_view, std::int64_t> kWriteUnits[] = {
        {"host_writes_32mib", 32 * kMiB}, {"host_writes_gib", 1024 * kMiB}, {"lifetime_writes_gib", 1024 * kMiB},
        {"total_lbas_written", 512},      {"host_writes_mib", kMiB},
    };
    constexpr std::pair<std::string_view, std::int64_t> kReadUnits[] = {
        {"host_reads_32mib", 32 * kMiB}, {"host_reads_gib", 1024 * kMiB}, {"lifetime_reads_gib", 1024 * kMiB},
        {"total_lbas_read", 512},        {"host_reads_mib", kMiB},
    };
    for (const auto& [name, unit] : written ? kWriteUnits : kReadUnits)
        for (const Json* attr : get_ata_attr_table(document))
            if (normalize_name(display_text(json_at(*attr, {"name"}))) == name)
                if (auto bytes = times(get_attr_raw_numeric(attr), unit))
                    return {bytes, "SMART attr / " + display_text(json_at(*attr, {"name"}))};

    // smartctl writes the figure as text ("806.827").
    const Json& gigabytes = json_at(document, {"scsi_error_counter_log", written ? "write" : "read", "gigabytes_processed"});
    double processed = gigabytes.is_number() ? gigabytes.get<double>() : -1;
    if (gigabytes.is_string()) {
        const std::string text = trim(gigabytes.get<std::string>());
        if (const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), processed);
            error != std::errc() || end != text.data() + text.size())
            processed = -1;
    }
    if (processed >= 0 && processed < 9e9)
        return {static_cast<std::int64_t>(std::llround(processed * 1e9)),
                written ? "SCSI / Write gigabytes processed" : "SCSI / Read gigabytes processed"};
    return {};
}

} // namespace

HostWrites get_host_writes(const Json& document) { return get_host_bytes(document, true); }
HostWrites get_host_reads(const Json& document) { return get_host_bytes(document, false); }

std::int64_t forecast_days(std::int64_t life_left, std::int64_t floor, double used_per_day) {
    if (life_left <= floor || used_per_day <= 0)
        return 0;
    return static_cast<std::int64_t>(std::min(static_cast<double>(life_left - floor) / used_per_day, 1e6));
}

std::vector<std::string> unset_thresholds(const Thresholds& thresholds) {
    std::vector<std::string> unset;
    for (const auto& [limit, key, words] :
         {std::tuple{&thresholds.warn_temp_c, "warn_temp_c", "온도 경고"},
          std::tuple{&thresholds.crit_temp_c, "crit_temp_c", "온도 임계"},
          std::tuple{&thresholds.min_life_left_percent, "min_life_left_percent", "최소 수명 잔여"},
          std::tuple{&thresholds.max_media_errors, "max_media_errors", "허용 미디어 오류"}})
        if (!*limit)
            unset.push_back(fmt::format("{}({})", words, key));
    return unset;
}

void warn_about_unset_thresholds(const Thresholds& thresholds) {
    if (const auto unset = unset_thresholds(thresholds); !unset.empty())
        log_warning("설정 파일의 thresholds에 값이 없어 판정하지 않는 항목: {}", join(unset, ", "));
}

// The temperature against the configured limits and the drive's own: one finding, the graver; on a tie the
// configured one, so its text stays what users already know.
void judge_temperature(DeviceResult& result, const Json& document, const Thresholds& thresholds) {
    result.temperature_op_limit_c = drive_temperature_limit(document, "op_limit_max");
    result.temperature_critical_limit_c = drive_temperature_limit(document, "critical_limit_max");
    if (!result.temperature_critical_limit_c)
        result.temperature_critical_limit_c = drive_temperature_limit(document, "drive_trip");
    const auto temp = result.temperature_c;
    if (!temp)
        return;
    const auto& warn_temp = thresholds.warn_temp_c;
    const auto& crit_temp = thresholds.crit_temp_c;
    std::optional<Issue> finding;
    if (crit_temp && *temp >= *crit_temp)
        finding = Issue{Severity::Critical, fmt::format("온도가 임계치 초과입니다. 현재 {}°C / 기준 {}°C", *temp, *crit_temp),
                        FindingKind::Temperature};
    else if (warn_temp && *temp >= *warn_temp)
        finding = Issue{Severity::Warning, fmt::format("온도가 경고치 초과입니다. 현재 {}°C / 기준 {}°C", *temp, *warn_temp),
                        FindingKind::Temperature};
    std::optional<Issue> drive_finding;
    if (const auto limit = result.temperature_critical_limit_c; limit && *temp >= *limit)
        drive_finding =
            Issue{Severity::Critical,
                  fmt::format("드라이브가 보고한 임계 온도 이상입니다. 현재 {}°C / 드라이브 임계 {}°C", *temp, *limit),
                  FindingKind::Temperature};
    else if (const auto op_limit = result.temperature_op_limit_c; op_limit && *temp >= *op_limit)
        drive_finding =
            Issue{Severity::Warning,
                  fmt::format("드라이브가 보고한 한계 온도 이상입니다. 현재 {}°C / 드라이브 한계 {}°C", *temp, *op_limit),
                  FindingKind::Temperature};
    if (drive_finding && (!finding || drive_finding->severity > finding->severity))
        finding = drive_finding;
    if (finding)
        add_issue(result, finding->severity, finding->message, finding->kind);
}

// NVMe: the health log's warning, spare and media errors, and its life figure.
void judge_nvme(DeviceResult& result, const Json& document, const Thresholds& thresholds, const Json& accepted) {
    const auto& max_media_errors = thresholds.max_media_errors;
    const Json& log = section_or_empty(document, "nvme_smart_health_information_log");
    const std::int64_t critical_warning = to_int(json_at(log, {"critical_warning"})).value_or(0);
    const auto spare = to_int(json_at(log, {"available_spare"}));
    const auto spare_threshold = to_int(json_at(log, {"available_spare_threshold"}));
    const auto used = to_int(json_at(log, {"percentage_used"}));
    const auto media_errors = to_int(json_at(log, {"media_errors"}));
    if (used) {
        result.percentage_used = used;
        result.life_left_percent = std::max<std::int64_t>(0, 100 - *used);
        result.life_source = "NVMe SMART / percentage_used";
    } else if (const auto endurance_used = endurance_used_percent(document)) {
        result.percentage_used = endurance_used;
        result.life_left_percent = 100 - *endurance_used;
        result.life_source = kEnduranceUsedSource;
    }
    if (critical_warning != 0)
        add_issue(result, Severity::Critical,
                  fmt::format("NVMe Critical Warning 값이 0이 아닙니다. 현재 값: {}", critical_warning),
                  FindingKind::CriticalWarning);
    if (thresholds.check_available_spare && spare && spare_threshold && *spare < *spare_threshold)
        add_issue(result, Severity::Critical,
                  fmt::format("NVMe Available Spare 부족입니다. 현재 {}% / 임계 {}%", *spare, *spare_threshold),
                  FindingKind::Spare);
    if (max_media_errors)
        judge_counter(result, thresholds, accepted, "media_errors", media_errors, *max_media_errors, Severity::Critical,
                      fmt::format("{} 기준 초과입니다. 현재 {} / 허용 {}", find_counter("media_errors")->finding_title,
                                  media_errors.value_or(0), *max_media_errors));
}

// The ATA error counters judged, each by its raw value.
struct AtaCounter {
    std::int64_t id;
    std::string_view name; ///< the attribute's name, for tables without ids
    const char* key;       ///< its member in the record's metrics and the accepted counts
    Severity severity;
};
const AtaCounter kAtaCounters[] = {
    {5, "Reallocated_Sector_Ct", "reallocated_sector_ct", Severity::Warning},
    {187, "Reported_Uncorrect", "reported_uncorrect", Severity::Warning},
    {197, "Current_Pending_Sector", "current_pending_sector", Severity::Critical},
    {198, "Offline_Uncorrectable", "offline_uncorrectable", Severity::Critical},
};

// ATA: the error counters, and the life figure of the vendor's attributes.
void judge_ata(DeviceResult& result, const Json& document, const Thresholds& thresholds, const Json& accepted) {
    for (const AtaCounter& counter : kAtaCounters) {
        const auto value = std::find_if(result.metrics.begin(), result.metrics.end(), [&](const auto& metric) {
                               return metric.first == counter.key;
                           })->second;
        judge_counter(result, thresholds, accepted, counter.key, value, 0, counter.severity,
                      fmt::format("{} 0이 아닙니다. 현재 값: {}", find_counter(counter.key)->finding_title, value.value_or(0)));
    }
    LifeInfo life = extract_ata_life_info(document);
    result.percentage_used = life.percentage_used;
    result.life_left_percent = life.life_left_percent;
    result.life_source = std::move(life.source);
}

// The life left against its limit, once a figure outside 0 to 100 % is dropped.
void judge_life(DeviceResult& result, const Thresholds& thresholds) {
    const auto& min_life = thresholds.min_life_left_percent;
    // A drive that reports life outside 0 to 100 % (a negative percentage used, a vendor counter read the
    // wrong way) says nothing about its life: no figure rather than 105 %.
    if (result.life_left_percent && !in_percent_range(result.life_left_percent)) {
        log_warning("{}: 수명 값이 0~100% 범위 밖이어서 쓰지 않습니다 (잔여 {}%, 출처 {})", result.identity.name,
                    *result.life_left_percent, result.life_source.value_or("-"));
        result.life_left_percent.reset();
        result.percentage_used.reset();
        result.life_source.reset();
    }
    // At the floor itself the forecast already says the drive is due: so does the finding.
    if (result.life_left_percent && min_life && *result.life_left_percent <= *min_life)
        add_issue(result, *result.life_left_percent <= 5 ? Severity::Critical : Severity::Warning,
                  fmt::format("수명 잔여율이 {}. 현재 {}% / 기준 {}%",
                              *result.life_left_percent < *min_life ? "기준 미만입니다" : "기준에 도달했습니다",
                              *result.life_left_percent, *min_life),
                  FindingKind::Life);
}

// The pace so far: life used over the hours the drive has been on, as days of round-the-clock use.
void forecast_life(DeviceResult& result, const Thresholds& thresholds) {
    if (result.percentage_used && result.life_left_percent && result.power_on_hours &&
        *result.percentage_used >= kForecastMinUsedPercent && *result.power_on_hours >= kForecastMinPowerOnHours) {
        result.forecast_days = forecast_days(*result.life_left_percent, thresholds.life_floor_percent(),
                                             static_cast<double>(*result.percentage_used) / *result.power_on_hours * 24);
        result.forecast_basis = kForecastByPowerOnHours;
        if (const auto& months = thresholds.min_life_forecast_months; months && *result.forecast_days < *months * kDaysPerMonth) {
            const auto left = static_cast<std::int64_t>(static_cast<double>(*result.forecast_days) / kDaysPerMonth);
            add_issue(result, Severity::Warning,
                      fmt::format("예상 수명이 {}개월 미만입니다 ({})", *months,
                                  left < 1 ? "곧 교체 필요" : fmt::format("약 {}개월", left)),
                      FindingKind::LifeForecast);
        }
    }
}

// The drive's own self-test: shown as it stands; a failure no later test has passed over is critical.
void judge_self_test(DeviceResult& result, const Json& document) {
    SelfTestReading reading = read_self_tests(document);
    const SelfTest& test = reading.newest;
    if (test.supported || test.outcome != SelfTestOutcome::None || reading.standing_failure)
        result.self_test = test;
    if (reading.standing_failure)
        add_issue(result, Severity::Critical, self_test_failure_message(*reading.standing_failure), FindingKind::SelfTest);
}

namespace {

bool is_nvme(const DeviceIdentity& identity) {
    std::string protocol = identity.protocol;
    std::transform(protocol.begin(), protocol.end(), protocol.begin(), [](unsigned char c) { return std::toupper(c); });
    return protocol == "NVME";
}

} // namespace

Metrics read_error_counters(const Json& document) {
    if (is_nvme(get_device_identity(document))) {
        const Json& log = section_or_empty(document, "nvme_smart_health_information_log");
        return {{"critical_warning", to_int(json_at(log, {"critical_warning"})).value_or(0)},
                {"available_spare", to_int(json_at(log, {"available_spare"}))},
                {"available_spare_threshold", to_int(json_at(log, {"available_spare_threshold"}))},
                {"media_errors", to_int(json_at(log, {"media_errors"}))}};
    }
    const auto table = get_ata_attr_table(document);
    Metrics counters;
    for (const AtaCounter& counter : kAtaCounters)
        counters.emplace_back(counter.key, get_attr_raw_numeric(find_ata_attr(table, {counter.id}, {counter.name})));
    return counters;
}

DeviceResult evaluate_device(const Json& document, const Thresholds& thresholds, const Json& accepted) {
    DeviceResult result;
    result.identity = get_device_identity(document);
    result.metrics = read_error_counters(document);
    result.temperature_c = get_temperature_c(document);
    result.smart_passed = json_at(document, {"smart_status", "passed"});
    result.power_on_hours = get_power_on_hours(document);
    if (thresholds.require_smart_passed && result.smart_passed.is_boolean() && !result.smart_passed.get<bool>())
        add_issue(result, Severity::Critical, "SMART self-check 상태가 PASS가 아닙니다.", FindingKind::SmartStatus);
    judge_temperature(result, document, thresholds);

    if (is_nvme(result.identity))
        judge_nvme(result, document, thresholds, accepted);
    else
        judge_ata(result, document, thresholds, accepted);
    judge_life(result, thresholds);

    const HostWrites writes = get_host_writes(document);
    result.host_writes_bytes = writes.bytes;
    result.host_writes_source = writes.source;
    result.host_reads_bytes = get_host_reads(document).bytes;
    forecast_life(result, thresholds);
    judge_self_test(result, document);
    if (auto warning = drive_database_warning(document))
        add_issue(result, warning->severity, warning->message, warning->kind);
    return result;
}

namespace {

// Who a drive is by its scan entry alone, for a drive whose report says nothing of it.
DeviceIdentity identity_from_scan_entry(const ScanDevice& device) {
    const std::string name = device.name.empty() ? "unknown" : device.name;
    return {name,
            device.info_name.empty() ? name : device.info_name,
            device.type.empty() ? "-" : device.type,
            device.protocol.empty() ? "-" : device.protocol,
            "UNKNOWN",
            "-",
            "-"};
}

} // namespace

DeviceResult build_failed_result(const ScanDevice& device, const std::exception& error) {
    DeviceResult result;
    result.identity = identity_from_scan_entry(device);
    add_issue(result, Severity::Critical, fmt::format("{}{}", kFailedReadPrefix, error.what()), FindingKind::FailedRead);
    const auto* read_error = dynamic_cast<const DriveReadError*>(&error);
    result.read_failure = read_error ? read_error->failure() : ReadFailure{};
    return result;
}

DeviceResult build_unreadable_result(const ScanDevice& device, const Json& document, std::string reason) {
    DeviceResult result;
    result.identity =
        json_at(document, {"device"}).is_object() ? get_device_identity(document) : identity_from_scan_entry(device);
    result.unreadable_reason = std::move(reason);
    return result;
}

DeviceResult build_asleep_result(const ScanDevice& device, const Json& document) {
    DeviceResult result;
    result.identity =
        json_at(document, {"device"}).is_object() ? get_device_identity(document) : identity_from_scan_entry(device);
    result.asleep = true;
    // smartctl says SLEEP also when the power check got no answer: a drive that died looks so.
    result.power_state = joined_messages(document).find("Device is in SLEEP") != std::string::npos ? PowerState::SleepOrSilent
                                                                                                   : PowerState::Standby;
    return result;
}

void excuse_never_read(DeviceResult& result) {
    if (!is_failed_read(result))
        return;
    constexpr int kDiskFailing = 1 << 3, kPastThresholds = (1 << 4) | (1 << 5);
    const ReadFailure failure = *result.read_failure;
    // Only smartctl's own report that it could not open the drive (exit status bit 1 alone of the two): no
    // output, garbled output, a refused command line or a crash (3 on Windows) is smartctl misbehaving, which
    // says nothing of the drive, and stays a failure.
    if (failure.kind != ReadFailureKind::CannotOpen || failure.exit_status < 0 ||
        (failure.exit_status & (kSmartctlCommandLineError | kDiskFailing | kPastThresholds)))
        return;
    result.unreadable_reason =
        fmt::format("smartctl이 이 장치에서 SMART 정보를 읽지 못했습니다 (rc={}). 읽은 적이 없는 장치여서 "
                    "고장으로 보지 않습니다: 카드 리더나 RAID 볼륨처럼 SMART 정보를 주지 않는 장치일 수 있습니다.",
                    failure.exit_status);
    result.issues.clear();
    result.severity = Severity::Ok;
}

OverallSummary build_overall_summary(const std::vector<DeviceResult>& results) {
    OverallSummary summary;
    summary.total_count = static_cast<int>(results.size());
    for (const auto& result : results) {
        summary.severity = std::max(summary.severity, result.severity);
        if (result.severity != Severity::Ok)
            ++summary.problem_count;
        summary.unreadable_count += !result.readable();
    }
    return summary;
}

} // namespace korvane

#include "engine/judgement/metrics.h"

#include "engine/judgement/assessment.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace korvane {
namespace {

// Label values may hold any text a drive reports; the format escapes backslash, quote and line feed.
std::string label_value(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

class Exposition {
public:
    /// Starts a family; its samples follow with `sample`.
    void family(std::string_view name, std::string_view help) {
        text_ += fmt::format("# HELP {} {}\n# TYPE {} gauge\n", name, help, name);
    }
    void sample(std::string_view name, std::string_view labels, double value) {
        text_ += fmt::format("{}{}{}{} {}\n", name, labels.empty() ? "" : "{", labels, labels.empty() ? "" : "}", value);
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

} // namespace

std::string render_prometheus_metrics(const std::vector<DeviceResult>& results, std::int64_t finished_unix_seconds,
                                      double duration_seconds) {
    std::vector<std::string> labels;
    for (const DeviceResult& result : results) {
        const DeviceIdentity& id = result.identity;
        // The user's name for the drive, when it has one, as a label of its own.
        labels.push_back(fmt::format(R"(device="{}",model="{}",serial="{}",protocol="{}"{})", label_value(id.name),
                                     label_value(id.model), label_value(id.serial), label_value(id.protocol),
                                     result.label.empty() ? "" : fmt::format(R"(,label="{}")", label_value(result.label))));
    }
    Exposition out;
    // Each family lists every drive that has a value for it; a missing reading writes no sample.
    const auto per_drive = [&](std::string_view name, std::string_view help, auto value_of) {
        out.family(name, help);
        for (std::size_t i = 0; i < results.size(); ++i)
            if (const std::optional<double> value = value_of(results[i]))
                out.sample(name, labels[i], *value);
    };
    const auto number = [](const std::optional<std::int64_t>& value) {
        return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
    };
    // A drive no type can read has no verdict: it must not look healthy, nor raise a failed-read alert.
    const auto if_readable = [](const DeviceResult& r, double value) {
        return r.readable() ? std::optional(value) : std::nullopt;
    };
    per_drive("korvane_drive_readable",
              "0 for a drive that no device type can read (such as a USB bridge without SMART), else 1.",
              [](const DeviceResult& r) { return std::optional<double>(r.readable() ? 1 : 0); });
    per_drive("korvane_drive_severity", "Verdict on the drive: 0 ok, 1 warning, 2 critical.",
              [&](const DeviceResult& r) { return if_readable(r, static_cast<int>(r.severity)); });
    per_drive("korvane_drive_asleep", "1 for a disk in standby that was left asleep (its other values are of its last read).",
              [](const DeviceResult& r) { return r.present ? std::optional<double>(r.asleep ? 1 : 0) : std::nullopt; });
    per_drive("korvane_drive_silent",
              "1 for a drive whose power check answered SLEEP, which smartctl also says when it gets no answer.",
              [](const DeviceResult& r) {
                  return r.present ? std::optional<double>(r.power_state == PowerState::SleepOrSilent ? 1 : 0) : std::nullopt;
              });
    per_drive("korvane_drive_present", "0 for a drive an earlier check read that this check did not find, else 1.",
              [](const DeviceResult& r) { return std::optional<double>(r.present ? 1 : 0); });
    per_drive("korvane_drive_read_ok", "1 when smartctl read the drive, 0 when the read failed.",
              [&](const DeviceResult& r) { return r.present ? if_readable(r, is_failed_read(r) ? 0 : 1) : std::nullopt; });
    per_drive("korvane_drive_temperature_celsius", "Current temperature.",
              [&](const DeviceResult& r) { return number(r.temperature_c); });
    per_drive("korvane_drive_life_remaining_percent", "Remaining life in percent (100 new, 0 worn out).",
              [&](const DeviceResult& r) { return number(r.life_left_percent); });
    per_drive("korvane_drive_power_on_seconds", "Power-on time.", [](const DeviceResult& r) {
        return r.power_on_hours ? std::optional<double>(static_cast<double>(*r.power_on_hours) * 3600) : std::nullopt;
    });
    per_drive("korvane_drive_host_writes_bytes", "Bytes the host has written to the drive.",
              [&](const DeviceResult& r) { return number(r.host_writes_bytes); });
    // In seconds, Prometheus's base unit for time, like the power-on time.
    per_drive("korvane_drive_life_forecast_seconds",
              "Time until the remaining life reaches the configured minimum at the pace so far.", [](const DeviceResult& r) {
                  return r.forecast_days ? std::optional<double>(static_cast<double>(*r.forecast_days) * 86400) : std::nullopt;
              });
    per_drive("korvane_drive_smart_passed", "1 when the drive's own SMART verdict is passed, 0 when failed.",
              [](const DeviceResult& r) {
                  return r.smart_passed.is_boolean() ? std::optional<double>(r.smart_passed.get<bool>() ? 1 : 0) : std::nullopt;
              });
    per_drive("korvane_drive_self_test_failed",
              "1 when a self-test in the drive's log failed and no later test passed over it, else 0.",
              [](const DeviceResult& r) {
                  return r.self_test ? std::optional<double>(r.self_test->failure_stands ? 1 : 0) : std::nullopt;
              });
    out.family("korvane_drive_temperature_limit_celsius",
               "The drive's own temperature limit: level warning (operating limit) or critical.");
    for (std::size_t i = 0; i < results.size(); ++i)
        for (const auto& [level, limit] : {std::pair{"warning", results[i].temperature_op_limit_c},
                                           std::pair{"critical", results[i].temperature_critical_limit_c}})
            if (limit)
                out.sample("korvane_drive_temperature_limit_celsius", labels[i] + fmt::format(R"(,level="{}")", level),
                           static_cast<double>(*limit));
    out.family("korvane_drive_smart_value",
               "Raw values the judgement reads: NVMe critical_warning, available_spare(_threshold), media_errors; "
               "ATA reallocated_sector_ct, reported_uncorrect, current_pending_sector, offline_uncorrectable.");
    for (std::size_t i = 0; i < results.size(); ++i)
        for (const auto& [name, value] : results[i].metrics)
            if (value)
                out.sample("korvane_drive_smart_value", labels[i] + fmt::format(R"(,name="{}")", label_value(name)),
                           static_cast<double>(*value));

    out.family("korvane_check_last_run_timestamp_seconds", "When the last check ended (Unix time).");
    out.sample("korvane_check_last_run_timestamp_seconds", "", static_cast<double>(finished_unix_seconds));
    out.family("korvane_check_duration_seconds", "How long the last check took.");
    out.sample("korvane_check_duration_seconds", "", duration_seconds);
    out.family("korvane_check_drives", "Drives of the last check per severity.");
    for (const Severity severity : {Severity::Ok, Severity::Warning, Severity::Critical}) {
        const auto count = std::count_if(results.begin(), results.end(), [severity](const DeviceResult& result) {
            return result.readable() && result.severity == severity;
        });
        out.sample("korvane_check_drives", fmt::format(R"(severity="{}")", severity_word(severity)), static_cast<double>(count));
    }
    return out.take();
}

} // namespace korvane

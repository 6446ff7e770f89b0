#include "pipeline/status_report.h"

#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/judgement/self_test.h"
#include "engine/log/log.h"
#include "engine/state/memory_file.h"
#include "notify/channels.h"
#include "notify/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace korvane {
namespace {

Json nullable(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(); }

// What a drive's report compares with: its readings at the last report, and its highest temperature since.
Json drive_baseline(const DeviceResult& result) {
    Json counters = Json::object();
    for (const auto& [name, value] : result.metrics)
        if (value)
            counters[name] = *value;
    return {{"life_left_percent", nullable(result.life_left_percent)},
            {"host_writes_bytes", nullable(result.host_writes_bytes)},
            {"counters", counters},
            {"max_temperature_c", nullable(result.temperature_c)}};
}

// A drive by its serial and model and where it is (twins of one model and serial are two drives), as the drives-seen
// memory tells them apart.
std::string drive_key(const DeviceResult& result) {
    const auto serial = drive_memory_key(result.identity);
    return serial ? *serial + " @ " + result.identity.name : result.identity.name;
}

std::string drive_section(const DeviceResult& result, const Json& before, std::size_t number) {
    std::string text = fmt::format("[{}] {} ({})\n판정: {}\n", number, escape_control_characters(drive_display_name(result)),
                                   escape_control_characters(result.identity.name), severity_upper(result.severity));
    for (const Issue& issue : result.issues)
        text += fmt::format("  - [{}] {}\n", severity_upper(issue.severity), escape_control_characters(issue.message));
    const auto then_life = to_int(json_at(before, {"life_left_percent"}));
    if (result.life_left_percent)
        text += fmt::format("수명: {}%{}\n", *result.life_left_percent,
                            then_life ? fmt::format(" (지난 보고 뒤 {:+}%p)", *result.life_left_percent - *then_life) : "");
    const auto then_writes = to_int(json_at(before, {"host_writes_bytes"}));
    if (result.host_writes_bytes)
        text +=
            fmt::format("총 쓰기: {}{}\n", format_written_bytes(*result.host_writes_bytes),
                        then_writes && *result.host_writes_bytes >= *then_writes
                            ? fmt::format(" (지난 보고 뒤 +{})", format_written_bytes(*result.host_writes_bytes - *then_writes))
                            : "");
    std::vector<std::string> grown;
    for (const auto& [name, value] : result.metrics) {
        const auto then = to_int(json_at(before, {"counters", name}));
        if (value && then && *value > *then && name != "available_spare" && name != "available_spare_threshold" &&
            name != "critical_warning")
            grown.push_back(fmt::format("{} +{}", counter_label(name), *value - *then));
    }
    text += fmt::format("새 오류: {}\n", grown.empty() ? "없음" : join(grown, ", "));
    const auto hottest = to_int(json_at(before, {"max_temperature_c"}));
    if (hottest || result.temperature_c)
        text += fmt::format("최고 온도: {}°C\n", std::max(hottest.value_or(0), result.temperature_c.value_or(0)));
    // "자가 진단: 통과 (…)" reads "마지막 자가 진단: 통과 (…)" with the word in front.
    text += result.self_test ? "마지막 " + describe_self_test(*result.self_test) + "\n" : "마지막 자가 진단: -\n";
    return text;
}

} // namespace

bool status_report_due(LocalTime last, std::int64_t every_days, std::int64_t hour, LocalTime now) {
    const auto day = std::chrono::floor<std::chrono::days>(last) + std::chrono::days(every_days);
    return now >= day + std::chrono::hours(hour);
}

StatusReport run_status_report(Settings& settings, const StatePaths& paths, const DriveCheck& check, const std::string& host,
                               bool dry_run, bool now_asked, const DesktopChannel& desktop, LocalTime now) {
    StatusReport report;
    if (!settings.status_report_every_days && !now_asked)
        return report;
    MemoryFile file(paths.status_report, "상태 보고 기록을 읽지 못해 새로 시작합니다", "상태 보고 기록", dry_run);
    // Each member of the shape it needs; anything else starts afresh. A stamp in the future counts as now.
    const Json& state = file.stored();
    const Json& sent_at = json_at(state, {"sent_at"});
    auto last = parse_iso_local(sent_at.is_string() ? sent_at.get_ref<const std::string&>() : std::string());
    if (last && *last > now)
        last = now;
    const Json& stored_checks = json_at(state, {"checks"});
    const std::int64_t counted =
        stored_checks.is_number_integer() ? std::max<std::int64_t>(0, to_int(stored_checks).value_or(0)) : 0;
    const std::int64_t checks = counted == std::numeric_limits<std::int64_t>::max() ? counted : counted + 1;
    Json drives = Json::object();
    for (const auto& [key, drive] : json_at(state, {"drives"}).items())
        if (drive.is_object())
            drives[key] = drive;
    // This check counts, and each drive's highest temperature since the last report.
    std::vector<std::string> new_drives; // first seen now: nothing to compare with yet
    for (const DeviceResult& result : check.results) {
        Json& drive = drives[drive_key(result)];
        if (const auto legacy = drive_memory_key(result.identity); drive.is_null() && legacy && drives.contains(*legacy))
            drive = drives[*legacy]; // kept by serial and model before twins were told apart
        if (drive.is_null()) {
            drive = drive_baseline(result);
            new_drives.push_back(drive_key(result));
        } else if (result.temperature_c)
            drive["max_temperature_c"] =
                std::max(to_int(json_at(drive, {"max_temperature_c"})).value_or(0), *result.temperature_c);
    }
    const bool due =
        now_asked || (last && settings.status_report_every_days &&
                      status_report_due(*last, *settings.status_report_every_days, settings.status_report_hour, now));
    if (!due) {
        // The first check after the setting was made begins the period; a later one counts.
        file.save({{"sent_at", format_iso_local(last.value_or(now))},
                   {"checks", last ? checks : 0},
                   {"last_check_at", format_iso_local(now)},
                   {"drives", drives}});
        return report;
    }
    report.subject = build_email_subject(check.summary, host, MessageKind::Status);
    report.body =
        fmt::format("SSD / NVMe 상태 보고\n\n호스트: {}\n기간: {} ~ {}\n감시: 점검 {}회 (마지막 점검 {})\n전체 장치 수: {}\n"
                    "문제 장치 수: {}\n\n",
                    host, format_display_local(last.value_or(now)), format_display_local(now), checks, format_display_local(now),
                    check.summary.total_count, check.summary.problem_count);
    std::size_t number = 0;
    for (const DeviceResult& result : check.results)
        report.body += drive_section(result,
                                     std::find(new_drives.begin(), new_drives.end(), drive_key(result)) != new_drives.end()
                                         ? Json()
                                         : drives[drive_key(result)],
                                     ++number) +
                       "\n";
    report.sent = true;
    if (dry_run)
        return report;
    report.outcome = send_over_channels(make_alert_channels(settings, desktop),
                                        {MessageKind::Status, report.subject, report.body, check.results, check.summary, host});
    Json fresh = Json::object();
    for (const DeviceResult& result : check.results)
        fresh[drive_key(result)] = drive_baseline(result);
    file.save({{"sent_at", format_iso_local(now)}, {"checks", 0}, {"last_check_at", format_iso_local(now)}, {"drives", fresh}});
    log_info("상태 보고를 보냈습니다: {} (sent={})", report.subject, join(report.outcome.sent, ","));
    return report;
}

} // namespace korvane

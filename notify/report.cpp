/*
 * Turns drive results and the overall summary into the Korean text that people read: short
 * phrases, the report of one drive, mail subject and body, and the verdict lines of the log.
 * build_email_body sorts the drives into sections and has format_device_report write each one,
 * which in turn calls the small formatters for wear, connection and severity. The functions share
 * no state and leave the results they are given unchanged, so they can be called in any order.
 */
#include "notify/report.h"

#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/judgement/self_test.h"
#include "engine/log/log.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvane {

// Shifts each letter by the distance from 'a' to 'A', so severity_word must give lower-case ASCII
// letters only; a space, digit or hyphen would turn into another character.
std::string severity_upper(Severity severity) {
    std::string upper(severity_word(severity));
    for (char& c : upper)
        c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// The unit follows from the size in powers of ten: 500,000,000,000 bytes reads "500.0 GB" and
// 12,345,000,000,000 reads "12.3 TB". From 1e15 up there are two decimals, as in "1.23 PB".
std::string format_written_bytes(std::int64_t bytes) {
    const double value = static_cast<double>(bytes);
    if (value >= 1e15)
        return fmt::format("{:.2f} PB", value / 1e15);
    return value >= 1e12 ? fmt::format("{:.1f} TB", value / 1e12) : fmt::format("{:.1f} GB", value / 1e9);
}

// Counts whole months of 30.4375 days and drops the fraction, so a forecast is never rounded up:
// 365 days is 11.99 months and reads "약 11개월", 366 days reads "약 1년", and 1,522 days is 50 months,
// "약 4년 2개월". Negative days fall under the first case.
std::string format_forecast(std::int64_t days) {
    const auto months = static_cast<std::int64_t>(static_cast<double>(days) / (365.25 / 12));
    if (months < 1)
        return "곧 교체 필요";
    if (months >= 120)
        return "10년 이상";
    if (months < 12)
        return fmt::format("약 {}개월", months);
    return months % 12 == 0 ? fmt::format("약 {}년", months / 12) : fmt::format("약 {}년 {}개월", months / 12, months % 12);
}

// The unplugged case comes first, so it wins over sleep. An absent drive with a Vanished finding
// is not excused as unplugged: it goes on to the sleep test and gives an empty text when not
// asleep.
std::string absence_text(const DeviceResult& result, LocalTime now) {
    // Unplugged (a drive that comes and goes), with whatever findings it had when it left.
    if (!result.present && std::none_of(result.issues.begin(), result.issues.end(),
                                        [](const Issue& issue) { return issue.kind == FindingKind::Vanished; }))
        return "연결 안 됨";
    if (!result.asleep)
        return {};
    std::string state = result.power_state == PowerState::SleepOrSilent ? "응답 없음 또는 절전" : "절전 중";
    const auto read_at = parse_iso_local(result.last_read_at);
    if (!read_at)
        return state;
    // The positions below rely on the display form being a ten-character date, one separator, then
    // the time. Equal dates leave five characters from position 11, the hour and minute; otherwise
    // eleven from position 5 add the month and day.
    const std::string when = format_display_local(*read_at);
    const bool today = when.compare(0, 10, format_display_local(now), 0, 10) == 0;
    return state + " · 마지막 값 " + (today ? when.substr(11, 5) : when.substr(5, 11));
}

std::string connection_text(const DeviceResult& item) {
    return escape_control_characters(item.bridge_type ? "USB (" + *item.bridge_type + ")" : item.identity.type);
}

std::string format_device_report(const DeviceResult& item) {
    // The user's own name for the drive heads its lines.
    if (!item.label.empty()) {
        // The copy has an empty label, so the inner call skips this branch and the recursion stops
        // after one step.
        DeviceResult unnamed = item;
        unnamed.label.clear();
        return "이름: " + escape_control_characters(item.label) + "\n" + format_device_report(unnamed);
    }
    // What a drive or a person wrote is one line each: a line break in a model name must not forge a line of the report.
    DeviceIdentity id = item.identity;
    // Only the local copy is escaped. connection_text reads the original item, which is why it
    // escapes its own result.
    for (std::string* field : {&id.name, &id.model, &id.serial, &id.protocol, &id.type, &id.firmware})
        *field = escape_control_characters(*field);
    // Needs unreadable_reason to hold a value whenever readable() is false, as it is dereferenced
    // here. Returning now keeps readings and issues out of the report of a drive that gave none.
    if (!item.readable())
        return fmt::format("장치명: {}\n모델: {}\n프로토콜: {}\n타입: {}\n상태: 읽을 수 없음\n이유: {}", id.name, id.model,
                           id.protocol, id.type, escape_control_characters(*item.unreadable_reason));
    // A drive gone from the scan has no readings to report, only that it is gone.
    std::string text = item.present
                           ? fmt::format("장치명: {}\n모델: {}\n시리얼: {}\n프로토콜: {}\n타입: {}\n펌웨어: {}\n상태: {}\n"
                                         "SMART 통과 여부: {}",
                                         id.name, id.model, id.serial, id.protocol, connection_text(item), id.firmware,
                                         severity_upper(item.severity), display_text(item.smart_passed))
                           : fmt::format("장치명: {}\n모델: {}\n시리얼: {}\n프로토콜: {}\n상태: {} (이번 점검에서 보이지 않음)",
                                         id.name, id.model, id.serial, id.protocol, severity_upper(item.severity));
    // From here on a reading without a value adds no line, so a missing temperature cannot be
    // taken for 0°C. Each piece starts with its own line break, which leaves none at the end of
    // the report.
    if (item.temperature_c)
        text += fmt::format("\n온도: {}°C", *item.temperature_c);
    if (item.power_on_hours)
        text += fmt::format("\nPower-On Hours: {}h", *item.power_on_hours);
    if (item.life_left_percent)
        text += fmt::format("\n수명 잔여율: {}%", *item.life_left_percent);
    if (item.percentage_used)
        text += fmt::format("\n수명 사용률: {}%", *item.percentage_used);
    if (item.life_source && !item.life_source->empty())
        text += "\n수명 계산 기준: " + *item.life_source;
    if (item.host_writes_bytes)
        text += fmt::format("\n총 쓰기: {} ({})", format_written_bytes(*item.host_writes_bytes),
                            item.host_writes_source.value_or("-"));
    if (item.forecast_days)
        text += fmt::format("\n예상 수명: {} ({})", format_forecast(*item.forecast_days), item.forecast_basis.value_or("-"));
    if (item.self_test)
        text += "\n" + describe_self_test(*item.self_test);
    for (const auto& [name, value] : item.metrics)
        if (value)
            text += fmt::format("\n{}: {}", name, *value);
    if (item.issues.empty()) {
        text += "\n이슈: 없음";
    } else {
        text += "\n이슈:";
        for (const Issue& issue : item.issues)
            text += fmt::format("\n  - [{}] {}", severity_upper(issue.severity), escape_control_characters(issue.message));
    }
    return text;
}

// Test and Recovery subjects never look at `overall`, so a default summary will do for them.
// Status words its subject by whether there are problems, and whatever is left is an alert.
std::string build_email_subject(const OverallSummary& overall, const std::string& hostname, MessageKind kind) {
    if (kind == MessageKind::Test)
        return "[KORVANE][TEST] " + hostname;
    if (kind == MessageKind::Recovery)
        return fmt::format("[KORVANE][OK] {} - 모든 장치 정상", hostname);
    if (kind == MessageKind::Status)
        return overall.problem_count == 0 ? fmt::format("[KORVANE][STATUS] {} - 정상 {}개", hostname, overall.total_count)
                                          : fmt::format("[KORVANE][STATUS] {} - 문제 {}개", hostname, overall.problem_count);
    return fmt::format("[KORVANE][{}] {} - 문제 장치 {}개", severity_upper(overall.severity), hostname, overall.problem_count);
}

std::string build_email_body(const std::vector<DeviceResult>& results, const OverallSummary& overall, const std::string& hostname,
                             const std::string& log_path, std::string_view note, LocalTime now) {
    std::string text = fmt::format("SSD / NVMe 상태 점검 보고서\n\n호스트: {}\n점검 시각: {}\n전체 장치 수: {}\n"
                                   "문제 장치 수: {}\n전체 상태: {}\n로그 파일: {}\n\n",
                                   hostname, format_display_local(now), overall.total_count, overall.problem_count,
                                   severity_upper(overall.severity), log_path);
    // The header ends in two line breaks. Inserting before the last one puts this line right under
    // the log path and keeps the blank line after it, so it has to happen before the note is
    // appended.
    if (overall.unreadable_count > 0)
        text.insert(text.size() - 1, fmt::format("읽을 수 없는 장치 수: {}\n", overall.unreadable_count));
    if (!note.empty())
        text += fmt::format("{}\n\n", note);
    enum class Section { Problems, Healthy, Unreadable };
    // Each call walks all the results and appends to `text`, so the order of the calls is the
    // order of the sections. The title is written with the first match, so an empty section leaves
    // no heading, and numbering restarts at 1.
    const auto section = [&](const char* title, Section wanted) {
        int number = 0;
        for (const DeviceResult& item : results) {
            // Readability is tested before severity: an unreadable drive goes to its own section
            // even when its severity is not Ok. Each drive thus lands in exactly one section.
            const Section is = !item.readable()                ? Section::Unreadable
                               : item.severity != Severity::Ok ? Section::Problems
                                                               : Section::Healthy;
            if (is != wanted)
                continue;
            if (number == 0)
                text += fmt::format("{}\n\n", title);
            text += fmt::format("[{}]\n{}\n\n", ++number, format_device_report(item));
        }
    };
    section("=== 문제 장치 ===", Section::Problems);
    section("=== 정상 장치 ===", Section::Healthy);
    section("=== 읽을 수 없는 장치 ===", Section::Unreadable);
    // Every block above ends in a blank line; trimming and adding one break gives the same ending
    // whichever section came last.
    return trim(text) + "\n";
}

void log_verdicts(const OverallSummary& summary, const std::vector<DeviceResult>& results) {
    // Writes "None" for a missing reading, which keeps it apart from a measured 0 in the log.
    const auto optional_text = [](const std::optional<std::int64_t>& value) {
        return value ? std::to_string(*value) : std::string("None");
    };
    log_info("점검 완료: 전체 {}개, 문제 {}개, 상태 {}{}", summary.total_count, summary.problem_count,
             severity_upper(summary.severity),
             summary.unreadable_count ? fmt::format(", 읽을 수 없는 장치 {}개", summary.unreadable_count) : "");
    for (const auto& result : results)
        if (result.readable()) // said once already, where it was read
            log_info("[{}] {} | temp={} | life_left={} | smart={} | issues={}", severity_upper(result.severity),
                     result.identity.model, optional_text(result.temperature_c), optional_text(result.life_left_percent),
                     display_text(result.smart_passed), result.issues.size());
}

} // namespace korvane

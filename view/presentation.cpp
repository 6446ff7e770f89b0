#include "view/presentation.h"

#include "engine/judgement/assessment.h"

#include "engine/base/digest.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/judgement/self_test.h"
#include "notify/report.h"
#include "view/palette.h"

#include <fmt/format.h>

#include <cmath>

namespace korvane {
namespace {

std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

// The stored value followed by its unit and, when it changed, the change in brackets.
std::string value_with_delta(const std::optional<std::int64_t>& value, const char* unit, const std::optional<double>& delta,
                             const char* delta_suffix) {
    if (!value)
        return "--";
    std::string text = std::to_string(*value) + unit;
    if (const std::string change = format_signed_delta(delta, delta_suffix); !change.empty())
        text += " (" + change + ")";
    return text;
}

} // namespace

Json as_json(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(); }

double clamp(double value, double minimum, double maximum) { return std::max(minimum, std::min(maximum, value)); }

std::optional<double> safe_float(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number())
        return value.get<double>();
    std::string text;
    for (char c : trim(display_text(value)))
        if (c != ',')
            text += c;
    // The first "-?digits(.digits)?".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            continue;
        std::size_t start = (i > 0 && text[i - 1] == '-') ? i - 1 : i;
        std::size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end + 1 < text.size() && text[end] == '.' && std::isdigit(static_cast<unsigned char>(text[end + 1]))) {
            ++end;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
        }
        return std::strtod(text.substr(start, end - start).c_str(), nullptr);
    }
    return std::nullopt;
}

std::string device_key(const DeviceResult& result, std::size_t position) {
    const DeviceIdentity& id = result.identity;
    const std::string parts[] = {trim(id.name), trim(id.serial), trim(id.model), trim(id.firmware), trim(id.protocol)};
    std::string key_text;
    bool any = false;
    for (std::size_t i = 0; i < 5; ++i) {
        key_text += (i ? "|" : "") + parts[i];
        any = any || !parts[i].empty();
    }
    if (!any)
        key_text = "device-" + std::to_string(position + 1);
    return sha1_hex(key_text).substr(0, 16);
}

std::string shorten_ui_text(const std::string& text, std::size_t maximum) {
    std::string stripped = trim(text);
    if (count_code_points(stripped) <= maximum)
        return stripped;
    const std::size_t room = std::max<std::size_t>(1, maximum - 1);
    std::string kept = take_code_points(stripped, room);
    // Cut between words where one ends in the second half of the room; a single long word is cut where it must.
    const bool ends_a_word = stripped[kept.size()] == ' ';
    if (const auto blank = kept.find_last_of(' ');
        !ends_a_word && blank != std::string::npos && count_code_points(kept.substr(0, blank)) * 2 >= room)
        kept.resize(blank);
    return trim_end(kept) + "\xE2\x80\xA6";
}

std::optional<std::string> failed_read_reason(const DeviceResult& result) {
    if (!result.read_failure)
        return std::nullopt;
    switch (result.read_failure->kind) {
    case ReadFailureKind::TimedOut: return "smartctl이 제시간에 응답하지 않았습니다";
    case ReadFailureKind::Refused:
    case ReadFailureKind::CannotOpen: return "장치를 열 수 없습니다 (관리자 권한과 연결을 확인하세요)";
    case ReadFailureKind::Unparsable:
    case ReadFailureKind::NoOutput: return "smartctl의 출력을 읽을 수 없습니다";
    case ReadFailureKind::TooLong:
    case ReadFailureKind::NoSmartData:
    case ReadFailureKind::NotRun: break;
    }
    return "smartctl을 실행하지 못했습니다";
}

std::string device_title(const DeviceResult& result, std::size_t position) {
    const std::string name = drive_display_name(result);
    return name.empty() ? "SSD " + std::to_string(position + 1) : name;
}

std::string drive_letters_text(const DeviceResult& result) {
    std::string letters = result.volume_letters;
    for (std::size_t at = letters.find(", "); at != std::string::npos; at = letters.find(", ", at))
        letters.erase(at, 1);
    return letters;
}

std::string device_subtitle(const DeviceResult& result) {
    // A Windows user knows a drive by its letters: they come first ("C: D: · NVME · /dev/sda").
    const std::string letters = drive_letters_text(result);
    const std::string before = letters.empty() ? "" : letters + " \xC2\xB7 ";
    if (result.bridge_type)
        return before + connection_text(result) + " \xC2\xB7 " + or_dash(result.identity.name);
    std::string protocol = or_dash(result.identity.protocol);
    for (char& c : protocol)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return before + protocol + " \xC2\xB7 " + or_dash(result.identity.name);
}

std::string severity_color(Severity severity) {
    switch (severity) {
    case Severity::Critical: return palette::kRed;
    case Severity::Warning: return palette::kAmber;
    case Severity::Ok: break;
    }
    return palette::kGreen;
}

std::string format_signed_delta(std::optional<double> value, const std::string& suffix) {
    if (!value || std::fabs(*value) < 0.05)
        return {};
    if (*value == std::trunc(*value))
        return fmt::format("{:+d}{}", static_cast<long long>(*value), suffix);
    return fmt::format("{:+.1f}{}", *value, suffix);
}

std::string format_temp_text(const DeviceResult& result) {
    return value_with_delta(result.temperature_c, "°C", result.temperature_delta_c, "°");
}

std::string format_life_text(const DeviceResult& result) {
    return value_with_delta(result.life_left_percent, "%", result.life_delta_percent, "%");
}

namespace {

// An hour count as a whole number; none past what any drive could have run (and a 64-bit integer holds).
std::optional<long long> whole_hours(const Json& value) {
    const auto hours = safe_float(value);
    if (!hours || !(std::fabs(*hours) < 1e15))
        return std::nullopt;
    return static_cast<long long>(std::nearbyint(*hours));
}

} // namespace

std::string format_power_on_hours_short(const Json& value) {
    const auto hours = whole_hours(value);
    return hours ? with_thousands(*hours) + "h" : "--";
}

std::string format_power_on_hours_long(const Json& value) {
    const auto whole = whole_hours(value);
    if (!whole)
        return "--";
    const long long hours = *whole;
    const long long days = static_cast<long long>(std::floor(static_cast<double>(hours) / 24.0));
    if (days > 0)
        return with_thousands(hours) + "시간 (" + with_thousands(days) + "일)";
    return with_thousands(hours) + "시간";
}

std::string format_smart_text(const DeviceResult& result) {
    // Not read now: its last verdict is no verdict of today.
    if (result.smart_passed.is_null() || result.asleep || !result.present)
        return "-";
    return is_set(result.smart_passed) ? "PASS" : "FAIL";
}

std::string format_issue_summary(const DeviceResult& result) {
    if (result.issues.empty())
        return "정상";
    std::vector<std::string> messages;
    for (std::size_t i = 0; i < result.issues.size() && i < 3; ++i)
        messages.push_back(or_dash(result.issues[i].message));
    return join(messages, " | ");
}

std::string format_writes_text(const DeviceResult& result) {
    return result.host_writes_bytes ? format_written_bytes(*result.host_writes_bytes) : "--";
}

std::string format_forecast_text(const DeviceResult& result) {
    return result.forecast_days ? format_forecast(*result.forecast_days) : "--";
}

std::optional<std::string> forecast_missing_reason(const DeviceResult& result) {
    if (result.forecast_days)
        return std::nullopt;
    if (!result.percentage_used || !result.life_left_percent)
        return "수명 정보 없음";
    if (!result.power_on_hours)
        return "사용시간 정보 없음";
    if (*result.percentage_used < kForecastMinUsedPercent)
        return fmt::format("사용한 수명이 {}% 미만이라 예측할 수 없음", kForecastMinUsedPercent);
    return fmt::format("사용시간이 {}시간 미만이라 예측할 수 없음", kForecastMinPowerOnHours);
}

std::string build_compact_device_report(const DeviceResult& result) {
    const DeviceIdentity& id = result.identity;
    const std::string absent = absence_text(result);
    std::vector<std::string> lines = {
        "장치명: " + or_dash(id.name) + (absent.empty() ? "" : " (" + absent + ")"),
        "모델: " + or_dash(trim(id.model)),
        "시리얼: " + or_dash(id.serial),
        "펌웨어: " + or_dash(id.firmware),
        "프로토콜: " + or_dash(id.protocol),
        "SMART: " + format_smart_text(result),
        "현재 온도: " + format_temp_text(result),
        "잔여 수명: " + format_life_text(result),
        "총 사용시간: " + format_power_on_hours_long(as_json(result.power_on_hours)),
    };
    if (result.life_source && !result.life_source->empty())
        lines.push_back("수명 기준: " + *result.life_source);
    lines.push_back("총 쓰기: " + format_writes_text(result) +
                    (result.host_writes_source ? " (" + *result.host_writes_source + ")" : std::string()));
    lines.push_back("예상 수명: " + format_forecast_text(result) + " (" +
                    forecast_missing_reason(result).value_or(result.forecast_basis.value_or("-")) + ")");
    if (result.temperature_op_limit_c || result.temperature_critical_limit_c) {
        std::vector<std::string> limits;
        if (result.temperature_op_limit_c)
            limits.push_back(fmt::format("경고 {}°C", *result.temperature_op_limit_c));
        if (result.temperature_critical_limit_c)
            limits.push_back(fmt::format("임계 {}°C", *result.temperature_critical_limit_c));
        lines.push_back("드라이브 온도 한계: " + join(limits, " / "));
    }
    if (result.self_test)
        lines.push_back(describe_self_test(*result.self_test));
    lines.emplace_back();
    if (result.issues.empty()) {
        lines.emplace_back("이슈: 없음");
    } else {
        lines.emplace_back("이슈:");
        for (std::size_t i = 0; i < result.issues.size() && i < 4; ++i)
            lines.push_back("- " + or_dash(result.issues[i].message));
    }
    std::vector<std::string> extra;
    for (const auto& [key, label] :
         {std::pair{"available_spare", "Available Spare"}, std::pair{"available_spare_threshold", "Spare Threshold"},
          std::pair{"media_errors", "Media Errors"}})
        for (const auto& [name, value] : result.metrics)
            if (name == key && value)
                extra.push_back(fmt::format("- {}: {}", label, *value));
    if (!extra.empty()) {
        lines.emplace_back();
        lines.emplace_back("추가 정보:");
        lines.insert(lines.end(), extra.begin(), extra.end());
    }
    return join(lines, "\n");
}

int calculate_device_health(const DeviceResult& result) {
    double score = 100;
    if (result.severity == Severity::Warning)
        score -= 20;
    else if (result.severity == Severity::Critical)
        score -= 45;
    if (const auto temp = safe_float(as_json(result.temperature_c))) {
        if (*temp > 80)
            score -= 35;
        else if (*temp > 70)
            score -= 20;
        else if (*temp > 60)
            score -= 10;
        else if (*temp > 50)
            score -= 5;
    }
    if (const auto life = safe_float(as_json(result.life_left_percent))) {
        if (*life < 10)
            score -= 35;
        else if (*life < 20)
            score -= 20;
        else if (*life < 30)
            score -= 12;
        else if (*life < 50)
            score -= 6;
    }
    if (result.smart_passed.is_boolean() && !result.smart_passed.get<bool>())
        score -= 30;
    // Notes (such as accepted error counts) are not findings.
    const auto findings = std::count_if(result.issues.begin(), result.issues.end(),
                                        [](const Issue& issue) { return issue.severity != Severity::Ok; });
    score -= std::min<double>(15, 3.0 * static_cast<double>(findings));
    return static_cast<int>(std::nearbyint(clamp(score, 5, 100)));
}

int calculate_overall_health(const std::vector<DeviceResult>& results) {
    double sum = 0;
    int judged = 0;
    // A drive gone from the scan has no figures to score: its warning speaks through the summary's word.
    for (const auto& result : results)
        if (result.readable() && result.present) {
            sum += calculate_device_health(result);
            ++judged;
        }
    return judged == 0 ? 100 : static_cast<int>(clamp(sum / judged, 0, 100));
}

namespace {

// The lowest score of each band of the summary's word and colour.
constexpr int kStableFloor = 85;
constexpr int kWatchFloor = 65;
constexpr int kRiskFloor = 40;

} // namespace

int summary_band_score(const std::vector<DeviceResult>& results) {
    Severity worst = Severity::Ok;
    for (const auto& result : results)
        worst = std::max(worst, result.severity);
    const int score = calculate_overall_health(results);
    return worst == Severity::Critical  ? std::min(score, kRiskFloor - 1)
           : worst == Severity::Warning ? std::min(score, kStableFloor - 1)
                                        : score;
}

const char* health_bar_colour(int score) {
    return score >= kStableFloor ? palette::kGreen : score >= kWatchFloor ? palette::kAmber : palette::kRed;
}

std::string health_label(int score) {
    if (score >= kStableFloor)
        return "Stable";
    if (score >= kWatchFloor)
        return "Watch";
    if (score >= kRiskFloor)
        return "Risk";
    return "Critical";
}

} // namespace korvane

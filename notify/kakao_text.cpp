#include "notify/kakao_text.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/judgement/self_test.h"
#include "notify/report.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvane {
namespace {

std::string with_unit(const std::optional<std::int64_t>& value, const char* unit) {
    return value ? std::to_string(*value) + unit : "-";
}

constexpr int kMaxFieldWidth = 1000;

[[noreturn]] void template_error(const std::string& detail) { throw KorvaneError("카카오 메시지 템플릿 오류: " + detail); }

std::string format_field(std::string_view name, std::string_view spec, const KakaoTemplateContext& context) {
    if (name.empty())
        template_error("빈 자리 표시자 {}는 쓸 수 없습니다.");
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        template_error(fmt::format("숫자 자리 표시자 {{{}}}는 쓸 수 없습니다.", name));
    if (name.find_first_of("!.[]") != std::string_view::npos)
        template_error(fmt::format("자리 표시자 이름이 올바르지 않습니다: {{{}}}", name));
    const auto found = context.find(name);
    std::string value = found == context.end() ? "-" : found->second;
    if (spec.empty())
        return value;
    // The message is cut to 200 characters anyway; a huge width would only build a huge string first.
    for (std::size_t i = 0; i < spec.size();) {
        const std::size_t end = std::min(spec.find_first_not_of("0123456789", i), spec.size());
        if (end - i > 4 || (end > i && std::stoi(std::string(spec.substr(i, end - i))) > kMaxFieldWidth))
            template_error(fmt::format("서식의 폭이 너무 큽니다(최대 {}): {{{}:{}}}", kMaxFieldWidth, name, spec));
        i = end == i ? i + 1 : end;
    }
    try {
        return fmt::format(fmt::runtime(fmt::format("{{:{}}}", spec)), value);
    } catch (const fmt::format_error& error) {
        template_error(fmt::format("서식 지정이 올바르지 않습니다: {{{}:{}}} ({})", name, spec, error.what()));
    }
}

} // namespace

std::string stringify_notification_value(const Json& value, const std::string& empty_text) {
    if (value.is_null())
        return empty_text;
    // One line each: a line break in a drive's name must not forge a line of the message.
    std::string text = escape_control_characters(trim(display_text(value)));
    return text.empty() ? empty_text : text;
}

std::string message_issue_summary(const DeviceResult& item, std::size_t max_count) {
    std::string summary;
    for (std::size_t i = 0; i < item.issues.size() && i < max_count; ++i) {
        const std::string message = escape_control_characters(trim(item.issues[i].message));
        if (!message.empty())
            summary += (summary.empty() ? "" : "; ") + message;
    }
    return summary.empty() ? "이슈 없음" : summary;
}

DeviceResult build_notification_primary_item(const std::vector<DeviceResult>& results) {
    for (const DeviceResult& item : results)
        if (item.severity != Severity::Ok)
            return item;
    return results.empty() ? DeviceResult{} : results.front();
}

KakaoTemplateContext build_kakao_template_context(const std::vector<DeviceResult>& results, const OverallSummary& overall,
                                                  const std::string& hostname, MessageKind kind, LocalTime now) {
    const DeviceResult primary = build_notification_primary_item(results);
    std::optional<std::int64_t> hottest, lowest;
    double life_sum = 0;
    int life_count = 0;
    for (const DeviceResult& item : results) {
        if (item.temperature_c)
            hottest = std::max(hottest.value_or(*item.temperature_c), *item.temperature_c);
        if (item.life_left_percent) {
            lowest = std::min(lowest.value_or(*item.life_left_percent), *item.life_left_percent);
            life_sum += static_cast<double>(*item.life_left_percent);
            ++life_count;
        }
    }
    const DeviceIdentity& id = primary.identity;
    return {
        {"hostname", stringify_notification_value(hostname)},
        {"severity", severity_upper(overall.severity)},
        {"problem_count", std::to_string(overall.problem_count)},
        {"total_count", std::to_string(overall.total_count)},
        {"checked_at", format_display_local(now)},
        {"device", stringify_notification_value(drive_display_name(primary))},
        {"device_name", stringify_notification_value(id.name) + (primary.bridge_type ? " · " + connection_text(primary) : "")},
        {"model", stringify_notification_value(id.model)},
        {"serial", stringify_notification_value(id.serial)},
        {"temperature", with_unit(primary.temperature_c, "°C")},
        {"life", with_unit(primary.life_left_percent, "%")},
        {"power_on_hours", with_unit(primary.power_on_hours, "h")},
        {"issues", message_issue_summary(primary)},
        {"self_test", primary.self_test ? describe_self_test(*primary.self_test) : "-"},
        {"hottest_temp", with_unit(hottest, "°C")},
        {"lowest_life", with_unit(lowest, "%")},
        {"average_life", life_count ? fmt::format("{:.1f}%", life_sum / life_count) : "-"},
        {"mode", kind == MessageKind::Test       ? "TEST"
                 : kind == MessageKind::Recovery ? "OK"
                 : kind == MessageKind::Status   ? "STATUS"
                                                 : "ALERT"},
    };
}

std::string render_kakao_template(const std::string& template_text, const KakaoTemplateContext& context) {
    std::string out;
    const std::string_view text = template_text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            template_error("짝이 없는 '}'가 있습니다.");
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        const std::size_t close = text.find_first_of("{}", i + 1);
        if (close == std::string_view::npos || text[close] == '{')
            template_error("닫히지 않은 '{'가 있습니다.");
        const std::string_view field = text.substr(i + 1, close - i - 1);
        const std::size_t colon = field.find(':');
        out += format_field(field.substr(0, colon), colon == std::string_view::npos ? "" : field.substr(colon + 1), context);
        i = close;
    }
    return out;
}

std::string build_kakao_text(const KakaoSettings& kakao, const std::vector<DeviceResult>& results, const OverallSummary& overall,
                             const std::string& hostname, MessageKind kind, LocalTime now) {
    const auto context = build_kakao_template_context(results, overall, hostname, kind, now);
    std::string text = trim(render_kakao_template(kakao.message_template, context));
    if (text.empty())
        text = trim(render_kakao_template("[{mode}] {hostname} | {device} | {temperature}", context));
    if (count_code_points(text) > kKakaoTextLimit)
        text = trim_end(take_code_points(text, kKakaoTextLimit - 3)) + "...";
    return text;
}

DesktopAlert build_desktop_alert(const std::vector<DeviceResult>& results, const OverallSummary& overall,
                                 const std::string& hostname, MessageKind kind) {
    DesktopAlert alert{
        build_email_subject(overall, hostname, kind), {}, kind == MessageKind::Recovery ? Severity::Ok : overall.severity};
    if (kind == MessageKind::Recovery || kind == MessageKind::Status) {
        const auto context = build_kakao_template_context(results, overall, hostname, kind);
        alert.text = render_kakao_template(
            kind == MessageKind::Recovery ? "전체 {total_count}개 장치 정상 | 최고 온도 {hottest_temp} | 최저 수명 {lowest_life}"
                                          : "전체 {total_count}개 장치, 문제 {problem_count}개 | 최고 온도 {hottest_temp} | "
                                            "최저 수명 {lowest_life}",
            context);
        return alert;
    }
    constexpr std::size_t kShownDrives = 3;
    std::size_t problems = 0;
    for (const DeviceResult& item : results) {
        // A drive muted until it gets worse raised nothing, and its user knows its findings.
        if (item.severity == Severity::Ok || item.muted)
            continue;
        if (++problems > kShownDrives)
            continue;
        const auto context = build_kakao_template_context({item}, {item.severity, 1, 1}, hostname, kind);
        alert.text += (alert.text.empty() ? "" : "\n") +
                      render_kakao_template("[{severity}] {device} ({device_name}) | {temperature} | {issues}", context);
    }
    if (problems > kShownDrives)
        alert.text += fmt::format("\n외 {}개", problems - kShownDrives);
    return alert;
}

} // namespace korvane

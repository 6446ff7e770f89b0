#include "engine/state/alert_state.h"

#include "engine/config/config_schema.h"

#include "engine/base/digest.h"
#include "engine/base/readers.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace korvane {
namespace {

std::string number_or_none(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string("None");
}

} // namespace

std::filesystem::path get_state_path(const DedupeSettings& dedupe, const std::filesystem::path& base_dir) {
    return resolve_path(base_dir, dedupe.state_file, program_dir() / config_field("dedupe.state_file").fallback);
}

AlertState read_alert_state(const Json& stored, LocalTime now) {
    AlertState state;
    const auto text = [&](const char* key) -> std::string {
        const Json& value = json_at(stored, {key});
        return value.is_string() ? trim(value.get<std::string>()) : std::string();
    };
    // A count is a whole number of at least 0; a huge one stops at a bound where doubling still fits.
    const auto count = [&](const char* key) -> std::int64_t {
        const Json& value = json_at(stored, {key});
        return value.is_number_integer() ? std::clamp<std::int64_t>(to_int(value).value_or(0), 0, 1'000'000) : 0;
    };
    state.fingerprint = text("fingerprint");
    state.sent_at = parse_iso_local(text("sent_at"));
    if (state.sent_at && *state.sent_at > now) {
        state.sent_at = now;
        state.stamp_was_future = true;
    }
    state.severity = severity_from_word(text("severity"));
    state.reminders = count("reminders");
    state.healthy_checks = count("healthy_checks");
    return state;
}

AlertState load_alert_state(const std::filesystem::path& path, LocalTime now) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return {};
    try {
        return read_alert_state(load_json_file(path), now);
    } catch (const std::exception& error) {
        log_warning("상태 파일을 읽지 못했습니다. 새로 시작합니다. path={}, error={}", utf8_text(path), error.what());
        return {};
    }
}

void save_alert_state(const std::filesystem::path& path, const AlertState& state) {
    Json stored = Json::object();
    if (state.holds_sent_alert()) {
        stored["fingerprint"] = state.fingerprint;
        if (state.sent_at)
            stored["sent_at"] = format_iso_local(*state.sent_at);
        if (state.severity)
            stored["severity"] = severity_word(*state.severity);
        if (state.reminders > 0)
            stored["reminders"] = state.reminders;
        if (state.healthy_checks > 0)
            stored["healthy_checks"] = state.healthy_checks;
    }
    save_json_file(path, stored, true);
}

std::string make_alert_fingerprint(const std::vector<DeviceResult>& problem_items, bool ignore_readings) {
    // Without the readings, a finding is its kind: its text with every number replaced by '#'.
    const auto kind_of = [](const std::string& message) {
        std::string kind;
        for (std::size_t i = 0; i < message.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(message[i]))) {
                kind += message[i];
                continue;
            }
            while (i + 1 < message.size() &&
                   (std::isdigit(static_cast<unsigned char>(message[i + 1])) || message[i + 1] == '.' || message[i + 1] == ','))
                ++i;
            kind += '#';
        }
        return kind;
    };
    std::vector<std::string> chunks;
    for (const DeviceResult& item : problem_items) {
        std::vector<std::string> issue_lines;
        for (const Issue& issue : item.issues)
            issue_lines.push_back(
                std::string(severity_word(issue.severity)) +
                "::" + (ignore_readings || figures_move_with_readings(issue.kind) ? kind_of(issue.message) : issue.message));
        std::sort(issue_lines.begin(), issue_lines.end());
        std::string chunk = item.identity.name + "|" + item.identity.serial + "|" + item.identity.protocol + "|" +
                            (ignore_readings ? std::string(severity_word(item.severity))
                                             : number_or_none(item.temperature_c) + "|" + number_or_none(item.life_left_percent) +
                                                   "|" + number_or_none(item.percentage_used));
        for (const auto& line : issue_lines)
            chunk += "|" + line;
        chunks.push_back(std::move(chunk));
    }
    // Byte order of UTF-8 equals code point order.
    std::sort(chunks.begin(), chunks.end());
    std::string text;
    for (std::size_t i = 0; i < chunks.size(); ++i)
        text += (i ? "\n" : "") + chunks[i];
    return sha256_hex(text);
}

bool should_send_alert(const AlertState& state, const std::string& current_fingerprint, std::int64_t resend_after_minutes,
                       LocalTime now) {
    if (state.fingerprint != current_fingerprint || !state.sent_at || resend_after_minutes < 0)
        return true;
    if (resend_after_minutes > std::numeric_limits<std::int64_t>::max() / 60)
        return false;
    return (now - *state.sent_at).count() >= resend_after_minutes * 60;
}

std::int64_t reminder_interval_minutes(const DedupeSettings& dedupe, std::int64_t reminders) {
    const std::int64_t base = dedupe.resend_after_minutes;
    if (!dedupe.tapering || base <= 0)
        return base;
    std::int64_t minutes = base;
    for (std::int64_t i = 0; i < reminders && minutes < kMaxReminderMinutes; ++i)
        minutes *= 2;
    return std::min(minutes, std::max(base, kMaxReminderMinutes));
}

std::string next_reminder_note(std::int64_t minutes) {
    std::string when;
    if (minutes <= 0)
        when = "다음 점검 때";
    else if (minutes % (24 * 60) == 0)
        when = std::to_string(minutes / (24 * 60)) + "일 뒤";
    else if (minutes % 60 == 0)
        when = std::to_string(minutes / 60) + "시간 뒤";
    else
        when = std::to_string(minutes) + "분 뒤";
    return "같은 상태가 이어지면 다음 알림: " + when;
}

} // namespace korvane

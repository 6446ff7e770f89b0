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

Json load_state(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return Json::object();
    try {
        return load_json_file(path);
    } catch (const std::exception& error) {
        log_warning("상태 파일을 읽지 못했습니다. 새로 시작합니다. path={}, error={}", utf8_text(path), error.what());
        return Json::object();
    }
}

void reset_state(const std::filesystem::path& path) { save_json_file(path, Json::object(), true); }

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
            issue_lines.push_back(std::string(severity_word(issue.severity)) +
                                  "::" + (ignore_readings ? kind_of(issue.message) : issue.message));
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

bool should_send_alert(const Json& state, const std::string& current_fingerprint, std::int64_t resend_after_minutes,
                       LocalTime now) {
    const Json& stored = json_at(state, {"fingerprint"});
    if ((stored.is_null() ? std::string() : display_text(stored)) != current_fingerprint)
        return true;
    const Json& raw_sent = json_at(state, {"sent_at"});
    const std::string sent_text = raw_sent.is_null() ? std::string() : trim(display_text(raw_sent));
    if (sent_text.empty())
        return true;
    const auto sent_at = parse_iso_local(sent_text);
    if (!sent_at || resend_after_minutes < 0)
        return true;
    const std::int64_t elapsed = (now - *sent_at).count();
    if (resend_after_minutes > std::numeric_limits<std::int64_t>::max() / 60)
        return false;
    return elapsed >= resend_after_minutes * 60;
}

std::int64_t reminder_interval_minutes(const DedupeSettings& dedupe, const Json& state) {
    const std::int64_t base = dedupe.resend_after_minutes;
    if (!dedupe.tapering || base <= 0)
        return base;
    const std::int64_t reminders = std::clamp<std::int64_t>(to_int(json_at(state, {"reminders"})).value_or(0), 0, 62);
    std::int64_t minutes = base;
    for (std::int64_t i = 0; i < reminders && minutes < kMaxReminderMinutes; ++i)
        minutes *= 2;
    return std::min(minutes, std::max(base, kMaxReminderMinutes));
}

void save_alert_state(const std::filesystem::path& path, const std::string& fingerprint, Severity severity, LocalTime now,
                      std::int64_t reminders) {
    Json state{{"fingerprint", fingerprint}, {"sent_at", format_iso_local(now)}, {"severity", severity_word(severity)}};
    if (reminders > 0)
        state["reminders"] = reminders;
    save_json_file(path, state, true);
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

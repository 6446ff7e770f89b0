#pragma once

#include "engine/base/json.h"
#include "engine/base/local_time.h"
#include "engine/config/settings.h"
#include "engine/drive/device_result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvane {

/// `dedupe.state_file` resolved against the configuration's folder; "korvane_state.json" beside the
/// program when it is not set.
std::filesystem::path get_state_path(const DedupeSettings& dedupe, const std::filesystem::path& base_dir);

/// The stored alert state; {} for a missing file, and {} with a WARNING line for a damaged one.
Json load_state(const std::filesystem::path& path);

/// Writes {}: the next problem is alerted at once.
void reset_state(const std::filesystem::path& path);

/// SHA-256 over the problem drives' identities, readings and issue texts, independent of drive order.
/// `ignore_readings` leaves the readings out: temperature, life and the numbers inside issue texts, so
/// only another drive, severity or kind of finding makes another fingerprint.
std::string make_alert_fingerprint(const std::vector<DeviceResult>& problem_items, bool ignore_readings = false);

/// True when the situation differs from the stored one or the resend interval has passed.
bool should_send_alert(const Json& state, const std::string& current_fingerprint, std::int64_t resend_after_minutes,
                       LocalTime now = local_now());

/// The longest a tapering reminder waits: a week.
inline constexpr std::int64_t kMaxReminderMinutes = 7 * 24 * 60;

/// How long the situation `state` records waits for its next reminder: the resend interval, or when tapering,
/// that interval doubled for each reminder already sent of it (`reminders`), at most kMaxReminderMinutes.
std::int64_t reminder_interval_minutes(const DedupeSettings& dedupe, const Json& state);

/// Records the alert just sent: its fingerprint, when, the overall severity it reported, and how many reminders
/// of that same situation went out before it (0 for a new one).
void save_alert_state(const std::filesystem::path& path, const std::string& fingerprint, Severity severity,
                      LocalTime now = local_now(), std::int64_t reminders = 0);

/// "같은 상태가 이어지면 다음 알림: 12시간 뒤": when the next reminder comes if nothing changes.
std::string next_reminder_note(std::int64_t minutes);

} // namespace korvane

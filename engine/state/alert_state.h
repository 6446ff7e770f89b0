#pragma once

#include "engine/base/json.h"
#include "engine/base/local_time.h"
#include "engine/config/settings.h"
#include "engine/drive/device_result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// `dedupe.state_file` resolved against the configuration's folder; "korvane_state.json" beside the
/// program when it is not set.
std::filesystem::path get_state_path(const DedupeSettings& dedupe, const std::filesystem::path& base_dir);

/// What the alert state file remembers of the last alert sent. Only this file's code spells its members.
struct AlertState {
    std::string fingerprint;          ///< the alerted situation; empty: no alert on record
    std::optional<LocalTime> sent_at; ///< absent or unreadable: the situation is alerted again at once
    std::optional<Severity> severity; ///< the overall severity the alert reported
    std::int64_t reminders = 0;       ///< reminders of this same situation sent after its first alert
    std::int64_t healthy_checks = 0;  ///< healthy checks in a row since the alert
    /// `sent_at` lay in the future (a clock that jumped ahead): it was taken as the moment of reading, and the
    /// state is written back so the interval runs from there.
    bool stamp_was_future = false;

    bool holds_sent_alert() const { return !fingerprint.empty(); }
};

/// The state as stored: each member of the shape it needs, anything else left at its default; a time stamp in
/// the future counts as `now`, and counts saturate.
AlertState read_alert_state(const Json& stored, LocalTime now = local_now());

/// The stored alert state; empty for a missing file, and empty with a WARNING line for a damaged one.
AlertState load_alert_state(const std::filesystem::path& path, LocalTime now = local_now());

/// Writes the state (an empty one as {}: the next problem is alerted at once).
void save_alert_state(const std::filesystem::path& path, const AlertState& state);

/// SHA-256 over the problem drives' identities, readings and issue texts, independent of drive order.
/// `ignore_readings` leaves the readings out: temperature, life and the numbers inside issue texts, so
/// only another drive, severity or kind of finding makes another fingerprint.
std::string make_alert_fingerprint(const std::vector<DeviceResult>& problem_items, bool ignore_readings = false);

/// True when the situation differs from the stored one or the resend interval has passed.
bool should_send_alert(const AlertState& state, const std::string& current_fingerprint, std::int64_t resend_after_minutes,
                       LocalTime now = local_now());

/// The longest a tapering reminder waits: a week.
inline constexpr std::int64_t kMaxReminderMinutes = 7 * 24 * 60;

/// How long a situation waits for its next reminder after `reminders` reminders of it: the resend interval, or
/// when tapering, that interval doubled for each, at most kMaxReminderMinutes.
std::int64_t reminder_interval_minutes(const DedupeSettings& dedupe, std::int64_t reminders);

/// "같은 상태가 이어지면 다음 알림: 12시간 뒤": when the next reminder comes if nothing changes.
std::string next_reminder_note(std::int64_t minutes);

} // namespace korvane

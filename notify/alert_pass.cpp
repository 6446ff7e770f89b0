#include "notify/alert_pass.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "engine/state/alert_state.h"
#include "notify/report.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

namespace korvane {

namespace {} // namespace

FileLock lock_alert_state(Settings& settings, const std::filesystem::path& state_path) {
    auto lock_path = state_path;
    lock_path += ".lock";
    const auto wait = alert_dispatch_bound(make_alert_channels(settings));
    ensure_parent_dir(lock_path);
    auto lock = FileLock::acquire(lock_path, wait);
    if (!lock)
        throw KorvaneError(fmt::format("다른 프로그램이 알림 상태 잠금을 {}초 동안 놓지 않아 이번 알림을 처리하지 못했습니다: {}",
                                       wait.count(), utf8_text(lock_path)));
    return std::move(*lock);
}

namespace {

/// The all-clear's texts: the report of the healthy drives under a line naming the alert that cleared.
void build_recovery_texts(AlertPassResult& pass, const AlertState& state, const std::vector<DeviceResult>& results,
                          const OverallSummary& overall, const std::string& hostname, const std::string& log_path) {
    const std::string note = fmt::format("※ {}에 보낸 {} 알림의 문제가 해결되어 모든 장치가 정상입니다.",
                                         state.sent_at ? format_display_local(*state.sent_at) : "-",
                                         state.severity ? severity_upper(*state.severity) : "-");
    pass.recovery = true;
    pass.subject = build_email_subject(overall, hostname, MessageKind::Recovery);
    pass.body = build_email_body(results, overall, hostname, log_path, note);
}

} // namespace

std::string_view alert_action_name(AlertAction action) {
    switch (action) {
    case AlertAction::Cleared: return "cleared";
    case AlertAction::DryRun: return "dry_run";
    case AlertAction::HeldBack: return "held_back";
    case AlertAction::Sent: return "sent";
    case AlertAction::Recovered: return "recovered";
    case AlertAction::RecoveryPending: return "recovery_pending";
    }
    return "unknown";
}

AlertPassResult run_alert_pass(Settings& settings, const std::filesystem::path& base_dir,
                               const std::vector<DeviceResult>& results, const OverallSummary& overall,
                               const std::string& hostname, const std::string& log_path, bool dry_run,
                               const DesktopChannel& desktop) {
    AlertPassResult pass;
    pass.state_path = get_state_path(settings.dedupe, base_dir);
    std::vector<DeviceResult> problems;
    bool muted_problems = false; // a drive waiting for its replacement: not alerted, and no all-clear either
    for (const DeviceResult& item : results) {
        if (item.severity != Severity::Ok && item.muted)
            muted_problems = true;
        else if (item.severity != Severity::Ok)
            problems.push_back(item);
    }
    if (problems.empty()) {
        if (dry_run) {
            // Shown, not sent, nothing written: the next real check still decides.
            pass.action = AlertAction::DryRun;
            if (const AlertState state = load_alert_state(pass.state_path);
                settings.dedupe.notify_recovery && !muted_problems && state.holds_sent_alert())
                build_recovery_texts(pass, state, results, overall, hostname, log_path);
            return pass;
        }
        if (settings.dedupe.notify_recovery && !muted_problems) {
            if (AlertState state = load_alert_state(pass.state_path); state.holds_sent_alert()) {
                // A reading that hovers at a threshold would send alert, all-clear, alert, ...: the
                // all-clear waits for a second healthy check in a row.
                if (state.healthy_checks < 1) {
                    ++state.healthy_checks;
                    save_alert_state(pass.state_path, state);
                    pass.action = AlertAction::RecoveryPending;
                    return pass;
                }
                build_recovery_texts(pass, state, results, overall, hostname, log_path);
                // A state that cannot be emptied would send the all-clear on every run: prove it writable first.
                save_alert_state(pass.state_path, state);
                // When every channel fails this throws and the state stays for the next check to retry.
                pass.outcome = send_over_channels(make_alert_channels(settings, desktop),
                                                  {MessageKind::Recovery, pass.subject, pass.body, results, overall, hostname});
                save_alert_state(pass.state_path, {});
                pass.action = AlertAction::Recovered;
                return pass;
            }
        }
        save_alert_state(pass.state_path, {});
        pass.action = AlertAction::Cleared;
        return pass;
    }

    const std::string fingerprint = make_alert_fingerprint(problems, settings.dedupe.ignore_reading_changes);
    AlertState state = load_alert_state(pass.state_path);
    // A reminder of the same situation counts; any change starts the count, and the tapering, afresh.
    const bool same = state.fingerprint == fingerprint;
    const std::int64_t interval = reminder_interval_minutes(settings.dedupe, same ? state.reminders : 0);
    if (dry_run) {
        pass.action = AlertAction::DryRun;
        pass.subject = build_email_subject(overall, hostname);
        pass.body = build_email_body(results, overall, hostname, log_path,
                                     next_reminder_note(reminder_interval_minutes(settings.dedupe, 0)));
        // Shown whatever a real check would do, with the reason when it would send nothing now.
        if (!should_send_alert(state, fingerprint, interval)) {
            const std::string next = interval > 100LL * 366 * 24 * 60 // beyond any clock: no reminder
                                         ? std::string("없습니다")
                                         : format_display_local(*state.sent_at + std::chrono::minutes(interval)) + " 이후입니다";
            pass.held_back_reason = fmt::format("같은 문제의 알림을 {}에 이미 보냈습니다. 다음 재알림은 {}.",
                                                format_display_local(*state.sent_at), next);
        }
        return pass;
    }
    if (!should_send_alert(state, fingerprint, interval)) {
        // The problem is back before the all-clear went out: healthy checks count from zero again.
        if (state.healthy_checks > 0 || state.stamp_was_future) {
            state.healthy_checks = 0;
            save_alert_state(pass.state_path, state);
        }
        pass.action = AlertAction::HeldBack;
        return pass;
    }
    const std::int64_t reminders = same ? state.reminders + 1 : 0;
    pass.subject = build_email_subject(overall, hostname);
    pass.body = build_email_body(results, overall, hostname, log_path,
                                 next_reminder_note(reminder_interval_minutes(settings.dedupe, reminders)));
    // A state that cannot be recorded would resend on every run: prove it writable before anything goes out.
    save_alert_state(pass.state_path, state);
    pass.outcome = send_over_channels(make_alert_channels(settings, desktop),
                                      {MessageKind::Alert, pass.subject, pass.body, results, overall, hostname});
    save_alert_state(pass.state_path, {fingerprint, local_now(), overall.severity, reminders});
    pass.action = AlertAction::Sent;
    return pass;
}

void log_alert_outcome(const AlertPassResult& pass) {
    const auto or_dash = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    switch (pass.action) {
    case AlertAction::Cleared: log_info("문제 없음. 상태 파일 초기화 완료: {}", utf8_text(pass.state_path)); break;
    case AlertAction::DryRun: log_info("DRY-RUN 모드이므로 실제 메일은 발송하지 않습니다."); break;
    case AlertAction::Recovered:
        log_info("이전 알림의 문제가 해결되어 정상 복구 알림을 보냈습니다: sent={} errors={}. 상태 파일 초기화 완료: {}",
                 or_dash(join(pass.outcome.sent, ",")), or_dash(join(pass.outcome.errors, " | ")), utf8_text(pass.state_path));
        break;
    case AlertAction::HeldBack: log_info("동일한 알림 상태이므로 재발송 보류"); break;
    case AlertAction::RecoveryPending:
        log_info("모든 장치가 정상입니다. 다음 점검에서도 정상이면 정상 복구 알림을 보냅니다.");
        break;
    case AlertAction::Sent:
        log_warning("문제 감지 알림 발송 완료: sent={} errors={}", or_dash(join(pass.outcome.sent, ",")),
                    or_dash(join(pass.outcome.errors, " | ")));
        break;
    }
}

} // namespace korvane

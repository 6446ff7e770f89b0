#pragma once

#include "engine/config/settings.h"
#include "engine/drive/device_result.h"
#include "engine/platform/platform.h"
#include "notify/channels.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class AlertAction {
    Cleared,         ///< no problem drive: the alert state was emptied
    DryRun,          ///< problems found, texts built, nothing decided or sent
    HeldBack,        ///< the same situation was alerted within the resend interval
    Sent,            ///< dispatched over at least one channel and recorded
    Recovered,       ///< no problem drive after a sent alert: the all-clear went out and the state was emptied
    RecoveryPending, ///< the first healthy check after a sent alert: the all-clear waits for the next one
};

/// The action's name in `--format json` reports ("cleared", "dry_run", …).
std::string_view alert_action_name(AlertAction action);

struct AlertPassResult {
    AlertAction action = AlertAction::Cleared;
    std::filesystem::path state_path;
    std::string subject; ///< built for DryRun, Sent and Recovered
    std::string body;
    bool recovery = false;       ///< the texts are the all-clear
    NotificationOutcome outcome; ///< for Sent
    /// A dry run's texts that a real check would not send now: why ("같은 문제의 알림을 … 이미 보냈습니다 …").
    std::string held_back_reason;
};

/// The window's monitoring and a scheduled check may meet: each reads, decides, sends and records the alert and the
/// status report under this lock, waited for as long as the other's sending may take. A run that cannot take it has
/// decided nothing, and says so as a failure (it throws): the alert it may owe is neither sent nor held back.
FileLock lock_alert_state(Settings& settings, const std::filesystem::path& state_path);

/// The alert pass shared by the command line and the window's monitoring; but for a dry run, the caller holds the
/// alert state's lock (lock_alert_state). When no drive has a problem
/// and the state holds a sent alert, the all-clear goes out over every configured channel before the state
/// is emptied, on the second healthy check in a row (unless `dedupe.notify_recovery` is off); otherwise
/// the state is emptied. When drives have problems it alerts unless the same situation was alerted within
/// the resend interval, and records the alert only once the dispatch has returned. A dry run builds the
/// texts and changes no file. Failures (no channel sent, state not writable, the state's lock held by
/// another program) propagate, and the state stays as it was. `desktop`, the window's own channel, is
/// tried after the others and counts like them.
AlertPassResult run_alert_pass(Settings& settings, const std::filesystem::path& base_dir,
                               const std::vector<DeviceResult>& results, const OverallSummary& overall,
                               const std::string& hostname, const std::string& log_path, bool dry_run,
                               const DesktopChannel& desktop = {});

/// Writes what the alert pass did to the log.
void log_alert_outcome(const AlertPassResult& pass);

} // namespace korvane

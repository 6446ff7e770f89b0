#pragma once

#include "engine/config/settings.h"
#include "notify/alert_pass.h"
#include "notify/channel.h"
#include "pipeline/drive_check.h"
#include "pipeline/status_report.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// What a run does once the drives are read and judged.
enum class RunAction {
    Read,         ///< nothing more: the window's check, and korvane-check's report, accepted counts and test mail
    Alert,        ///< the scheduled check and the window's monitoring: alert, self-tests, status report, heartbeat
    StatusReport, ///< korvane-check --status-report: the status report now, and nothing else
};

struct RunRequest {
    RunAction action = RunAction::Alert;
    bool dry_run = false; ///< builds what would be sent; sends nothing and changes no file
    /// The window's monitoring with no channel set up reads and judges (the window shows the drives) and alerts no
    /// one; for the scheduled check no channel is a failure, as nobody else would hear of a failing drive.
    bool check_only_without_channels = false;
    DesktopChannel desktop{};
    std::string log_path{}; ///< the log file, which the alert's texts name
};

/// Where a run says what it does while it does it.
struct RunSinks {
    Progress progress{}; ///< each step, as the window shows it
    /// The drives as judged, before anything is sent (korvane-check's metrics file): a failed send never leaves a
    /// dashboard without the check's readings.
    std::function<void(const DriveCheck&)> judged{};
};

/// What one run did.
struct RunOutcome {
    DriveCheck check;
    std::string host;
    std::string log_path;
    /// Why the run failed, in the user's words: the scan or a send failed, every drive was refused, or not one
    /// drive could be read. Nothing checked must not pass for a healthy run.
    std::optional<std::string> failure;
    /// The failure is that not one drive listed could be read: the drives are there to show with their reasons.
    bool nothing_readable = false;
    std::optional<AlertPassResult> alert;      ///< the alert pass, when it ran and ended
    bool checked_only = false;                 ///< no channel: the drives were read and nobody was told
    std::vector<std::string> self_tests;       ///< what starting the due self-tests said
    bool self_tests_ran = false;               ///< they were due to be looked at (the setting is on, not a dry run)
    std::optional<StatusReport> status_report; ///< built (and for a real run sent) at this check
    std::string status_report_error;           ///< it was due and did not go; it stays due
    std::string heartbeat;                     ///< what the heartbeat was told, as logged; empty without one

    /// 2 for a failed run, 1 for an alerting run that found a problem drive, else 0.
    int exit_code(RunAction action) const;
};

/// The one check sequence of both front ends: read and judge every drive, then for an alerting run the alert
/// pass over every configured channel, the due self-tests (also after a failed pass), the status report when
/// due, and the heartbeat's word on how the run went. Every step is logged; failures end up in
/// `RunOutcome::failure`, never thrown.
RunOutcome run_check(Settings& settings, const StatePaths& paths, const RunRequest& request, const RunSinks& sinks = {});

} // namespace korvane

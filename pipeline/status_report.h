#pragma once

#include "engine/base/local_time.h"
#include "engine/config/settings.h"
#include "notify/channel.h"
#include "pipeline/drive_check.h"

#include <optional>
#include <string>

namespace korvane {

/// Whether a status report is due at `now`: at `hour` on the day `every_days` after `last` (the last report,
/// or the start of the period), or at any check after that moment when the PC was off then.
bool status_report_due(LocalTime last, std::int64_t every_days, std::int64_t hour, LocalTime now);

/// What the status report did at this check.
struct StatusReport {
    bool sent = false; ///< it went out (or, for a dry run, would have)
    std::string subject;
    std::string body;
    NotificationOutcome outcome;
};

/// Counts this check in `paths.status_report` and, when a report is due (or `now_asked`, korvane-check's
/// --status-report), sends every drive's verdict and what changed since the last report over every configured channel
/// (`desktop` too when given). The period starts at the first check after the setting was made: no report then.
/// Never twice for one period; a dry run builds the report and writes and sends nothing. Nothing without the
/// setting, unless asked. A failed send throws, and the report stays due for the next check.
StatusReport run_status_report(Settings& settings, const StatePaths& paths, const DriveCheck& check, const std::string& host,
                               bool dry_run, bool now_asked = false, const DesktopChannel& desktop = {},
                               LocalTime now = local_now());

} // namespace korvane

#pragma once

#include "engine/base/json.h"
#include "engine/drive/device_result.h"

#include <string>
#include <utility>
#include <vector>

namespace korvane {

/// One line of a drive's SMART table: an ATA attribute, a field of the NVMe health log, or a SCSI counter.
/// ATA alone has the normalised values and the attribute's kind; every line has its raw value in decimal.
struct SmartRow {
    std::string id;
    std::string name;
    std::string current, worst, threshold;
    std::string raw;
    std::string kind;  ///< "사전 실패" (pre-failure) or "수명" (old age)
    std::string state; ///< the finding it caused, or its accepted count and what grew since
    bool operator==(const SmartRow&) const = default;
};

/// One entry of the drive's self-test log, newest first.
struct SelfTestRow {
    std::string number;
    std::string type;
    std::string result;
    std::string age; ///< "3일 전 (12,790시간)"
    bool failed = false;
    bool operator==(const SelfTestRow&) const = default;
};

/// Everything the SMART view and the text report show of one drive, read from its smartctl report.
struct DriveReport {
    std::vector<std::pair<std::string, std::string>> facts;      ///< model, family, firmware, capacity, …
    std::vector<std::pair<std::string, std::string>> statistics; ///< an ATA drive's own summary of its life
    std::vector<SmartRow> table;
    std::vector<SelfTestRow> self_tests;
    std::string error_log; ///< "0건", or "-" when the drive keeps none
};

/// The serial as reports show it: all but the last four characters masked ("****250H").
std::string mask_serial(std::string_view serial);

/// The report of `result`'s drive from smartctl's `document` (its whole JSON report); `show_serial` leaves the
/// serial whole.
DriveReport build_drive_report(const Json& document, const DeviceResult& result, bool show_serial);

/// The drive as plain text, for a forum post or a support request: identity, verdict and findings, facts, the
/// SMART table, the self-tests and the error log. Ends in one line break.
std::string format_drive_report(const DriveReport& report, const DeviceResult& result);

} // namespace korvane

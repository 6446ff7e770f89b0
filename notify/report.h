#pragma once

#include "engine/device_result.h"
#include "engine/local_time.h"

#include <string>
#include <vector>

namespace korvane {

/// The labelled lines of one drive, without a final line break.
std::string format_device_report(const DeviceResult& item);

std::string build_email_subject(const OverallSummary& overall, const std::string& hostname, bool is_test = false);

/// The report: header, problem drives, healthy drives; ends in exactly one line break.
std::string build_email_body(const std::vector<DeviceResult>& results, const OverallSummary& overall,
                             const std::string& hostname, const std::string& log_path, bool is_test = false,
                             LocalTime now = local_now());

/// A severity word as shown to users: upper case.
std::string severity_upper(const std::string& severity);

/// Writes the overall verdict and one line per drive to the log.
void log_verdicts(const OverallSummary& summary, const std::vector<DeviceResult>& results);

} // namespace korvane

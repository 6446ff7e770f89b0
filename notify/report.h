#pragma once

#include "engine/base/local_time.h"
#include "engine/drive/device_result.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// "절전 중 · 마지막 값 14:05" for a disk left asleep ("응답 없음 또는 절전 · …" for one whose power check answered
/// SLEEP; the month and day too when it was read on another day; the state alone when it never was), "연결 안 됨" for a
/// drive that comes and goes and is unplugged; empty for any other.
std::string absence_text(const DeviceResult& result, LocalTime now = local_now());

/// The labelled lines of one drive, without a final line break.
/// Bytes in decimal units with one decimal: "12.3 TB", or GB under a terabyte.
std::string format_written_bytes(std::int64_t bytes);

/// A forecast in years and months: "약 4년 2개월", "10년 이상" past ten years, "곧 교체 필요" under a month.
std::string format_forecast(std::int64_t days);

std::string format_device_report(const DeviceResult& item);

/// What a message is: an alert on problem drives, a test, the all-clear after an alert, or the periodic status
/// report that says the monitor is alive whatever the drives' state.
enum class MessageKind { Alert, Test, Recovery, Status };

std::string build_email_subject(const OverallSummary& overall, const std::string& hostname,
                                MessageKind kind = MessageKind::Alert);

/// The line under a test mail's header.
inline constexpr std::string_view kTestMailNote = "※ 이 메일은 테스트 발송입니다.";

/// The report: header, `note` (a line, when given), problem drives, healthy drives; ends in exactly one line
/// break.
std::string build_email_body(const std::vector<DeviceResult>& results, const OverallSummary& overall, const std::string& hostname,
                             const std::string& log_path, std::string_view note = {}, LocalTime now = local_now());

/// How the drive was read, for people: "USB (sntasmedia)" through a bridge, else smartctl's type.
std::string connection_text(const DeviceResult& item);

/// A severity word as shown to users: upper case.
std::string severity_upper(Severity severity);

/// Writes the overall verdict and one line per drive to the log.
void log_verdicts(const OverallSummary& summary, const std::vector<DeviceResult>& results);

} // namespace korvane

#pragma once

#include "engine/base/json.h"
#include "engine/base/local_time.h"
#include "engine/base/text.h"
#include "engine/drive/device_result.h"
#include "notify/report.h" // absence_text

#include <optional>
#include <string>
#include <vector>

namespace korvane {

double clamp(double value, double minimum, double maximum);

/// A reading as JSON: the number, or null when there is none.
Json as_json(const std::optional<std::int64_t>& value);

/// A number from numbers, truth values and texts such as "1,234.5 h"; nothing for anything else.
std::optional<double> safe_float(const Json& value);

/// 16 hex characters of SHA-1 over name|serial|model|firmware|protocol, or over "device-{position+1}"
/// when the identity is empty.
std::string device_key(const DeviceResult& result, std::size_t position = 0);

/// At most `maximum` code points, cut with "…" between words where that keeps at least half.
std::string shorten_ui_text(const std::string& text, std::size_t maximum = 32);

/// For the record of a drive that could not be read: the reason in plain words (the full error stays in
/// its issue); nothing for a drive that was read.
std::optional<std::string> failed_read_reason(const DeviceResult& result);

/// The letters of a Windows drive's volumes as the window shows them ("C: D:"); empty elsewhere.
std::string drive_letters_text(const DeviceResult& result);

std::string device_title(const DeviceResult& result, std::size_t position = 0);
std::string device_subtitle(const DeviceResult& result);

/// "#EF4444" for critical, "#F59E0B" for warning, "#12B76A" for anything else.
std::string severity_color(Severity severity);

std::string format_signed_delta(std::optional<double> value, const std::string& suffix = "");
std::string format_temp_text(const DeviceResult& result);
std::string format_life_text(const DeviceResult& result);
std::string format_power_on_hours_short(const Json& value);
std::string format_power_on_hours_long(const Json& value);
std::string format_smart_text(const DeviceResult& result);
/// "12.3 TB" (GB under a terabyte), "--" without a counter.
std::string format_writes_text(const DeviceResult& result);
/// "약 4년 2개월", "--" without a forecast.
std::string format_forecast_text(const DeviceResult& result);
/// Why a drive has no forecast, in words; nothing when it has one.
std::optional<std::string> forecast_missing_reason(const DeviceResult& result);
std::string format_issue_summary(const DeviceResult& result);
std::string build_compact_device_report(const DeviceResult& result);

/// 100 for a healthy drive, never below 5.
int calculate_device_health(const DeviceResult& result);
/// The mean score, 100 for no drive.
/// The mean of the readable drives' health; 100 when there is none (callers show no score then).
int calculate_overall_health(const std::vector<DeviceResult>& results);
/// "Stable", "Watch", "Risk" or "Critical".
std::string health_label(int score);
/// The score whose band words and colours the summary: the mean, but never above what the worst drive
/// allows, so a critical drive never reads "Stable" (any critical: the lowest band; any warning: "Watch" at best).
int summary_band_score(const std::vector<DeviceResult>& results);

/// The health gauge's bar: green from 85, amber from 65, else red.
const char* health_bar_colour(int score);

} // namespace korvane

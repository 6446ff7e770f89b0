#pragma once

#include "engine/drive/device_result.h"
#include "view/palette.h"

#include <string>
#include <utility>
#include <vector>

namespace korvane {

/// What one of the five summary drive tiles shows; colours are THEME keys or "#RRGGBB".
struct SummaryTileState {
    bool empty = true;
    std::string title, status, meta, hours, note;
    std::string hours_short; ///< the hours alone, for a tile too narrow for their caption
    std::string background = palette::kSnowGrey;
    std::string outline = palette::kSilverGrey;
    std::string status_colour = palette::kSlate;
    std::string note_colour = palette::kGreySlate;
    bool operator==(const SummaryTileState&) const = default;
};

inline constexpr std::size_t kSummaryTileCount = 5;

/// The five tiles: critical drives first, then warnings, then the rest, each group in result order; slots
/// without a drive are empty.
std::vector<SummaryTileState> summary_drive_tile_states(const std::vector<DeviceResult>& results);

/// The highest temperature, truncated, with "°C"; "--" without any.
std::string hottest_temperature_text(const std::vector<DeviceResult>& results);

/// The sum of power-on hours with thousands commas and "h"; "--" without any.
std::string total_power_hours_text(const std::vector<DeviceResult>& results);

/// (position, result) pairs whose title, subtitle and issue summary contain `keyword` (trimmed, any case).
std::vector<std::pair<std::size_t, const DeviceResult*>> filtered_results(const std::vector<DeviceResult>& results,
                                                                          const std::string& keyword);

/// Fill colour of a drive card's bar: "temp" warms with the percent, anything else ("life") cools.
std::string metric_fill_color(const std::string& metric, double percent);

/// The temperature as a share of 50 °C, 0–100.
double temperature_percent(const DeviceResult& result);

} // namespace korvane

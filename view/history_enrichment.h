#pragma once

#include "engine/judgement/assessment.h"
#include "view/history.h"

#include <cstdint>
#include <vector>

namespace korvane {

/// Life readings spanning this many days give the forecast's pace instead of the power-on hours.
inline constexpr double kHistoryPaceMinDays = 14;
inline constexpr const char* kForecastByHistory = kForecastByRecentWear;

/// Adds one entry per result at one instant, computes the change against the previous shown results
/// and prunes every drive. Returns copies of the results with `temperature_delta_c`/`life_delta_percent`,
/// and the forecast measured over the history (down to `life_floor_percent`) where it spans two weeks
/// with a change.
std::vector<DeviceResult> enrich_results_with_history(const std::vector<DeviceResult>& raw_results,
                                                      const std::vector<DeviceResult>& latest_results, DeviceHistory& history,
                                                      LocalTime now = local_now(), std::int64_t life_floor_percent = 0);

} // namespace korvane

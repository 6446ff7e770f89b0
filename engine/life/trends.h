#pragma once

#include "engine/config/settings.h"
#include "engine/drive/device_result.h"
#include "engine/life/life_record.h"

#include <optional>
#include <vector>

namespace korvane {

/// How much record each trend needs before it speaks.
inline constexpr int kCounterGrowthDays = 7;
inline constexpr int kWearRecentDays = 30, kWearBeforeDays = 90;
inline constexpr int kTemperatureRecentDays = 14, kTemperatureBeforeDays = 90;
inline constexpr int kTemperatureRecentMinDays = 7, kTemperatureBeforeMinDays = 30;

/// What a drive's life record says of where it is heading.
struct Trends {
    std::vector<Issue> findings;
    /// Life used per day over the last 30 days, when the wear has sped up: the forecast's pace then.
    std::optional<double> recent_wear_per_day;
    /// Power-on hours a day over the record, once it spans a week (at most 24).
    std::optional<double> hours_per_day;
};

/// The trends of one drive from its daily points (LifeRecord::daily, oldest first, the newest being the reading
/// just taken), as of `now`.
Trends find_trends(const std::vector<LifePoint>& daily, LocalTime now, const TrendSettings& settings);

} // namespace korvane

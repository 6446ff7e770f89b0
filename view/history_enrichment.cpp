#include "view/history_enrichment.h"

#include "engine/judgement/assessment.h"
#include "view/presentation.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace korvane {
namespace {

Json optional_number(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(); }

std::optional<double> rounded_difference(const std::optional<std::int64_t>& now, const std::optional<std::int64_t>& before) {
    if (!now || !before)
        return std::nullopt;
    // Halves go to the even tenth.
    return std::nearbyint(static_cast<double>(*now - *before) * 10.0) / 10.0;
}

} // namespace

std::vector<DeviceResult> enrich_results_with_history(const std::vector<DeviceResult>& raw_results,
                                                      const std::vector<DeviceResult>& latest_results, DeviceHistory& history,
                                                      LocalTime now, std::int64_t life_floor_percent) {
    std::map<std::string, const DeviceResult*> previous;
    for (std::size_t i = 0; i < latest_results.size(); ++i)
        previous[device_key(latest_results[i], i)] = &latest_results[i];

    const std::string timestamp = format_iso_local(now);
    const std::string time = format_display_local(now);
    std::vector<DeviceResult> enriched;
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < raw_results.size(); ++i) {
        DeviceResult copy = raw_results[i];
        const std::string key = device_key(copy, i);
        if (auto it = previous.find(key); it != previous.end()) {
            copy.temperature_delta_c = rounded_difference(copy.temperature_c, it->second->temperature_c);
            copy.life_delta_percent = rounded_difference(copy.life_left_percent, it->second->life_left_percent);
        }
        HistoryEntries& entries = history.edit(key);
        // A disk left asleep was not read now: its last values are already in the history, at their own time.
        if (!copy.asleep)
            entries.push_back(*history_entry_from_json({{"timestamp", timestamp},
                                                        {"time", time},
                                                        {"temperature_c", optional_number(copy.temperature_c)},
                                                        {"life_left_percent", optional_number(copy.life_left_percent)},
                                                        {"severity", severity_word(copy.severity)}},
                                                       now));
        entries = prune_history_entries(std::move(entries), now);
        // The pace over the month kept, in calendar days (the hours the PC is off count too), is the
        // user's own: it wins over the pace since the drive was new once it spans two weeks.
        const auto first_life = std::find_if(entries.begin(), entries.end(),
                                             [](const HistoryEntry& entry) { return std::isfinite(entry.life_left_percent); });
        if (copy.life_left_percent && first_life != entries.end()) {
            const double days = std::chrono::duration<double, std::ratio<86400>>(now - first_life->when).count();
            const double used = first_life->life_left_percent - static_cast<double>(*copy.life_left_percent);
            if (days >= kHistoryPaceMinDays && used > 0) {
                copy.forecast_days = forecast_days(*copy.life_left_percent, life_floor_percent, used / days);
                copy.forecast_basis = kForecastByHistory;
            }
        }
        seen.push_back(key);
        enriched.push_back(std::move(copy));
    }

    // Only lists that pruning changes are edited, so a list still being saved is not copied.
    std::vector<std::string> aged;
    for (const auto& drive : history.drives())
        if (std::find(seen.begin(), seen.end(), drive.key) == seen.end() && history_needs_pruning(*drive.entries, now))
            aged.push_back(drive.key);
    for (const auto& key : aged) {
        HistoryEntries& entries = history.edit(key);
        entries = prune_history_entries(std::move(entries), now);
    }
    history.drop_empty();
    return enriched;
}

} // namespace korvane

#include "view/summary.h"

#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "notify/report.h"
#include "view/presentation.h"

#include <algorithm>
#include <cmath>

namespace korvane {
namespace {

// Drops a unit that follows a blank; text without a blank comes back whole, since find then gives
// npos.
std::string up_to_blank(const std::string& text) { return text.substr(0, text.find(' ')); }

SummaryTileState empty_tile(std::size_t slot) {
    return {true, "SSD " + std::to_string(slot + 1), "대기", "-- / --", "사용시간 --", "점검 전", "--"};
}

} // namespace

std::vector<SummaryTileState> summary_drive_tile_states(const std::vector<DeviceResult>& results) {
    std::vector<std::size_t> order(results.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Problem drives first, the gravest first: five tiles must never hide the one drive that matters.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return results[a].severity > results[b].severity; });

    std::vector<SummaryTileState> tiles;
    for (std::size_t slot = 0; slot < kSummaryTileCount; ++slot) {
        if (slot >= order.size()) {
            tiles.push_back(empty_tile(slot));
            continue;
        }
        const std::size_t position = order[slot];
        const DeviceResult& result = results[position];
        const Severity severity = result.severity;
        const auto failed = failed_read_reason(result);
        SummaryTileState tile;
        tile.empty = false;
        // The tile cuts out its middle where it is too long; a Windows drive's letters lead it ("C: Samsung…").
        const std::string letters = drive_letters_text(result);
        tile.title = (letters.empty() ? "" : letters + " ") + device_title(result, position);
        tile.status = failed ? "읽기 실패" : severity == Severity::Ok ? "정상" : severity_upper(severity);
        // Temperature / remaining life; "--" where the drive reports none (never the health score, which
        // would read as life).
        tile.meta = up_to_blank(format_temp_text(result)) + " / " + up_to_blank(format_life_text(result));
        tile.hours_short = format_power_on_hours_short(as_json(result.power_on_hours));
        tile.hours = "사용시간 " + tile.hours_short;
        tile.note = shorten_ui_text(failed ? *failed : format_issue_summary(result), 18);
        tile.background = severity == Severity::Ok        ? palette::kMintWhite
                          : severity == Severity::Warning ? palette::kCreamWhite
                                                          : palette::kRoseWhite;
        tile.outline = tile.status_colour = severity_color(severity);
        tile.note_colour = severity == Severity::Ok ? palette::kSlate : palette::kInk;
        if (const std::string absent = absence_text(result); !absent.empty()) {
            tile.status = !result.asleep ? absent : result.power_state == PowerState::SleepOrSilent ? "응답 없음" : "절전 중";
            tile.note = shorten_ui_text(absent, 18);
        }
        if (!result.readable()) {
            tile.status = "읽을 수 없음";
            tile.note = shorten_ui_text(*result.unreadable_reason, 18);
            tile.background = palette::kSnowGrey;
            tile.outline = tile.status_colour = palette::kGreySlate;
        }
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

std::string hottest_temperature_text(const std::vector<DeviceResult>& results) {
    std::optional<double> hottest;
    for (const auto& result : results)
        if (const auto temp = safe_float(as_json(result.temperature_c)))
            hottest = std::max(hottest.value_or(*temp), *temp);
    return hottest ? std::to_string(static_cast<long long>(std::trunc(*hottest))) + "°C" : "--";
}

std::string total_power_hours_text(const std::vector<DeviceResult>& results) {
    // Stays unset until a drive reports hours, which keeps a real sum of zero ("0h") apart from no
    // data ("--").
    std::optional<double> total;
    for (const auto& result : results)
        if (const auto hours = safe_float(as_json(result.power_on_hours)))
            total = total.value_or(0) + *hours;
    return total ? with_thousands(static_cast<long long>(std::nearbyint(*total))) + "h" : "--";
}

std::vector<std::pair<std::size_t, const DeviceResult*>> filtered_results(const std::vector<DeviceResult>& results,
                                                                          const std::string& keyword) {
    const std::string wanted = ascii_lower(trim(keyword));
    std::vector<std::pair<std::size_t, const DeviceResult*>> kept;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const DeviceResult& result = results[i];
        if (wanted.empty() ||
            ascii_lower(device_title(result, i) + " " + device_subtitle(result) + " " + format_issue_summary(result))
                    .find(wanted) != std::string::npos)
            kept.emplace_back(i, &result);
    }
    return kept;
}

std::string metric_fill_color(const std::string& metric, double percent) {
    percent = clamp(percent, 0, 100);
    if (metric == "temp")
        return percent >= 90 ? palette::kPaleRed : percent >= 75 ? palette::kPaleOrange : palette::kPaleSky;
    return percent >= 70 ? palette::kPaleGreen : percent >= 40 ? palette::kPaleYellow : palette::kPaleRed;
}

double temperature_percent(const DeviceResult& result) {
    const auto temp = safe_float(as_json(result.temperature_c));
    // 60 °C would be 120 and is capped at 100.
    return temp ? clamp(*temp / 50.0 * 100.0, 0, 100) : 0.0;
}

} // namespace korvane

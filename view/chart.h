#pragma once

#include "engine/base/local_time.h"
#include "view/history.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// Everything the temperature chart draws, in canvas pixels; the widget only paints it.
struct TemperatureChart {
    int width = 320, height = 190;
    std::string title;   ///< header, left
    std::string period;  ///< header, right
    std::string current; ///< "현재 45°C", empty without points
    std::string change;  ///< "변화 +2° · 2026-12-15 09:00", empty without points
    int left = 44, top = 48, right = 0, bottom = 0;
    struct Tick {
        double position; ///< x of a date line, y of a temperature line
        std::string label;
    };
    std::vector<Tick> date_lines;
    std::vector<Tick> temperature_lines;
    struct Point {
        double x, y;
    };
    std::vector<Point> points; ///< the line, oldest first; the last one is the newest reading
    bool show_dots = false;    ///< a dot on every point, when they are few enough to stand apart
    std::string last_label;    ///< above the last point
    bool no_history = true;
};

/// For more points than pixel columns: per column the lowest and the highest point, in the order they came,
/// so no spike is lost; the last point is always kept. `points` are ordered by x.
std::vector<TemperatureChart::Point> reduce_to_pixel_columns(const std::vector<TemperatureChart::Point>& points);

/// MM-DD and YYYY-MM-DD HH:MM.
std::string format_history_date_label(LocalTime moment);
std::string format_history_datetime_label(LocalTime moment);

/// The chart of one drive's last 30 days. `title` is the drive's title (empty: no drive selected);
/// `current_temperature` stands in as the only point when the history has none.
TemperatureChart compute_temperature_chart(const std::string& title, const HistoryEntries& history,
                                           std::optional<double> current_temperature, LocalTime now, int width, int height);

} // namespace korvane

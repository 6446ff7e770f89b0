#pragma once

#include "engine/base/local_time.h"
#include "view/history.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// Everything the chart of a drive's readings draws, in canvas pixels; the widget only paints it.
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
    std::vector<Tick> temperature_lines; ///< the value's lines, whatever it is
    struct Point {
        double x, y;
    };
    std::vector<Point> points; ///< the line, oldest first; the last one is the newest reading
    bool show_dots = false;    ///< a dot on every point, when they are few enough to stand apart
    std::string last_label;    ///< above the last point
    bool no_history = true;
    std::string empty_text = "선택한 SSD의 온도 이력이 없습니다."; ///< said in place of the line while there is none
};

/// For more points than pixel columns: per column the lowest and the highest point, in the order they came,
/// so no spike is lost; the last point is always kept. `points` are ordered by x.
std::vector<TemperatureChart::Point> reduce_to_pixel_columns(const std::vector<TemperatureChart::Point>& points);

/// MM-DD and YYYY-MM-DD HH:MM.
std::string format_history_date_label(LocalTime moment);
std::string format_history_datetime_label(LocalTime moment);

/// The spans the chart offers, shortest first.
enum class ChartRange { Day, Week, Month, Year, All };
/// "1일", "1주", "1개월", "1년", "전체": the range's button.
std::string chart_range_word(ChartRange range);
/// Where a range starts; All from `first` (the oldest point), at least a day back.
LocalTime chart_range_start(ChartRange range, LocalTime now, std::optional<LocalTime> first = {});

/// A value the life record keeps, as the chart names and writes it.
struct ChartValue {
    std::string name;  ///< its name in the record: "temperature_c", "Reallocated_Sector_Ct"
    std::string label; ///< "온도", "재할당 섹터", or the record's name
    /// A reading written as the chart writes it: "45°C", "97%", "1.2 TB", "3".
    std::string format(double reading) const;
};
/// The value of that name in the record.
ChartValue chart_value(const std::string& name);
/// The values a drive's readings hold, in the order the chart offers them: temperature, life, writes and reads, the
/// failure counters, then every other by name.
std::vector<ChartValue> chart_values(const std::vector<std::string>& names);

/// The chart of one value of one drive over `range`. `title` is the drive's title (empty: no drive selected); `points`
/// in any order; `current` stands in as the only point when there are none.
TemperatureChart compute_value_chart(const std::string& title, const ChartValue& value, ChartRange range,
                                     std::vector<std::pair<LocalTime, double>> points, std::optional<double> current,
                                     LocalTime now, int width, int height);

/// The chart of one drive's last 30 days of temperatures, from the window's month of history.
TemperatureChart compute_temperature_chart(const std::string& title, const HistoryEntries& history,
                                           std::optional<double> current_temperature, LocalTime now, int width, int height);

} // namespace korvane

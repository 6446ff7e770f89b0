#include "view/chart.h"

#include "view/history.h"
#include "view/presentation.h"

#include <algorithm>
#include <cmath>

namespace korvane {

std::string format_history_date_label(LocalTime moment) { return format_iso_local(moment).substr(5, 5); }

std::string format_history_datetime_label(LocalTime moment) { return format_display_local(moment).substr(0, 16); }

std::vector<TemperatureChart::Point> reduce_to_pixel_columns(const std::vector<TemperatureChart::Point>& points) {
    std::vector<TemperatureChart::Point> reduced;
    for (std::size_t begin = 0; begin < points.size();) {
        const double column = std::floor(points[begin].x);
        std::size_t low = begin, high = begin, end = begin;
        for (; end < points.size() && std::floor(points[end].x) == column; ++end) {
            if (points[end].y < points[low].y)
                low = end;
            if (points[end].y > points[high].y)
                high = end;
        }
        reduced.push_back(points[std::min(low, high)]);
        if (low != high)
            reduced.push_back(points[std::max(low, high)]);
        if (end == points.size() && std::max(low, high) != end - 1)
            reduced.push_back(points.back());
        begin = end;
    }
    return reduced;
}

TemperatureChart compute_temperature_chart(const std::string& title, const HistoryEntries& history,
                                           std::optional<double> current_temperature, LocalTime now, int width, int height) {
    TemperatureChart chart;
    chart.width = std::max(320, width);
    chart.height = std::max(190, height);
    const LocalTime start = now - std::chrono::days(30);
    const double span = std::max<double>(1, static_cast<double>((now - start).count()));
    chart.title = shorten_ui_text((title.empty() ? "선택 장치 없음" : title) + " 최근 1개월", 34);
    chart.period = "기간 " + format_history_date_label(start) + " ~ " + format_history_date_label(now);

    std::vector<std::pair<LocalTime, double>> points;
    for (const HistoryEntry& entry : history) {
        // Older history files stored a drive's unmeasured 0 °C; it is no reading.
        if (std::isnan(entry.temperature_c) || entry.temperature_c == 0 || entry.when < start)
            continue;
        points.emplace_back(std::min(entry.when, now), entry.temperature_c);
    }
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!title.empty() && points.empty() && current_temperature)
        points.emplace_back(now, *current_temperature);

    chart.right = chart.width - 18;
    chart.bottom = chart.height - 34;
    const double plot_height = std::max(40, chart.bottom - chart.top);
    const double plot_width = std::max(60, chart.right - chart.left);
    const auto x_of = [&](LocalTime moment) {
        return chart.left + plot_width * clamp(static_cast<double>((moment - start).count()) / span, 0, 1);
    };
    for (int days : {0, 7, 14, 21, 30}) {
        const LocalTime day = start + std::chrono::days(days);
        chart.date_lines.push_back({x_of(day), format_history_date_label(day)});
    }
    if (points.empty())
        return chart;

    chart.no_history = false;
    const double latest = points.back().second;
    const double previous = points.size() > 1 ? points[points.size() - 2].second : latest;
    std::string change = format_signed_delta(std::nearbyint((latest - previous) * 10) / 10, "°");
    chart.current = "현재 " + std::to_string(static_cast<long long>(std::nearbyint(latest))) + "°C";
    chart.change =
        "변화 " + (change.empty() ? std::string("0°") : change) + " · " + format_history_datetime_label(points.back().first);

    auto [low_it, high_it] =
        std::minmax_element(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    double low = low_it->second, high = high_it->second;
    if (low == high) {
        low -= 2;
        high += 2;
    } else {
        const double margin = std::max(1.0, (high - low) * 0.15);
        low -= margin;
        high += margin;
    }
    for (int step = 0; step <= 4; ++step) {
        const double value = high - (high - low) * step / 4;
        chart.temperature_lines.push_back(
            {chart.top + plot_height * step / 4, std::to_string(static_cast<long long>(std::nearbyint(value)))});
    }
    for (const auto& [moment, temperature] : points)
        chart.points.push_back({x_of(moment), chart.bottom - plot_height * (temperature - low) / (high - low)});
    // A month every 5 minutes is thousands of readings on a few hundred pixels: dots would merge into a band.
    chart.show_dots = static_cast<double>(chart.points.size()) * 6 <= plot_width;
    if (static_cast<double>(chart.points.size()) > plot_width)
        chart.points = reduce_to_pixel_columns(chart.points);
    chart.last_label = std::to_string(static_cast<long long>(std::nearbyint(latest))) + "°C";
    return chart;
}

} // namespace korvane

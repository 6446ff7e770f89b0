#include "view/chart.h"

#include "notify/report.h"
#include "view/history.h"
#include "view/presentation.h"

#include <fmt/format.h>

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

namespace {

enum class Unit { Celsius, Percent, Bytes, Hours, Count };

struct KnownValue {
    const char* name;
    const char* label;
    Unit unit;
};
// In the order the chart offers them.
constexpr KnownValue kKnownValues[] = {
    {"temperature_c", "온도", Unit::Celsius},
    {"life_left_percent", "수명 잔여", Unit::Percent},
    {"host_writes_bytes", "쓰기량", Unit::Bytes},
    {"host_reads_bytes", "읽기량", Unit::Bytes},
    {"percentage_used", "사용률", Unit::Percent},
    {"power_on_hours", "사용 시간", Unit::Hours},
    {"Reallocated_Sector_Ct", "재할당 섹터", Unit::Count},
    {"Current_Pending_Sector", "보류 섹터", Unit::Count},
    {"Offline_Uncorrectable", "오프라인 수정 불가 섹터", Unit::Count},
    {"Reported_Uncorrect", "수정 불가 오류", Unit::Count},
    {"media_errors", "미디어 오류", Unit::Count},
    {"num_err_log_entries", "오류 로그 항목", Unit::Count},
    {"ata_error_log_count", "오류 로그 항목", Unit::Count},
    {"available_spare", "예비 공간", Unit::Percent},
};

Unit unit_of(const std::string& name) {
    for (const KnownValue& known : kKnownValues)
        if (name == known.name)
            return known.unit;
    return Unit::Count;
}

std::string whole(double value) { return std::to_string(static_cast<long long>(std::nearbyint(value))); }

// Large counts on an axis: three figures and a letter.
std::string compact(double value) {
    const double size = std::fabs(value);
    if (size >= 1e12)
        return fmt::format("{:.3g}T", value / 1e12);
    if (size >= 1e9)
        return fmt::format("{:.3g}G", value / 1e9);
    if (size >= 1e6)
        return fmt::format("{:.3g}M", value / 1e6);
    if (size >= 1e5)
        return fmt::format("{:.3g}k", value / 1e3);
    return whole(value);
}

std::string axis_label(Unit unit, double value) { return unit == Unit::Bytes ? compact(value) + "B" : compact(value); }

std::string delta_text(Unit unit, double delta) {
    switch (unit) {
    case Unit::Celsius: {
        const std::string change = format_signed_delta(std::nearbyint(delta * 10) / 10, "°");
        return change.empty() ? "0°" : change;
    }
    case Unit::Bytes: return (delta < 0 ? "-" : "+") + format_written_bytes(static_cast<std::int64_t>(std::fabs(delta)));
    case Unit::Percent: return fmt::format("{:+}%", static_cast<long long>(std::nearbyint(delta)));
    case Unit::Hours: return fmt::format("{:+}시간", static_cast<long long>(std::nearbyint(delta)));
    case Unit::Count: return fmt::format("{:+}", static_cast<long long>(std::nearbyint(delta)));
    }
    return {};
}

std::string range_title(ChartRange range) {
    switch (range) {
    case ChartRange::Day: return "최근 1일";
    case ChartRange::Week: return "최근 1주";
    case ChartRange::Month: return "최근 1개월";
    case ChartRange::Year: return "최근 1년";
    case ChartRange::All: return "전체 기록";
    }
    return {};
}

std::string date_label(ChartRange range, LocalTime moment) {
    switch (range) {
    case ChartRange::Day: return format_display_local(moment).substr(11, 5);
    case ChartRange::Week:
    case ChartRange::Month: return format_history_date_label(moment);
    case ChartRange::Year:
    case ChartRange::All: return format_iso_local(moment).substr(0, 7);
    }
    return {};
}

} // namespace

std::string chart_range_word(ChartRange range) {
    switch (range) {
    case ChartRange::Day: return "1일";
    case ChartRange::Week: return "1주";
    case ChartRange::Month: return "1개월";
    case ChartRange::Year: return "1년";
    case ChartRange::All: return "전체";
    }
    return {};
}

LocalTime chart_range_start(ChartRange range, LocalTime now, std::optional<LocalTime> first) {
    using std::chrono::days;
    switch (range) {
    case ChartRange::Day: return now - days(1);
    case ChartRange::Week: return now - days(7);
    case ChartRange::Month: return now - days(30);
    case ChartRange::Year: return now - days(365);
    case ChartRange::All: return std::min(first.value_or(now - days(1)), now - days(1));
    }
    return now;
}

std::string ChartValue::format(double reading) const {
    switch (unit_of(name)) {
    case Unit::Celsius: return whole(reading) + "°C";
    case Unit::Percent: return whole(reading) + "%";
    case Unit::Bytes: return format_written_bytes(static_cast<std::int64_t>(reading));
    case Unit::Hours: return whole(reading) + "시간";
    case Unit::Count: return whole(reading);
    }
    return whole(reading);
}

ChartValue chart_value(const std::string& name) {
    for (const KnownValue& known : kKnownValues)
        if (name == known.name)
            return {known.name, known.label};
    return {name, name};
}

std::vector<ChartValue> chart_values(const std::vector<std::string>& names) {
    std::vector<ChartValue> values;
    for (const KnownValue& known : kKnownValues)
        if (std::find(names.begin(), names.end(), known.name) != names.end())
            values.push_back({known.name, known.label});
    for (const std::string& name : names)
        if (std::none_of(std::begin(kKnownValues), std::end(kKnownValues),
                         [&](const KnownValue& known) { return name == known.name; }))
            values.push_back({name, name});
    return values;
}

TemperatureChart compute_value_chart(const std::string& title, const ChartValue& value, ChartRange range,
                                     std::vector<std::pair<LocalTime, double>> points, std::optional<double> current,
                                     LocalTime now, int width, int height) {
    const Unit unit = unit_of(value.name);
    TemperatureChart chart;
    chart.width = std::max(320, width);
    chart.height = std::max(150, height);
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const LocalTime start = chart_range_start(range, now, points.empty() ? std::nullopt : std::optional(points.front().first));
    const double span = std::max<double>(1, static_cast<double>((now - start).count()));
    chart.title = shorten_ui_text((title.empty() ? "선택 장치 없음" : title) + (unit == Unit::Celsius ? "" : " " + value.label) +
                                      " " + range_title(range),
                                  unit == Unit::Celsius && range == ChartRange::Month ? 34 : 60);
    chart.period = "기간 " + date_label(range == ChartRange::Day ? ChartRange::Month : range, start) + " ~ " +
                   date_label(range == ChartRange::Day ? ChartRange::Month : range, now);
    std::erase_if(points, [&](const auto& point) { return point.first < start; });
    for (auto& point : points)
        point.first = std::min(point.first, now);
    if (!title.empty() && points.empty() && current)
        points.emplace_back(now, *current);

    chart.right = chart.width - 18;
    chart.bottom = chart.height - 34;
    const double plot_height = std::max(40, chart.bottom - chart.top);
    const double plot_width = std::max(60, chart.right - chart.left);
    const auto x_of = [&](LocalTime moment) {
        return chart.left + plot_width * clamp(static_cast<double>((moment - start).count()) / span, 0, 1);
    };
    if (range == ChartRange::Month) {
        for (int days : {0, 7, 14, 21, 30}) {
            const LocalTime day = start + std::chrono::days(days);
            chart.date_lines.push_back({x_of(day), format_history_date_label(day)});
        }
    } else {
        const int lines = range == ChartRange::Week ? 7 : 4;
        for (int line = 0; line <= lines; ++line) {
            const LocalTime moment = start + std::chrono::seconds(static_cast<std::int64_t>(span * line / lines));
            chart.date_lines.push_back({x_of(moment), date_label(range, moment)});
        }
    }
    if (points.empty())
        return chart;

    chart.no_history = false;
    const double latest = points.back().second;
    const double previous = points.size() > 1 ? points[points.size() - 2].second : latest;
    chart.current = "현재 " + value.format(latest);
    chart.change = "변화 " + delta_text(unit, latest - previous) + " · " + format_history_datetime_label(points.back().first);

    auto [low_it, high_it] =
        std::minmax_element(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    double low = low_it->second, high = high_it->second;
    const bool never_negative = unit != Unit::Celsius && low >= 0;
    if (low == high) {
        const double pad = unit == Unit::Celsius ? 2 : std::max(1.0, std::fabs(low) * 0.02);
        low -= pad;
        high += pad;
    } else {
        const double margin = std::max(1.0, (high - low) * 0.15);
        low -= margin;
        high += margin;
    }
    if (never_negative)
        low = std::max(0.0, low);
    for (int step = 0; step <= 4; ++step) {
        const double line = high - (high - low) * step / 4;
        chart.temperature_lines.push_back({chart.top + plot_height * step / 4, axis_label(unit, line)});
    }
    for (const auto& [moment, reading] : points)
        chart.points.push_back({x_of(moment), chart.bottom - plot_height * (reading - low) / (high - low)});
    // A month every 5 minutes is thousands of readings on a few hundred pixels: dots would merge into a band.
    chart.show_dots = static_cast<double>(chart.points.size()) * 6 <= plot_width;
    if (static_cast<double>(chart.points.size()) > plot_width)
        chart.points = reduce_to_pixel_columns(chart.points);
    chart.last_label = value.format(latest);
    return chart;
}

TemperatureChart compute_temperature_chart(const std::string& title, const HistoryEntries& history,
                                           std::optional<double> current_temperature, LocalTime now, int width, int height) {
    std::vector<std::pair<LocalTime, double>> points;
    for (const HistoryEntry& entry : history)
        // Older history files stored a drive's unmeasured 0 °C; it is no reading.
        if (!std::isnan(entry.temperature_c) && entry.temperature_c != 0)
            points.emplace_back(entry.when, entry.temperature_c);
    return compute_value_chart(title, chart_value("temperature_c"), ChartRange::Month, std::move(points), current_temperature,
                               now, width, height);
}

} // namespace korvane

/*
 * Checks the temperature chart as plain data, without drawing it: readings, a fixed clock and a
 * size go into compute_temperature_chart, and the labels, points and edges that come back are
 * compared. The first two tests cover filtering, axis labels and thin input. The last one tests
 * the thinning to pixel columns by itself, then through a whole month of readings.
 */
#include "view/chart.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

const LocalTime kNow = *parse_iso_local("2026-12-15T09:00:00");

HistoryEntry reading(LocalTime at, float temperature) { return {.when = at, .temperature_c = temperature}; }

// Stands for an entry that was stored without a temperature.
constexpr float kNull = std::numeric_limits<float>::quiet_NaN();

std::vector<std::string> labels(const std::vector<TemperatureChart::Tick>& ticks) {
    std::vector<std::string> out;
    for (const auto& tick : ticks)
        out.push_back(tick.label);
    return out;
}

TEST(TemperatureChart, AxesPointsAndHeader) {
    using namespace std::chrono_literals;
    const HistoryEntries history = {reading(kNow - 31 * 24h, 90), reading(kNow - 2h, 40), reading(kNow - 1h, kNull),
                                    reading(kNow - 30min, 0), reading(kNow + 5h, 50)};
    const TemperatureChart chart = compute_temperature_chart("Drive", history, 45, kNow, 500, 190);
    EXPECT_EQ(chart.title, "Drive 최근 1개월");
    EXPECT_EQ(chart.period, "기간 11-15 ~ 12-15");
    // Lines fall 7 days apart from the start; the last stands at now, so 12-06 is followed by
    // 12-15, not 12-13.
    EXPECT_EQ(labels(chart.date_lines), (std::vector<std::string>{"11-15", "11-22", "11-29", "12-06", "12-15"}));
    EXPECT_EQ(labels(chart.temperature_lines), (std::vector<std::string>{"52", "48", "45", "42", "38"}));
    ASSERT_EQ(chart.points.size(), 2u) << "no reading older than 30 days, none without a temperature, no stored 0 °C";
    EXPECT_DOUBLE_EQ(chart.points[1].x, chart.right) << "a future reading sits at the right edge";
    // The 45 passed in gives way to the history's newest reading, 50. The change runs from the
    // first kept point: 50 - 40 = +10.
    EXPECT_EQ(chart.current, "현재 50°C");
    EXPECT_EQ(chart.change, "변화 +10° · 2026-12-15 09:00");
    EXPECT_EQ(chart.last_label, "50°C");
    EXPECT_DOUBLE_EQ(chart.temperature_lines.front().position, chart.top);
    EXPECT_DOUBLE_EQ(chart.temperature_lines.back().position, chart.bottom);
}

TEST(TemperatureChart, CurrentReadingAloneAndNothing) {
    const TemperatureChart single = compute_temperature_chart("Drive", {}, 45, kNow, 320, 190);
    ASSERT_EQ(single.points.size(), 1u);
    // A lone reading has no spread, yet the axis still gets a height: 2 degrees either side of 45.
    EXPECT_EQ(labels(single.temperature_lines), (std::vector<std::string>{"47", "46", "45", "44", "43"}));
    EXPECT_EQ(single.change, "변화 0° · 2026-12-15 09:00");

    const TemperatureChart none = compute_temperature_chart("", {}, std::nullopt, kNow, 100, 100);
    EXPECT_TRUE(none.no_history);
    EXPECT_EQ(none.title, "선택 장치 없음 최근 1개월");
    // The requested width of 100 is raised to 320.
    EXPECT_EQ(none.width, 320);
    EXPECT_EQ(none.date_lines.size(), 5u);
}

TEST(TemperatureChart, PixelColumnsKeepSpikesAndTheNewestReading) {
    using Point = TemperatureChart::Point;
    // Exact comparison works because the reduction keeps input points and does not average them.
    const auto ys = [](const std::vector<Point>& points) {
        std::vector<double> out;
        for (const auto& point : points)
            out.push_back(point.y);
        return out;
    };
    struct Case {
        std::vector<Point> points;
        std::vector<double> expected_y;
    };
    const std::vector<Case> cases = {
        // One point per column: unchanged.
        {{{10.0, 5}, {11.0, 6}, {12.0, 7}}, {5, 6, 7}},
        // Four readings in one column: the high spike (small y) and the low one, in the order they came.
        {{{10.1, 50}, {10.3, 2}, {10.5, 51}, {10.7, 90}, {11.2, 40}}, {2, 90, 40}},
        // The newest reading is neither the lowest nor the highest of its column: kept at the end.
        {{{20.0, 30}, {20.2, 10}, {20.4, 80}, {20.6, 35}}, {10, 80, 35}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ys(reduce_to_pixel_columns(c.points)), c.expected_y);

    // A month every 5 minutes with one hot hour: drawn as at most two points a column, and the spike shows.
    using namespace std::chrono_literals;
    HistoryEntries history;
    // 8928 steps of 5 minutes are 31 days, oldest first, so the first day falls outside the 30-day
    // window.
    for (int n = 8928; n > 0; --n)
        history.push_back(reading(kNow - 5min * n, n == 4000 ? 71.0f : static_cast<float>(38 + n % 3)));
    const TemperatureChart chart = compute_temperature_chart("Drive", history, std::nullopt, kNow, 500, 190);
    EXPECT_FALSE(chart.show_dots);
    // The extra one is for the newest reading, which can be a third point in its column, like the
    // 35 above.
    EXPECT_LE(chart.points.size(), 2u * static_cast<std::size_t>(chart.right - chart.left) + 1);
    // 71 °C on a scale of 38 - 4.95 .. 71 + 4.95 (a 15 % margin).
    const double spike_y = chart.top + (chart.bottom - chart.top) * 4.95 / (33 + 2 * 4.95);
    // y grows downwards, so the hottest point has the smallest y.
    EXPECT_NEAR(
        std::min_element(chart.points.begin(), chart.points.end(), [](const Point& a, const Point& b) { return a.y < b.y; })->y,
        spike_y, 1e-9);
    // The last entry has n = 1: 38 + 1 % 3 = 39.
    EXPECT_EQ(chart.last_label, "39°C");
    // 5 of 43200 minutes across less than 500 pixels is under 0.06 pixel.
    EXPECT_NEAR(chart.points.back().x, chart.right, 0.1) << "the newest reading, 5 minutes old, ends the line";
    EXPECT_TRUE(
        compute_temperature_chart("Drive", {reading(kNow - 1h, 40), reading(kNow, 41)}, std::nullopt, kNow, 500, 190).show_dots);
}

} // namespace
} // namespace korvane

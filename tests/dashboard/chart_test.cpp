/*
 * Pins down what compute_temperature_chart returns for a set of stored readings, a current
 * temperature, a fixed time and a size. The helpers build readings and reduce axis ticks to their
 * labels, so the tests compare the text a user would see and check positions only against the
 * plot's edges.
 */
#include "dashboard/chart.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

const LocalTime kNow = *parse_iso_local("2026-12-15T09:00:00");

// Takes the temperature as Json, not as a number, so that a reading can carry null.
Json reading(LocalTime at, const Json& temperature) {
    return Json{{"timestamp", format_iso_local(at)}, {"temperature_c", temperature}};
}

std::vector<std::string> labels(const std::vector<TemperatureChart::Tick>& ticks) {
    std::vector<std::string> out;
    for (const auto& tick : ticks)
        out.push_back(tick.label);
    return out;
}

TEST(TemperatureChart, AxesPointsAndHeader) {
    using namespace std::chrono_literals;
    const Json history = Json::array({reading(kNow - 31 * 24h, 90), reading(kNow - 2h, 40), reading(kNow - 1h, nullptr),
                                      reading(kNow - 30min, 0), reading(kNow + 5h, 50)});
    const TemperatureChart chart = compute_temperature_chart("Drive", history, 45, kNow, 500, 190);
    EXPECT_EQ(chart.title, "Drive 최근 1개월");
    EXPECT_EQ(chart.period, "기간 11-15 ~ 12-15");
    // Four lines stand seven days apart and the last is today: 12-06 is followed by 12-15, not
    // 12-13.
    EXPECT_EQ(labels(chart.date_lines), (std::vector<std::string>{"11-15", "11-22", "11-29", "12-06", "12-15"}));
    // The kept readings, 40 and 50, get 2 degrees of room each way: 38 to 52 in steps of 3.5.
    // Halves go to the even number, so 48.5 shows as 48 and 41.5 as 42.
    EXPECT_EQ(labels(chart.temperature_lines), (std::vector<std::string>{"52", "48", "45", "42", "38"}));
    ASSERT_EQ(chart.points.size(), 2u) << "no reading older than 30 days, none without a temperature, no stored 0 °C";
    EXPECT_DOUBLE_EQ(chart.points[1].x, chart.right) << "a future reading sits at the right edge";
    // The newest stored reading wins over the 45 passed in, and the change is 50 - 40.
    EXPECT_EQ(chart.current, "현재 50°C");
    EXPECT_EQ(chart.change, "변화 +10° · 2026-12-15 09:00");
    EXPECT_EQ(chart.last_label, "50°C");
    EXPECT_DOUBLE_EQ(chart.temperature_lines.front().position, chart.top);
    EXPECT_DOUBLE_EQ(chart.temperature_lines.back().position, chart.bottom);
}

TEST(TemperatureChart, CurrentReadingAloneAndNothing) {
    const TemperatureChart single = compute_temperature_chart("Drive", Json::array(), 45, kNow, 320, 190);
    ASSERT_EQ(single.points.size(), 1u);
    EXPECT_EQ(labels(single.temperature_lines), (std::vector<std::string>{"47", "46", "45", "44", "43"}));
    EXPECT_EQ(single.change, "변화 0° · 2026-12-15 09:00");

    const TemperatureChart none = compute_temperature_chart("", Json::array(), std::nullopt, kNow, 100, 100);
    EXPECT_TRUE(none.no_history);
    EXPECT_EQ(none.title, "선택 장치 없음 최근 1개월");
    EXPECT_EQ(none.width, 320);
    EXPECT_EQ(none.date_lines.size(), 5u);
}

} // namespace
} // namespace korvane

#include "engine/base/error.h"
#include "engine/judgement/assessment.h"
#include "view/summary.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

DeviceResult drive(const std::string& name, const std::string& severity, std::optional<std::int64_t> temp = 40,
                   std::optional<std::int64_t> life = 90) {
    DeviceResult result;
    result.identity.name = name;
    result.identity.model = "Model " + name;
    result.severity = severity_from_word(severity).value_or(Severity::Ok);
    result.temperature_c = temp;
    result.life_left_percent = life;
    return result;
}

std::vector<std::string> titles(const std::vector<SummaryTileState>& tiles) {
    std::vector<std::string> out;
    for (const auto& tile : tiles)
        out.push_back(tile.title);
    return out;
}

TEST(SummaryTiles, EmptySlotsWithoutResults) {
    const auto tiles = summary_drive_tile_states({});
    ASSERT_EQ(tiles.size(), 5u);
    EXPECT_EQ(tiles[4], (SummaryTileState{true, "SSD 5", "대기", "-- / --", "사용시간 --", "점검 전", "--", palette::kSnowGrey,
                                          palette::kSilverGrey, palette::kSlate, palette::kGreySlate}));
    EXPECT_EQ(hottest_temperature_text({}), "--");
    EXPECT_EQ(total_power_hours_text({}), "--");
}

TEST(SummaryTiles, ProblemDrivesFirstTheGravestFirstThenTheRestInResultOrder) {
    std::vector<DeviceResult> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(drive("d" + std::to_string(i), i == 1 || i == 4 ? "warning" : i == 6 ? "critical" : "ok"));
    EXPECT_EQ(titles(summary_drive_tile_states(seven)),
              (std::vector<std::string>{"Model d6", "Model d1", "Model d4", "Model d0", "Model d2"}));

    DeviceResult critical = drive("bad", "critical", 82, std::nullopt);
    critical.issues = {{Severity::Critical, "온도가 임계치 초과입니다. 현재 82°C / 기준 80°C"}};
    const auto tiles = summary_drive_tile_states({drive("a", "ok"), drive("b", "OK"), critical});
    EXPECT_EQ(titles(tiles), (std::vector<std::string>{"Model bad", "Model a", "Model b", "SSD 4", "SSD 5"}));
    EXPECT_EQ(tiles[1].status, "정상");
    EXPECT_EQ(tiles[1].background, "#F0FDF4");
    EXPECT_EQ(tiles[1].note, "정상");
    EXPECT_EQ(tiles[0].status, "CRITICAL");
    EXPECT_EQ(tiles[0].background, "#FEF2F2");
    EXPECT_EQ(tiles[0].status_colour, "#EF4444");
    EXPECT_EQ(tiles[0].note_colour, palette::kInk);
    EXPECT_EQ(tiles[0].meta, "82°C / --") << "no life figure: never the health score, which reads as life";
    EXPECT_EQ(tiles[0].note, "온도가 임계치 초과입니다. 현재…");
    EXPECT_TRUE(tiles[3].empty);

    DeviceResult long_name = drive("x", "ok");
    long_name.identity.model = "Samsung SSD 970 EVO Plus 2TB";
    long_name.temperature_delta_c = 2.0;
    long_name.power_on_hours = 12345;
    const auto one = summary_drive_tile_states({long_name})[0];
    EXPECT_EQ(one.title, "Samsung SSD 970 EVO Plus 2TB") << "whole: the tile cuts out the middle to fit its width";
    EXPECT_EQ(one.meta, "40°C / 90%");
    EXPECT_EQ(one.hours, "사용시간 12,345h");

    // A drive that could not be read is named by its device, with the reason in plain words.
    const DeviceResult failed = build_failed_result(
        ScanDevice{.name = "/dev/sdc"},
        DriveReadError({ReadFailureKind::CannotOpen, 2}, "smartctl이 장치를 읽지 못했습니다. rc=2, cmd=['smartctl', '--json'], "
                                                         "메시지: Permission denied"));
    const auto failed_tile = summary_drive_tile_states({failed})[0];
    EXPECT_EQ(failed_tile.title, "/dev/sdc");
    EXPECT_EQ(failed_tile.status, "읽기 실패");
    EXPECT_EQ(failed_tile.meta, "-- / --");
    EXPECT_EQ(failed_tile.note, "장치를 열 수 없습니다 (관리자…");
    EXPECT_EQ(failed_tile.status_colour, "#EF4444");
}

TEST(SummaryTiles, FiguresFilterAndBars) {
    DeviceResult a = drive("/dev/sda", "ok", 45);
    a.power_on_hours = 20000;
    DeviceResult b = drive("/dev/nvme0", "warning", 44);
    b.identity.protocol = "NVMe";
    b.power_on_hours = 3456;
    b.issues = {{Severity::Warning, "Reallocated Sector Count가 0이 아닙니다."}};
    const std::vector<DeviceResult> results = {a, b};
    EXPECT_EQ(hottest_temperature_text(results), "45°C");
    EXPECT_EQ(total_power_hours_text(results), "23,456h");

    EXPECT_EQ(filtered_results(results, "  ").size(), 2u);
    const auto nvme = filtered_results(results, " NVME ");
    ASSERT_EQ(nvme.size(), 1u);
    EXPECT_EQ(nvme[0].first, 1u);
    EXPECT_EQ(filtered_results(results, "reallocated").size(), 1u);
    EXPECT_TRUE(filtered_results(results, "nothing like this").empty());

    const std::vector<std::tuple<std::string, double, std::string>> bars = {
        {"life", 70, "#BBF7D0"}, {"life", 69.9, "#FEF3C7"}, {"life", 39.9, "#FECACA"}, {"life", 150, "#BBF7D0"},
        {"temp", 75, "#FED7AA"}, {"temp", 90, "#FECACA"},   {"temp", 74.9, "#BAE6FD"}, {"temp", -5, "#BAE6FD"},
    };
    for (const auto& [metric, percent, colour] : bars)
        EXPECT_EQ(metric_fill_color(metric, percent), colour) << metric << " " << percent;
    EXPECT_EQ(temperature_percent(drive("t", "ok", 25)), 50.0);
    EXPECT_EQ(temperature_percent(drive("t", "ok", 60)), 100.0);
    EXPECT_EQ(temperature_percent(drive("t", "ok", std::nullopt)), 0.0);
}

} // namespace
} // namespace korvane

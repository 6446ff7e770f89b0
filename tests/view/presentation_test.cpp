#include "view/palette.h"
#include "view/presentation.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

DeviceResult drive(const std::string& severity, std::optional<std::int64_t> temp, std::optional<std::int64_t> life, Json smart,
                   std::size_t issue_count) {
    DeviceResult result;
    result.severity = severity_from_word(severity).value_or(Severity::Ok);
    result.temperature_c = temp;
    result.life_left_percent = life;
    result.smart_passed = std::move(smart);
    for (std::size_t i = 0; i < issue_count; ++i)
        result.issues.push_back({Severity::Warning, "issue " + std::to_string(i + 1)});
    return result;
}

TEST(Presentation, SafeFloatAndDeltas) {
    const std::vector<std::pair<Json, std::optional<double>>> floats = {
        {nullptr, std::nullopt},
        {true, 1.0},
        {"1,234.5 h", 1234.5},
        {"45 C", 45.0},
        {"-3", -3.0},
        {"n/a", std::nullopt},
        {"1.", 1.0},
        {2.5, 2.5},
    };
    for (const auto& [value, expected] : floats)
        EXPECT_EQ(safe_float(value), expected) << value.dump();

    EXPECT_EQ(format_signed_delta(0.04, "°"), "");
    EXPECT_EQ(format_signed_delta(2.0, "°"), "+2°");
    EXPECT_EQ(format_signed_delta(-1.5, "%"), "-1.5%");
    EXPECT_EQ(format_signed_delta(std::nullopt), "");
    EXPECT_EQ(format_signed_delta(-3.0), "-3");
}

TEST(Presentation, KeysTitlesAndTexts) {
    DeviceResult none;
    // Literal keys: the history files of existing users are keyed by them.
    EXPECT_EQ(device_key(none, 0), "ef9a3303c4593994");
    EXPECT_NE(device_key(none, 0), device_key(none, 1));
    EXPECT_EQ(device_title(none, 2), "SSD 3");
    DeviceResult named;
    named.identity.name = " /dev/sda ";
    EXPECT_EQ(device_key(named, 0), "4ca868cd7e7a5151");
    EXPECT_EQ(device_key(named, 5), device_key(named, 0));
    EXPECT_EQ(device_subtitle(named), "- \xC2\xB7  /dev/sda ");

    const std::vector<std::pair<std::string, std::string>> models = {
        {"Samsung based SSDs / Samsung SSD 860 EVO 500GB", "Samsung SSD 860 EVO 500GB"},
        {"Acme Controller / Acme X1 512GB", "Acme X1 512GB"},
        {"Acme / Generic Controller / X1", "X1"},
        {"Micron 5100 Pro / 52x0 / 5300 SSDs / Micron_5300_MTFDDAK960TDS", "Micron_5300_MTFDDAK960TDS"},
        {"Phison Driven SSDs / KINGSTON SA400M8120G", "KINGSTON SA400M8120G"},
        {" WD Blue SN550 ", "WD Blue SN550"},
        {"Intel 730 and DC S35x0/3610/3700 Series SSDs / INTEL SSDSC2BB016T4", "INTEL SSDSC2BB016T4"},
        {"/dev/sda [SAT]", "/dev/sda [SAT]"},
        {"", ""},
    };
    for (const auto& [model, expected] : models)
        EXPECT_EQ(model_name_of(model), expected) << model;

    EXPECT_EQ(shorten_ui_text("ab cd", 4), "ab…");
    EXPECT_EQ(shorten_ui_text("abcd", 4), "abcd");
    EXPECT_EQ(shorten_ui_text("가나다라마", 3), "가나…");

    DeviceResult nvme;
    nvme.identity.protocol = "NVMe";
    nvme.identity.name = "/dev/nvme0";
    EXPECT_EQ(device_subtitle(nvme), "NVME \xC2\xB7 /dev/nvme0");
    EXPECT_EQ(severity_color(Severity::Critical), "#EF4444");
    EXPECT_EQ(severity_color(Severity::Warning), "#F59E0B");
    EXPECT_EQ(severity_color(Severity::Ok), "#12B76A");

    DeviceResult reading = drive("ok", 0, 98, true, 0);
    EXPECT_EQ(format_temp_text(reading), "0°C");
    reading.temperature_c = 47;
    reading.temperature_delta_c = 2.0;
    reading.life_left_percent = 97;
    reading.life_delta_percent = -1.0;
    EXPECT_EQ(format_temp_text(reading), "47°C (+2°)");
    EXPECT_EQ(format_life_text(reading), "97% (-1%)");
    reading.temperature_delta_c = 0.0;
    EXPECT_EQ(format_temp_text(reading), "47°C");
    EXPECT_EQ(format_life_text(DeviceResult{}), "--");
    EXPECT_EQ(format_smart_text(DeviceResult{}), "-");
    EXPECT_EQ(format_smart_text(drive("ok", {}, {}, false, 0)), "FAIL");
    EXPECT_EQ(format_issue_summary(DeviceResult{}), "정상");
    EXPECT_EQ(format_issue_summary(drive("warning", {}, {}, nullptr, 5)), "issue 1 | issue 2 | issue 3");
}

TEST(Presentation, PowerOnHours) {
    const std::vector<std::tuple<Json, std::string, std::string>> cases = {
        {12345, "12,345h", "12,345시간 (514일)"}, {0, "0h", "0시간"},    {23, "23h", "23시간"}, {24, "24h", "24시간 (1일)"},
        {"1,000", "1,000h", "1,000시간 (41일)"},  {nullptr, "--", "--"}, {2.5, "2h", "2시간"},  {3.5, "4h", "4시간"},
    };
    for (const auto& [value, short_text, long_text] : cases) {
        EXPECT_EQ(format_power_on_hours_short(value), short_text) << value.dump();
        EXPECT_EQ(format_power_on_hours_long(value), long_text) << value.dump();
    }
}

TEST(Presentation, HealthScores) {
    const std::vector<std::pair<DeviceResult, int>> cases = {
        {DeviceResult{}, 100},
        {drive("warning", 72, 25, true, 2), 42},
        {drive("critical", 85, 5, false, 6), 5},
        {drive("ok", 80, 10, nullptr, 0), 60},
        {drive("ok", 50, 50, nullptr, 0), 100},
        {drive("ok", 51, 49, nullptr, 0), 89},
    };
    for (const auto& [result, score] : cases)
        EXPECT_EQ(calculate_device_health(result), score) << result.severity << " " << result.temperature_c.value_or(-1);

    const std::vector<DeviceResult> mixed = {DeviceResult{}, drive("critical", 85, 5, false, 6),
                                             drive("critical", 85, 5, false, 6)};
    EXPECT_EQ(calculate_overall_health(mixed), 36);
    EXPECT_EQ(health_label(36), "Critical");
    EXPECT_EQ(calculate_overall_health({}), 100);
    for (const auto& [score, label] : std::vector<std::pair<int, std::string>>{
             {100, "Stable"}, {85, "Stable"}, {84, "Watch"}, {65, "Watch"}, {64, "Risk"}, {40, "Risk"}, {39, "Critical"}})
        EXPECT_EQ(health_label(score), label) << score;
    // The word follows the worst drive, the figure stays the mean.
    const std::vector<std::tuple<std::vector<DeviceResult>, int, std::string>> summaries = {
        {{DeviceResult{}, DeviceResult{}}, 100, "Stable"},
        {{DeviceResult{}, drive("warning", 30, 90, true, 1)}, 84, "Watch"},
        {{DeviceResult{}, DeviceResult{}, DeviceResult{}, drive("critical", 85, 90, true, 1)}, 39, "Critical"},
        {{drive("warning", 72, 25, true, 2)}, 42, "Risk"}, // already lower than a warning allows
    };
    for (const auto& [drives, band, word] : summaries) {
        EXPECT_EQ(summary_band_score(drives), band) << word;
        EXPECT_EQ(health_label(summary_band_score(drives)), word);
    }
    EXPECT_GE(calculate_overall_health(std::get<0>(summaries[2])), 65) << "the mean itself is unchanged";
    for (const auto& [score, colour] : std::vector<std::pair<int, std::string>>{
             {85, palette::kGreen}, {84, palette::kAmber}, {65, palette::kAmber}, {64, palette::kRed}})
        EXPECT_EQ(health_bar_colour(score), colour) << score;
}

TEST(Presentation, CompactReport) {
    DeviceResult nvme = drive("warning", 47, 97, true, 7);
    nvme.identity = {"/dev/nvme0", "", "nvme", "NVMe", "Samsung based SSDs / 970 EVO", "S1", ""};
    nvme.power_on_hours = 12345;
    nvme.life_source = "NVMe SMART / percentage_used";
    nvme.temperature_op_limit_c = 84;
    nvme.temperature_critical_limit_c = 88;
    nvme.metrics = {
        {"critical_warning", 0}, {"available_spare", 100}, {"available_spare_threshold", std::nullopt}, {"media_errors", 0}};
    nvme.host_writes_bytes = 33'588'269'056'000;
    nvme.host_writes_source = "NVMe Data Units Written";
    nvme.forecast_days = 1520; // 49.9 months: 4 years and 1 month, counted down
    nvme.forecast_basis = "사용시간 기준";
    EXPECT_EQ(build_compact_device_report(nvme),
              "장치명: /dev/nvme0\n모델: Samsung based SSDs / 970 EVO\n시리얼: S1\n펌웨어: -\n프로토콜: NVMe\nSMART: PASS\n현재 "
              "온도: 47°C\n"
              "잔여 수명: 97%\n총 사용시간: 12,345시간 (514일)\n수명 기준: NVMe SMART / percentage_used\n"
              "총 쓰기: 33.6 TB (NVMe Data Units Written)\n예상 수명: 약 4년 1개월 (사용시간 기준)\n"
              "드라이브 온도 한계: 경고 84°C / 임계 88°C\n\n이슈:\n"
              "- issue 1\n- issue 2\n- issue 3\n- issue 4\n\n추가 정보:\n- Available Spare: 100\n- Media Errors: 0");
    DeviceResult sata = drive("ok", 30, std::nullopt, nullptr, 0);
    sata.metrics = {{"reallocated_sector_ct", 0}};
    sata.temperature_critical_limit_c = 60; // a SAS drive's trip point alone
    EXPECT_EQ(build_compact_device_report(sata), "장치명: -\n모델: -\n시리얼: -\n펌웨어: -\n프로토콜: -\nSMART: -\n"
                                                 "현재 온도: 30°C\n잔여 수명: --\n총 사용시간: --\n"
                                                 "총 쓰기: --\n예상 수명: -- (수명 정보 없음)\n"
                                                 "드라이브 온도 한계: 임계 60°C\n\n이슈: 없음");
}

} // namespace
} // namespace korvane

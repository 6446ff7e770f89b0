#include "engine/assessment.h"
#include "engine/json_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

const Json kThresholds = Json::parse(R"({"thresholds": {"warn_temp_c": 70, "crit_temp_c": 80,
    "min_life_left_percent": 15, "max_media_errors": 0, "require_smart_passed": true,
    "check_available_spare": true}})");

Json nvme_doc(const Json& log, const Json& extra = Json::object()) {
    Json doc = {{"device", {{"name", "/dev/nvme0"}, {"protocol", "NVMe"}}},
                {"nvme_smart_health_information_log", log}};
    doc.update(extra);
    return doc;
}

std::vector<std::string> messages(const DeviceResult& result) {
    std::vector<std::string> out;
    for (const auto& issue : result.issues)
        out.push_back(issue.severity + ": " + issue.message);
    return out;
}

TEST(EvaluateDevice, TemperatureLimitsAreAtOrAbove) {
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {80, {"critical: 온도가 임계치 초과입니다. 현재 80°C / 기준 80°C"}},
        {79, {"warning: 온도가 경고치 초과입니다. 현재 79°C / 기준 70°C"}},
        {70, {"warning: 온도가 경고치 초과입니다. 현재 70°C / 기준 70°C"}},
        {69, {}},
    };
    for (const auto& [celsius, expected] : cases) {
        const auto result = evaluate_device(nvme_doc({{"temperature", celsius}}), kThresholds);
        EXPECT_EQ(messages(result), expected) << celsius;
        EXPECT_EQ(result.temperature_c, celsius);
    }
    // Thresholds given as text are read leniently.
    const Json text_limits = Json::parse(R"({"thresholds": {"crit_temp_c": "70°C"}})");
    EXPECT_EQ(evaluate_device(nvme_doc({{"temperature", 71}}), text_limits).severity, "critical");
}

TEST(EvaluateDevice, NvmeHealthLogChecks) {
    struct Case {
        Json log;
        std::vector<std::string> issues;
        std::optional<std::int64_t> life_left;
    };
    const std::vector<Case> cases = {
        {{{"critical_warning", 4}}, {"critical: NVMe Critical Warning 값이 0이 아닙니다. 현재 값: 4"}, std::nullopt},
        {{{"available_spare", 3}, {"available_spare_threshold", 10}},
         {"critical: NVMe Available Spare 부족입니다. 현재 3% / 임계 10%"}, std::nullopt},
        {{{"media_errors", 1}}, {"critical: NVMe Media Errors가 기준 초과입니다. 현재 1 / 허용 0"}, std::nullopt},
        {{{"percentage_used", 90}}, {"warning: 수명 잔여율이 기준 미만입니다. 현재 10% / 기준 15%"}, 10},
        {{{"percentage_used", 95}}, {"critical: 수명 잔여율이 기준 미만입니다. 현재 5% / 기준 15%"}, 5},
        {{{"percentage_used", 120}}, {"critical: 수명 잔여율이 기준 미만입니다. 현재 0% / 기준 15%"}, 0},
        {{{"percentage_used", 85}}, {}, 15},
        {Json::object(), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = evaluate_device(nvme_doc(c.log), kThresholds);
        EXPECT_EQ(messages(result), c.issues) << c.log.dump();
        EXPECT_EQ(result.life_left_percent, c.life_left) << c.log.dump();
    }
    const auto empty = evaluate_device(nvme_doc(Json::object()), kThresholds);
    EXPECT_EQ(empty.metrics, (Metrics{{"critical_warning", 0}, {"available_spare", std::nullopt},
                                      {"available_spare_threshold", std::nullopt}, {"media_errors", std::nullopt}}));
    EXPECT_EQ(empty.life_source, std::nullopt);
}

TEST(EvaluateDevice, WithoutThresholdsOnlyTheDefaultOnChecksRun) {
    const Json doc = nvme_doc({{"temperature", 99}, {"percentage_used", 100}, {"media_errors", 50},
                               {"available_spare", 1}, {"available_spare_threshold", 10}},
                              {{"smart_status", {{"passed", false}}}});
    EXPECT_EQ(messages(evaluate_device(doc, Json::object())),
              (std::vector<std::string>{"critical: SMART self-check 상태가 PASS가 아닙니다.",
                                        "critical: NVMe Available Spare 부족입니다. 현재 1% / 임계 10%"}));
    const Json off = Json::parse(R"({"thresholds": {"require_smart_passed": null, "check_available_spare": 0}})");
    EXPECT_TRUE(evaluate_device(doc, off).issues.empty());
    // A section of the wrong kind counts as empty.
    EXPECT_EQ(evaluate_device(doc, Json::parse(R"({"thresholds": [70, 80]})")).issues.size(), 2u);
}

TEST(EvaluateDevice, AtaCountersLifeAndIssueOrder) {
    const Json doc = Json::parse(R"json({
        "device": {"protocol": "ATA"}, "smart_status": {"passed": true},
        "ata_smart_attributes": {"table": [
            {"id": 5, "name": "Reallocated_Sector_Ct", "value": 100, "raw": {"value": 3, "string": "3"}},
            {"id": 9, "name": "Power_On_Hours", "value": 99, "raw": {"value": 1200, "string": "1200h+05m"}},
            {"id": 194, "name": "Temperature_Celsius", "value": 64, "raw": {"value": 141734903831, "string": "36 (Min/Max 20/52)"}},
            {"id": 197, "name": "Current_Pending_Sector", "value": 100, "raw": {"value": 2, "string": "2"}},
            {"id": 231, "name": "SSD_Life_Left", "value": 100, "raw": {"value": 0, "string": "0"}},
            "not an attribute"
        ]}})json");
    const auto result = evaluate_device(doc, kThresholds);
    EXPECT_EQ(result.severity, "critical");
    EXPECT_EQ(messages(result), (std::vector<std::string>{
                                    "warning: Reallocated Sector Count가 0이 아닙니다. 현재 값: 3",
                                    "critical: Current Pending Sector 값이 0이 아닙니다. 현재 값: 2",
                                    "critical: 수명 잔여율이 기준 미만입니다. 현재 0% / 기준 15%",
                                }));
    EXPECT_EQ(result.temperature_c, 36);
    EXPECT_EQ(result.power_on_hours, 1200);
    EXPECT_EQ(result.life_left_percent, 0);
    EXPECT_EQ(result.life_source, "SMART attr / SSD_Life_Left");
    EXPECT_EQ(result.metrics, (Metrics{{"reallocated_sector_ct", 3}, {"reported_uncorrect", std::nullopt},
                                       {"current_pending_sector", 2}, {"offline_uncorrectable", std::nullopt}}));
    EXPECT_TRUE(result.smart_passed == true);
}

TEST(ExtractAtaLifeInfo, SourcesInOrderOfPreference) {
    struct Case {
        std::string doc;
        std::optional<std::int64_t> used, left;
        std::optional<std::string> source;
    };
    const std::vector<Case> cases = {
        {R"({"ata_device_statistics": {"pages": [{"table": [{"name": "Percentage Used Endurance Indicator", "value": 4}]}]},
            "ata_smart_attributes": {"table": [{"name": "SSD_Life_Left", "value": 50, "raw": {"value": 50}}]}})",
         4, 96, "ATA device statistics / Percentage Used Endurance Indicator"},
        {R"({"ata_smart_attributes": {"table": [{"name": "Media_Wearout_Indicator", "value": 97, "raw": {"value": 0}}]}})",
         3, 97, "SMART attr / Media_Wearout_Indicator"},
        {R"({"ata_smart_attributes": {"table": [{"name": "Percent_Lifetime_Remain", "value": 99, "raw": {"value": 1}}]}})",
         1, 99, "SMART attr / Percent_Lifetime_Remain"},
        {R"({"ata_smart_attributes": {"table": [{"name": "Percent_Lifetime_Used", "value": 98, "raw": {"value": 2}}]}})",
         2, 98, "SMART attr / Percent_Lifetime_Used"},
        {R"({"ata_smart_attributes": {"table": [{"name": "Remaining_Lifetime_Perc", "value": 97, "raw": {"value": 65406}},
                                                 {"name": "Lifetime_Used", "value": 1, "raw": {"string": "7"}}]}})",
         7, 93, "SMART attr / Lifetime_Used"},
        {R"({"ata_smart_attributes": {"table": [{"name": "Wear_Leveling_Count", "value": 81, "raw": {"value": 278}}]}})",
         std::nullopt, std::nullopt, std::nullopt},
        {R"({"ata_device_statistics": {"pages": [null, {"table": "x"}, {"table": [{"name": "Percentage Used Endurance Indicator"}]}]}})",
         std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const LifeInfo life = extract_ata_life_info(Json::parse(c.doc));
        EXPECT_EQ(life.percentage_used, c.used) << c.doc;
        EXPECT_EQ(life.life_left_percent, c.left) << c.doc;
        EXPECT_EQ(life.source, c.source) << c.doc;
    }
}

TEST(EvaluateDevice, RealDrives) {
    struct Case {
        std::string fixture;
        std::string severity;
        std::optional<std::int64_t> temperature, life_left, power_on_hours;
        std::size_t issue_count;
    };
    const Json config = Json::parse(R"({"thresholds": {"warn_temp_c": 60, "crit_temp_c": 70,
        "min_life_left_percent": 20, "max_media_errors": 0}})");
    const std::vector<Case> cases = {
        // Percent_Lifetime_Remain counts life used in its raw value on these drives.
        {"sata-ssd-micron-5300-960gb.json", "ok", 23, 99, 26409, 0},
        {"sata-ssd-kingston-a400-m2-120gb-exit4.json", "ok", 38, 98, 4994, 0},
        {"sata-ssd-samsung-860-evo-500gb-xall.json", "ok", 36, 81, 14551, 0},
        {"sata-ssd-intel-dc-s3500-1600gb-wearout-15.json", "warning", 23, 15, 67329, 1},
        {"sata-ssd-crucial-m4-128gb-xall-temp-zero.json", "ok", 0, 97, 4179, 0},
        {"usb-sandisk-pssd-sat-no-temperature.json", "ok", std::nullopt, std::nullopt, 11, 0},
        {"usb-jmicron-hdd-hitachi-failing-exit216.json", "critical", 25, std::nullopt, 65592, 3},
        {"nvme-samsung-mzwll3t2-failed-critical-warning.json", "critical", 40, 100, std::nullopt, 2},
        {"nvme-intel-p4510-2tb-75pct-used.json", "ok", 19, 25, std::nullopt, 0},
        {"nvme-samsung-970-evo-500gb-media-errors.json", "critical", 35, 97, std::nullopt, 1},
        {"nvme-sabrent-rocket4-1tb.json", "ok", 48, 96, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto path = test::fixture_path(c.fixture);
        ASSERT_FALSE(path.empty()) << c.fixture;
        const auto result = evaluate_device(load_json_file(path), config);
        EXPECT_EQ(result.severity, c.severity) << c.fixture;
        EXPECT_EQ(result.temperature_c, c.temperature) << c.fixture;
        EXPECT_EQ(result.life_left_percent, c.life_left) << c.fixture;
        if (c.power_on_hours) {
            EXPECT_EQ(result.power_on_hours, c.power_on_hours) << c.fixture;
        }
        EXPECT_EQ(result.issues.size(), c.issue_count) << c.fixture;
    }
}

TEST(BuildFailedResult, StandsForAnUnreadableDrive) {
    const auto result = build_failed_result(Json{{"info_name", "/dev/sdz [SAT]"}}, std::runtime_error("boom"));
    EXPECT_EQ(result.identity, (DeviceIdentity{"unknown", "/dev/sdz [SAT]", "-", "-", "UNKNOWN", "-", "-"}));
    EXPECT_EQ(result.severity, "critical");
    EXPECT_EQ(messages(result), std::vector<std::string>{"critical: smartctl 상세 읽기 실패: boom"});
    EXPECT_TRUE(result.metrics.empty());
    EXPECT_TRUE(result.smart_passed.is_null());

    const auto named = build_failed_result(Json{{"name", "/dev/sda"}, {"type", "sat"}}, std::runtime_error("x"));
    EXPECT_EQ(named.identity.info_name, "/dev/sda");
    EXPECT_EQ(named.identity.type, "sat");
}

TEST(BuildOverallSummary, HighestSeverityAndCounts) {
    EXPECT_EQ(build_overall_summary({}).severity, "ok");
    DeviceResult ok, warning, critical;
    warning.severity = "warning";
    critical.severity = "critical";
    const auto summary = build_overall_summary({ok, warning, critical, ok});
    EXPECT_EQ(summary.severity, "critical");
    EXPECT_EQ(summary.problem_count, 2);
    EXPECT_EQ(summary.total_count, 4);
    EXPECT_EQ(max_severity("unknown", "ok"), "unknown") << "equal ranks keep the first";
}

} // namespace
} // namespace korvane

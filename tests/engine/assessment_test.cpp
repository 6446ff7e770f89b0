#include "engine/judgement/assessment.h"
#include "engine/platform/json_file.h"
#include "engine/smartctl/smartctl.h"
#include "engine/state/accepted_counts.h"
#include "engine/state/seen_drives.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Stricter than the defaults: a single media error is already too many, and life below 15 % is
// reported. The expected messages below quote these numbers, so a change here changes them too.
const Json kThresholds = Json::parse(R"({"thresholds": {"warn_temp_c": 70, "crit_temp_c": 80,
    "min_life_left_percent": 15, "max_media_errors": 0, "require_smart_passed": true,
    "check_available_spare": true}})");

Json nvme_doc(const Json& log, const Json& extra = Json::object()) {
    Json doc = {{"device", {{"name", "/dev/nvme0"}, {"protocol", "NVMe"}}}, {"nvme_smart_health_information_log", log}};
    doc.update(extra);
    return doc;
}

// The drive judged against the thresholds of a whole configuration document.
DeviceResult judge_with_config(const Json& document, const Json& config, const Json& accepted = Json::object()) {
    // Going through read_settings means that lenient parsing and default values are tested
    // together with the judgement, as they act in combination.
    return evaluate_device(document, read_settings(config).thresholds, accepted);
}

// Puts the severity word in front of each message, so that one comparison covers severity,
// wording, order and number of findings.
std::vector<std::string> messages(const DeviceResult& result) {
    std::vector<std::string> out;
    for (const auto& issue : result.issues)
        out.push_back(std::string(severity_word(issue.severity)) + ": " + issue.message);
    return out;
}

TEST(EvaluateDevice, TemperatureLimitsAreAtOrAbove) {
    // Both limits are inclusive, and a drive past the critical one gets a single finding: 80
    // reports only the critical text although it is above 70 as well. 79 falls back to the
    // warning, 70 still warns, and 69 is silent.
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {80, {"critical: 온도가 임계치 초과입니다. 현재 80°C / 기준 80°C"}},
        {79, {"warning: 온도가 경고치 초과입니다. 현재 79°C / 기준 70°C"}},
        {70, {"warning: 온도가 경고치 초과입니다. 현재 70°C / 기준 70°C"}},
        {69, {}},
    };
    for (const auto& [celsius, expected] : cases) {
        const auto result = judge_with_config(nvme_doc({{"temperature", celsius}}), kThresholds);
        EXPECT_EQ(messages(result), expected) << celsius;
        EXPECT_EQ(result.temperature_c, celsius);
    }
    // Thresholds given as text are read leniently.
    const Json text_limits = Json::parse(R"({"thresholds": {"crit_temp_c": "70°C"}})");
    // The text "70°C" is read as 70, so 71 is critical. No warning limit is set here, which shows
    // that the critical one works alone.
    EXPECT_EQ(judge_with_config(nvme_doc({{"temperature", 71}}), text_limits).severity, Severity::Critical);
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
         {"critical: NVMe Available Spare 부족입니다. 현재 3% / 임계 10%"},
         std::nullopt},
        {{{"media_errors", 1}}, {"critical: NVMe Media Errors가 기준 초과입니다. 현재 1 / 허용 0"}, std::nullopt},
        {{{"available_spare", 10}, {"available_spare_threshold", 10}}, {}, std::nullopt},
        {{{"percentage_used", 90}}, {"warning: 수명 잔여율이 기준 미만입니다. 현재 10% / 기준 15%"}, 10},
        {{{"percentage_used", 94}}, {"warning: 수명 잔여율이 기준 미만입니다. 현재 6% / 기준 15%"}, 6},
        {{{"percentage_used", 95}}, {"critical: 수명 잔여율이 기준 미만입니다. 현재 5% / 기준 15%"}, 5},
        {{{"percentage_used", 120}}, {"critical: 수명 잔여율이 기준 미만입니다. 현재 0% / 기준 15%"}, 0},
        // At the floor itself: the forecast says it is due, and so does the finding.
        {{{"percentage_used", 85}}, {"warning: 수명 잔여율이 기준에 도달했습니다. 현재 15% / 기준 15%"}, 15},
        {{{"percentage_used", 84}}, {}, 16},
        // Below 0 says nothing about life: no figure (not 105 %), and no finding.
        {{{"percentage_used", -5}}, {}, std::nullopt},
        {Json::object(), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = judge_with_config(nvme_doc(c.log), kThresholds);
        EXPECT_EQ(messages(result), c.issues) << c.log.dump();
        EXPECT_EQ(result.life_left_percent, c.life_left) << c.log.dump();
    }
    const auto spare_low = judge_with_config(
        nvme_doc({{"critical_warning", 1}, {"available_spare", 3}, {"available_spare_threshold", 10}, {"media_errors", 2}}),
        kThresholds);
    EXPECT_EQ(spare_low.metrics,
              (Metrics{{"critical_warning", 1}, {"available_spare", 3}, {"available_spare_threshold", 10}, {"media_errors", 2}}));
    const auto empty = judge_with_config(nvme_doc(Json::object()), kThresholds);
    EXPECT_EQ(empty.metrics, (Metrics{{"critical_warning", 0},
                                      {"available_spare", std::nullopt},
                                      {"available_spare_threshold", std::nullopt},
                                      {"media_errors", std::nullopt}}));
    EXPECT_EQ(empty.life_source, std::nullopt);
}

TEST(EvaluateDevice, WithoutThresholdsOnlyTheDefaultOnChecksRun) {
    const Json doc = nvme_doc({{"temperature", 99},
                               {"percentage_used", 100},
                               {"media_errors", 50},
                               {"available_spare", 1},
                               {"available_spare_threshold", 10}},
                              {{"smart_status", {{"passed", false}}}});
    EXPECT_EQ(messages(judge_with_config(doc, Json::object())),
              (std::vector<std::string>{"critical: SMART self-check 상태가 PASS가 아닙니다.",
                                        "critical: NVMe Available Spare 부족입니다. 현재 1% / 임계 10%"}));
    const Json off = Json::parse(R"({"thresholds": {"require_smart_passed": null, "check_available_spare": 0}})");
    EXPECT_TRUE(judge_with_config(doc, off).issues.empty());
    // A section of the wrong kind counts as empty.
    EXPECT_EQ(judge_with_config(doc, Json::parse(R"({"thresholds": [70, 80]})")).issues.size(), 2u);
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
    const auto result = judge_with_config(doc, kThresholds);
    EXPECT_EQ(result.severity, Severity::Critical);
    EXPECT_EQ(messages(result), (std::vector<std::string>{
                                    "warning: Reallocated Sector Count가 0이 아닙니다. 현재 값: 3",
                                    "critical: Current Pending Sector 값이 0이 아닙니다. 현재 값: 2",
                                    "critical: 수명 잔여율이 기준 미만입니다. 현재 0% / 기준 15%",
                                }));
    EXPECT_EQ(result.temperature_c, 36);
    EXPECT_EQ(result.power_on_hours, 1200);
    EXPECT_EQ(result.life_left_percent, 0);
    EXPECT_EQ(result.life_source, "SMART attr / SSD_Life_Left");
    EXPECT_EQ(result.metrics, (Metrics{{"reallocated_sector_ct", 3},
                                       {"reported_uncorrect", std::nullopt},
                                       {"current_pending_sector", 2},
                                       {"offline_uncorrectable", std::nullopt}}));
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
        {R"({"ata_smart_attributes": {"table": [{"name": "Media_Wearout_Indicator", "value": 97, "raw": {"value": 0}}]}})", 3, 97,
         "SMART attr / Media_Wearout_Indicator"},
        {R"({"ata_smart_attributes": {"table": [{"name": "Percent_Lifetime_Remain", "value": 99, "raw": {"value": 1}}]}})", 1, 99,
         "SMART attr / Percent_Lifetime_Remain"},
        {R"({"ata_smart_attributes": {"table": [{"name": "Percent_Lifetime_Used", "value": 98, "raw": {"value": 2}}]}})", 2, 98,
         "SMART attr / Percent_Lifetime_Used"},
        {R"({"ata_smart_attributes": {"table": [{"name": "Remaining_Lifetime_Perc", "value": 97, "raw": {"value": 65406}},
                                                 {"name": "Lifetime_Used", "value": 1, "raw": {"string": "7"}}]}})",
         7, 93, "SMART attr / Lifetime_Used"},
        // The device statistics come before smartctl's own endurance figure.
        {R"({"endurance_used": {"current_percent": 28},
            "ata_device_statistics": {"pages": [{"table": [{"name": "Percentage Used Endurance Indicator", "value": 4}]}]}})",
         4, 96, "ATA device statistics / Percentage Used Endurance Indicator"},
        // smartctl's own endurance figure comes before the vendor attributes.
        {R"({"endurance_used": {"current_percent": 28},
            "ata_smart_attributes": {"table": [{"name": "SSD_Life_Left", "value": 50, "raw": {"value": 50}}]}})",
         28, 72, "smartctl / endurance_used"},
        // Out of range is no reading: the next source is asked.
        {R"({"endurance_used": {"current_percent": 255},
            "ata_smart_attributes": {"table": [{"name": "Wear_Leveling_Count", "value": 81, "raw": {"value": 278}}]}})",
         19, 81, "SMART attr / Wear_Leveling_Count"},
        // A vendor life attribute wins over Wear_Leveling_Count wherever it stands in the table.
        {R"({"ata_smart_attributes": {"table": [{"name": "Wear_Leveling_Count", "value": 81, "raw": {"value": 2}},
                                                 {"name": "SSD_Life_Left", "value": 50, "raw": {"value": 50}}]}})",
         50, 50, "SMART attr / SSD_Life_Left"},
        {R"({"ata_smart_attributes": {"table": [{"name": "Wear_Leveling_Count", "value": 253, "raw": {"value": 0}}]},
            "scsi_percentage_used_endurance_indicator": 255})",
         std::nullopt, std::nullopt, std::nullopt},
        {R"({"scsi_percentage_used_endurance_indicator": 7})", 7, 93, "SCSI / Percentage Used Endurance Indicator"},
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

// A 0 °C reading is no reading, whichever source gives it; the drive's own critical limit is its
// critical_limit_max, else the SCSI trip temperature.
TEST(EvaluateDevice, TemperatureSourcesAndTheDrivesOwnLimits) {
    struct Case {
        std::string doc;
        std::optional<std::int64_t> temperature, critical_limit;
    };
    const std::vector<Case> cases = {
        {R"({"temperature": {"current": 0}, "nvme_smart_health_information_log": {"temperature": 0}})", std::nullopt,
         std::nullopt},
        {R"({"nvme_smart_health_information_log": {"temperature": 0},
            "ata_smart_attributes": {"table": [{"id": 194, "name": "Temperature_Celsius", "raw": {"value": 31}}]}})",
         31, std::nullopt},
        {R"({"nvme_smart_health_information_log": {"temperature": 41}})", 41, std::nullopt},
        {R"({"temperature": {"current": 30, "drive_trip": 65}})", 30, 65},
        {R"({"temperature": {"current": 30, "drive_trip": 65, "critical_limit_max": 70}})", 30, 70},
    };
    for (const auto& c : cases) {
        const DeviceResult result = judge_with_config(Json::parse(c.doc), Json::object());
        EXPECT_EQ(result.temperature_c, c.temperature) << c.doc;
        EXPECT_EQ(result.temperature_critical_limit_c, c.critical_limit) << c.doc;
    }
}

// Accepting a SATA drive's counts quiets each counter the judgement reads (not only NVMe media errors).
TEST(EvaluateDevice, AcceptedAtaCountersAreJudgedFromTheAcceptedValue) {
    test::TempDir dir;
    const Json document = Json::parse(R"({"device": {"name": "/dev/sda", "protocol": "ATA"}, "model_name": "SATA SSD",
        "serial_number": "S1", "rotation_rate": 0, "ata_smart_attributes": {"table": [
            {"id": 5, "name": "Reallocated_Sector_Ct", "raw": {"value": 3}},
            {"id": 187, "name": "Reported_Uncorrect", "raw": {"value": 2}},
            {"id": 197, "name": "Current_Pending_Sector", "raw": {"value": 1}},
            {"id": 198, "name": "Offline_Uncorrectable", "raw": {"value": 4}}]}})");
    const Json config = Json::object();
    const DeviceResult before = judge_with_config(document, config);
    EXPECT_EQ(before.severity, Severity::Critical);
    AcceptedCounts accepted(dir / "korvane_baseline.json");
    EXPECT_EQ(accepted.accept(before).size(), 4u);
    const DeviceResult after = judge_with_config(document, config, accepted.accepted_for(before.identity, before.metrics));
    EXPECT_EQ(after.severity, Severity::Ok);
    ASSERT_EQ(after.issues.size(), 4u);
    for (const Issue& issue : after.issues)
        EXPECT_NE(issue.message.find("확인됨"), std::string::npos) << issue.message;
}

// Worked by hand:
//   970 EVO: data_units_written 65,602,088 x 512,000 = 33,588,269,056,000 bytes (33.6 TB).
//   Kingston A400: Lifetime_Writes_GiB 398 x 1,073,741,824 = 427,349,245,952 (the Flash_Writes_GiB 979 beside
//   it is the flash's own writes and is left out).
//   Intel P4510: 75 % used in 49,441 h; 25 % left, 10 % the floor: 15 / (75 / 49,441) = 9,888.2 h = 412 days.
//   Intel DC S3500 1600 GB: 85 % used in 67,329 h; 15 - 10 = 5 % at 85 / 67,329 an hour = 3,960.5 h = 165 days.
TEST(EvaluateDevice, HostWritesAndForecastOfRealDrives) {
    struct Case {
        std::string fixture;
        std::optional<std::int64_t> bytes;
        std::optional<std::string> source;
        std::optional<std::int64_t> forecast_days;
    };
    const Json config = Json::parse(R"({"thresholds": {"min_life_left_percent": 10}})");
    const std::string nvme = "NVMe Data Units Written", devstat = "ATA device statistics / Logical Sectors Written",
                      lbas = "SMART attr / Total_LBAs_Written", scsi = "SCSI / Write gigabytes processed";
    const auto none = std::nullopt;
    const std::vector<Case> cases = {
        {"nvme-apple-ap1024r-macos-exit4.json", 91'965'866'496'000, nvme, 4265},
        {"nvme-corsair-force-mp510.json", 8'239'678'464'000, nvme, 24055},
        {"nvme-intel-p4510-2tb-75pct-used.json", 2'567'435'299'328'000, nvme, 412},
        {"nvme-sabrent-rocket4-1tb.json", 39'153'603'584'000, nvme, 7823},
        {"nvme-samsung-970-evo-500gb-media-errors.json", 33'588'269'056'000, nvme, 15464},
        {"nvme-samsung-mzwll3t2-failed-critical-warning.json", 75'549'056'000'000, nvme, none}, // 0 % used
        {"nvme-seagate-firecuda-530-4tb.json", 0, nvme, none},
        {"nvme-wd-black-sn850x-1tb-smartctl75.json", 16'383'735'808'000, nvme, none},
        {"nvme-wd-blue-sn550-500gb.json", 1'245'863'936'000, nvme, none},
        {"sas-hdd-seagate-st1200mm0088-smartctl67.json", 806'827'000'000, scsi, none},
        {"sas-ssd-hgst-husmr3280-endurance.json", 2'473'166'000'000, scsi, none},
        {"sata-ssd-crucial-bx200-240gb-xall-exit4.json", 60'911'419'904, devstat, 4771},
        {"sata-ssd-crucial-m4-128gb-xall-temp-zero.json", 7'088'085'009'920, devstat, 5049},
        {"sata-ssd-intel-dc-s3500-120gb.json", 0, lbas, none},
        {"sata-ssd-intel-dc-s3500-1600gb-wearout-15.json", 2'100'306'452'152'320, "SMART attr / Host_Writes_32MiB", 165},
        {"sata-ssd-kingston-a400-m2-120gb-exit4.json", 427'349'245'952, "SMART attr / Lifetime_Writes_GiB", 9155},
        {"sata-ssd-micron-5300-960gb.json", 78'636'487'507'968, lbas, 97933},
        {"sata-ssd-samsung-850-evo-m2-250gb-smartctl75.json", 87'418'373'233'152, lbas, 1791},
        {"sata-ssd-samsung-860-evo-500gb-xall.json", 33'166'218'315'776, devstat, 2265}, // statistics before the attribute
        {"sata-ssd-samsung-860-pro-512gb-json-ou.json", 11'960'991'801'856, lbas, 33500},
        {"usb-sandisk-pssd-sat-no-temperature.json", 5'207'580'160, lbas, none}, // no life reading
        {"hdd-seagate-attributes-only-ja.json", none, none, none},               // High_Fly_Writes is no write count
        {"scsi-intel-raid1-volume-no-smart-status-crlf.json", none, none, none},
    };
    std::size_t skipped = 0;
    for (const auto& c : cases) {
        const auto path = test::fixture_path(c.fixture);
        if (path.empty()) { // an output read in place from the shared folder
            if (test::shared_fixtures_present())
                ADD_FAILURE() << "fixture missing: " << c.fixture;
            ++skipped;
            continue;
        }
        const auto result = judge_with_config(load_json_file(path), config);
        EXPECT_EQ(result.host_writes_bytes, c.bytes) << c.fixture;
        EXPECT_EQ(result.host_writes_source, c.source) << c.fixture;
        EXPECT_EQ(result.forecast_days, c.forecast_days) << c.fixture;
        EXPECT_EQ(result.forecast_basis, c.forecast_days ? std::optional<std::string>("사용시간 기준") : std::nullopt)
            << c.fixture;
    }
    if (skipped > 0 && !test::shared_fixtures_present())
        GTEST_SKIP() << skipped << " rows need the shared fixture folder, which is absent";
}

// Units the attribute's name states, and only those.
TEST(EvaluateDevice, HostWriteUnitsComeFromTheAttributeName) {
    const auto writes = [](const std::string& name, std::int64_t raw) {
        return get_host_writes(
            Json{{"ata_smart_attributes", {{"table", {{{"id", 241}, {"name", name}, {"raw", {{"value", raw}}}}}}}}});
    };
    EXPECT_EQ(writes("Host_Writes_32MiB", 3).bytes, 3 * 32 * 1024 * 1024);
    EXPECT_EQ(writes("Host_Writes_GiB", 2).bytes, 2LL * 1024 * 1024 * 1024);
    EXPECT_EQ(writes("Host_Writes_MiB", 5).bytes, 5 * 1024 * 1024);
    EXPECT_EQ(writes("Total_LBAs_Written", 1000).bytes, 512'000);
    EXPECT_EQ(writes("Flash_Writes_GiB", 7).bytes, std::nullopt) << "the flash's writes are not the host's";
    EXPECT_EQ(writes("Host_Writes", 7).bytes, std::nullopt) << "no unit in the name: not used";
    EXPECT_EQ(writes("Total_LBAs_Written", std::numeric_limits<std::int64_t>::max() / 256).bytes, std::nullopt) << "past 64 bits";
    // Logical sectors count in the drive's own sector size.
    const Json devstat = Json::parse(R"({"logical_block_size": 4096, "ata_device_statistics": {"pages": [{"table": [
        {"name": "Logical Sectors Written", "value": 10}]}]}})");
    EXPECT_EQ(get_host_writes(devstat).bytes, 40960);
    EXPECT_EQ(get_host_writes(Json{{"scsi_error_counter_log", {{"write", {{"gigabytes_processed", "12.5"}}}}}}).bytes,
              12'500'000'000);
    EXPECT_EQ(get_host_writes(Json{{"scsi_error_counter_log", {{"write", {{"gigabytes_processed", "n/a"}}}}}}).bytes,
              std::nullopt);
}

// A drive that reports several write counters that disagree: the first of this order wins, and each one in
// turn once those before it are gone (attributes in the order of the list, not of the table).
TEST(EvaluateDevice, HostWriteCountersThatDisagreeInOrderOfPreference) {
    constexpr std::int64_t MiB = 1024 * 1024;
    // The raw values 1 to 8 are the ranks in the order of preference, so a wrong winner can be
    // recognised by its number. The attribute rows are deliberately shuffled: if the table order
    // decided, Total_LBAs_Written with 6 would win before Host_Writes_32MiB with 3.
    Json document = Json::parse(R"({"nvme_smart_health_information_log": {"data_units_written": 1},
        "ata_device_statistics": {"pages": [{"table": [{"name": "Logical Sectors Written", "value": 2}]}]},
        "ata_smart_attributes": {"table": [
            {"id": 246, "name": "Total_LBAs_Written", "raw": {"value": 6}},
            {"id": 241, "name": "Host_Writes_MiB", "raw": {"value": 7}},
            {"id": 249, "name": "Lifetime_Writes_GiB", "raw": {"value": 5}},
            {"id": 242, "name": "Host_Writes_GiB", "raw": {"value": 4}},
            {"id": 243, "name": "Host_Writes_32MiB", "raw": {"value": 3}}]},
        "scsi_error_counter_log": {"write": {"gigabytes_processed": "8"}}})");
    // Each amount is the rank times its unit. One NVMe data unit is 512,000 bytes, and the 2
    // logical sectors make 1,024 because the document gives no block size and 512 is assumed.
    const std::vector<std::pair<std::int64_t, std::string>> expected = {
        {512'000, "NVMe Data Units Written"},
        {1024, "ATA device statistics / Logical Sectors Written"},
        {3 * 32 * MiB, "SMART attr / Host_Writes_32MiB"},
        {4 * 1024 * MiB, "SMART attr / Host_Writes_GiB"},
        {5 * 1024 * MiB, "SMART attr / Lifetime_Writes_GiB"},
        {6 * 512, "SMART attr / Total_LBAs_Written"},
        {7 * MiB, "SMART attr / Host_Writes_MiB"},
        {8'000'000'000, "SCSI / Write gigabytes processed"},
    };
    // The document shrinks from round to round, so the rows of the list depend on each other and
    // cannot be reordered. The SCSI row comes last and therefore needs no removal.
    for (const auto& [bytes, source] : expected) {
        const HostWrites writes = get_host_writes(document);
        EXPECT_EQ(writes.bytes, bytes) << source;
        EXPECT_EQ(writes.source, source);
        // The winner goes; the next one must win then.
        if (source.starts_with("NVMe"))
            document.erase("nvme_smart_health_information_log");
        else if (source.starts_with("ATA device"))
            document.erase("ata_device_statistics");
        else if (source.starts_with("SMART attr / ")) {
            // This must be a reference: erasing from a copy would leave the document as it was,
            // and the same attribute would win again.
            Json& table = document["ata_smart_attributes"]["table"];
            for (auto row = table.begin(); row != table.end(); ++row)
                if ("SMART attr / " + (*row)["name"].get<std::string>() == source) {
                    // Erasing invalidates the iterator, so the loop has to end here. Names occur
                    // once in the table, so nothing is missed.
                    table.erase(row);
                    break;
                }
        }
    }
}

// 10 % used in 10,000 h: 1 % per 1,000 h. With 90 % left and a floor of 10, 80,000 h = 3,333 days = 109.5 months.
TEST(EvaluateDevice, ForecastFindingAtItsThreshold) {
    const auto judge = [](const Json& thresholds, std::int64_t used = 10, std::int64_t hours = 10'000) {
        const Json document = {{"device", {{"protocol", "NVMe"}}},
                               {"nvme_smart_health_information_log", {{"percentage_used", used}}},
                               {"power_on_time", {{"hours", hours}}}};
        return judge_with_config(document, Json{{"thresholds", thresholds}});
    };
    const auto finding = [](const DeviceResult& result) {
        for (const auto& issue : result.issues)
            if (issue.message.starts_with("예상 수명"))
                return std::string(severity_word(issue.severity)) + " " + issue.message;
        return std::string();
    };
    const Json floor = {{"min_life_left_percent", 10}};
    EXPECT_EQ(judge(floor).forecast_days, 3333);
    EXPECT_EQ(finding(judge(floor)), "") << "unset: no check";
    EXPECT_EQ(finding(judge({{"min_life_left_percent", 10}, {"min_life_forecast_months", 109}})), "");
    EXPECT_EQ(finding(judge({{"min_life_left_percent", 10}, {"min_life_forecast_months", 110}})),
              "warning 예상 수명이 110개월 미만입니다 (약 109개월)");
    EXPECT_EQ(finding(judge({{"min_life_left_percent", 10}, {"min_life_forecast_months", ""}})), "");
    // Under a month left is said in words, never "약 0개월".
    EXPECT_EQ(finding(judge({{"min_life_left_percent", 10}, {"min_life_forecast_months", 3}}, 89, 50000)),
              "warning 예상 수명이 3개월 미만입니다 (곧 교체 필요)");
    // Below 1 % used or 500 hours the pace means nothing.
    EXPECT_EQ(judge(floor, 0).forecast_days, std::nullopt);
    EXPECT_EQ(judge(floor, 1, 499).forecast_days, std::nullopt);
    EXPECT_EQ(judge(floor, 1, 500).forecast_days, 1854); // 89 % at 1 % per 500 h: 44,500 h = 1,854.2 days
    // At or under the floor already: nothing left.
    EXPECT_EQ(judge(floor, 95).forecast_days, 0);
}

TEST(EvaluateDevice, RealDrives) {
    struct Case {
        std::string fixture;
        std::string patch; // merged into the document: a drive made hotter than it was
        std::optional<std::int64_t> temperature, life_left;
        std::optional<std::string> life_source;
        std::optional<std::int64_t> op_limit, critical_limit;
        std::string severity;
        std::string temperature_finding; // empty: none
    };
    // Raised thresholds: the drive's own limits speak where the configured ones stay silent.
    const Json config = Json::parse(R"({"thresholds": {"warn_temp_c": 80, "crit_temp_c": 90,
        "min_life_left_percent": 10, "max_media_errors": 0}})");
    const std::string nvme = "NVMe SMART / percentage_used",
                      devstat = "ATA device statistics / Percentage Used Endurance Indicator";
    const auto none = std::nullopt;
    const std::vector<Case> cases = {
        {"nvme-apple-ap1024r-macos-exit4.json", "", 33, 96, nvme, none, none, "ok", ""},
        {"nvme-corsair-force-mp510.json", "", 38, 99, nvme, none, none, "ok", ""},
        {"nvme-intel-p4510-2tb-75pct-used.json", "", 19, 25, nvme, none, none, "ok", ""},
        {"nvme-sabrent-rocket4-1tb.json", "", 48, 96, nvme, none, none, "ok", ""},
        {"nvme-samsung-970-evo-500gb-media-errors.json", "", 35, 97, nvme, none, none, "critical", ""},
        {"nvme-samsung-mzwll3t2-failed-critical-warning.json", "", 40, 100, nvme, none, none, "critical", ""},
        {"nvme-seagate-firecuda-530-4tb.json", "", 39, 100, nvme, none, none, "ok", ""},
        {"nvme-wd-blue-sn550-500gb.json", "", 35, 100, nvme, none, none, "ok", ""},
        {"nvme-wd-black-sn850x-1tb-smartctl75.json", "", 37, 100, nvme, 84, 88, "ok", ""},
        // At the drive's operating limit and above the configured warning: a tie, the configured text stays.
        {"nvme-wd-black-sn850x-1tb-smartctl75.json", R"({"temperature": {"current": 84}})", 84, 100, nvme, 84, 88, "warning",
         "온도가 경고치 초과입니다. 현재 84°C / 기준 80°C"},
        {"nvme-wd-black-sn850x-1tb-smartctl75.json", R"({"temperature": {"current": 88}})", 88, 100, nvme, 84, 88, "critical",
         "드라이브가 보고한 임계 온도 이상입니다. 현재 88°C / 드라이브 임계 88°C"},
        {"sas-ssd-hgst-husmr3280-endurance.json", "", 27, 100, "SCSI / Percentage Used Endurance Indicator", none, 60, "ok", ""},
        {"sas-ssd-hgst-husmr3280-endurance.json", R"({"temperature": {"current": 60}})", 60, 100,
         "SCSI / Percentage Used Endurance Indicator", none, 60, "critical",
         "드라이브가 보고한 임계 온도 이상입니다. 현재 60°C / 드라이브 임계 60°C"},
        // temperature.current is 0 (not measured); attribute 194 still carries a reading.
        {"sata-ssd-crucial-bx200-240gb-xall-exit4.json", "", 26, 97, devstat, 100, none, "ok", ""},
        {"sata-ssd-crucial-m4-128gb-xall-temp-zero.json", "", none, 97, devstat, 70, none, "ok", ""},
        {"sata-ssd-intel-dc-s3500-120gb.json", "", 27, 100, "SMART attr / Media_Wearout_Indicator", none, none, "ok", ""},
        {"sata-ssd-intel-dc-s3500-1600gb-wearout-15.json", "", 23, 15, "SMART attr / Media_Wearout_Indicator", none, none, "ok",
         ""},
        {"sata-ssd-kingston-a400-m2-120gb-exit4.json", "", 38, 98, "SMART attr / SSD_Life_Left", none, none, "ok", ""},
        {"sata-ssd-micron-5300-960gb.json", "", 23, 99, "SMART attr / Percent_Lifetime_Remain", none, none, "ok", ""},
        {"sata-ssd-samsung-850-evo-m2-250gb-smartctl75.json", "", 25, 72, "smartctl / endurance_used", none, none, "ok", ""},
        {"sata-ssd-samsung-860-evo-500gb-xall.json", "", 36, 81, devstat, 70, none, "ok", ""},
        {"sata-ssd-samsung-860-pro-512gb-json-ou.json", "", 38, 98, "SMART attr / Wear_Leveling_Count", 70, none, "ok", ""},
        {"sata-ssd-samsung-860-pro-512gb-json-ou.json", R"({"temperature": {"current": 75}})", 75, 98,
         "SMART attr / Wear_Leveling_Count", 70, none, "warning",
         "드라이브가 보고한 한계 온도 이상입니다. 현재 75°C / 드라이브 한계 70°C"},
        {"sata-ssd-wd-red-sa500-4tb-no-thresholds.json", "", 27, 100, "SMART attr / Media_Wearout_Indicator", none, none, "ok",
         ""},
        {"usb-sandisk-pssd-sat-no-temperature.json", "", none, none, none, none, none, "ok", ""},
        // A RAID volume reporting 0 °C and a trip point of 0: neither is a reading.
        {"scsi-intel-raid1-volume-no-smart-status-crlf.json", "", none, none, none, none, none, "ok", ""},
    };
    std::vector<std::string> skipped;
    for (const auto& c : cases) {
        const auto path = test::fixture_path(c.fixture);
        if (path.empty()) { // an output read in place from the shared folder
            if (test::shared_fixtures_present())
                ADD_FAILURE() << "fixture missing: " << c.fixture;
            else
                skipped.push_back(c.fixture);
            continue;
        }
        Json document = load_json_file(path);
        if (!c.patch.empty())
            document.merge_patch(Json::parse(c.patch));
        const auto result = judge_with_config(document, config);
        const std::string where = c.fixture + " " + c.patch;
        EXPECT_EQ(result.temperature_c, c.temperature) << where;
        EXPECT_EQ(result.life_left_percent, c.life_left) << where;
        if (c.life_left) {
            EXPECT_EQ(result.percentage_used, 100 - *c.life_left) << where;
        }
        EXPECT_EQ(result.life_source, c.life_source) << where;
        EXPECT_EQ(result.temperature_op_limit_c, c.op_limit) << where;
        EXPECT_EQ(result.temperature_critical_limit_c, c.critical_limit) << where;
        EXPECT_EQ(severity_word(result.severity), c.severity) << where;
        std::string finding;
        for (const auto& issue : result.issues)
            if (issue.message.find("온도") != std::string::npos)
                finding += issue.message;
        EXPECT_EQ(finding, c.temperature_finding) << where;
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped.size() << " rows need the shared fixture folder, which is absent";
}

TEST(BuildFailedResult, StandsForAnUnreadableDrive) {
    const auto result = build_failed_result(ScanDevice{.info_name = "/dev/sdz [SAT]"}, std::runtime_error("boom"));
    EXPECT_EQ(result.identity, (DeviceIdentity{"unknown", "/dev/sdz [SAT]", "-", "-", "UNKNOWN", "-", "-"}));
    EXPECT_EQ(result.severity, Severity::Critical);
    EXPECT_EQ(messages(result), std::vector<std::string>{"critical: smartctl 상세 읽기 실패: boom"});
    EXPECT_TRUE(result.metrics.empty());
    EXPECT_TRUE(result.smart_passed.is_null());

    const auto named = build_failed_result(ScanDevice{.name = "/dev/sda", .type = "sat"}, std::runtime_error("x"));
    EXPECT_EQ(named.identity.info_name, "/dev/sda");
    EXPECT_EQ(named.identity.type, "sat");
}

// A drive never read that smartctl says it cannot open gives no SMART data (a card reader, a RAID volume): it is
// listed as unreadable. Anything else, or an exit status that speaks of the disk, stays a failed read.
TEST(ExcuseNeverRead, OnlySmartctlsOwnOpenFailureWithoutWordOfTheDisk) {
    const struct {
        ReadFailureKind kind;
        int exit_status;
        bool unreadable;
    } cases[] = {
        {ReadFailureKind::CannotOpen, 2, true},       {ReadFailureKind::CannotOpen, 2 | 8, false},
        {ReadFailureKind::CannotOpen, 2 | 16, false}, {ReadFailureKind::CannotOpen, 2 | 32, false},
        {ReadFailureKind::CannotOpen, 3, false},      {ReadFailureKind::CannotOpen, -11, false},
        {ReadFailureKind::Unparsable, 0, false},      {ReadFailureKind::NoOutput, 2, false},
        {ReadFailureKind::TimedOut, 0, false},        {ReadFailureKind::NoSmartData, 2, false},
    };
    for (const auto& c : cases) {
        DeviceResult result = build_failed_result(ScanDevice{.name = "/dev/sdx"}, DriveReadError({c.kind, c.exit_status}, "rc"));
        excuse_never_read(result);
        EXPECT_EQ(!result.readable(), c.unreadable) << static_cast<int>(c.kind) << " " << c.exit_status;
        EXPECT_EQ(result.severity, c.unreadable ? Severity::Ok : Severity::Critical);
        EXPECT_EQ(result.issues.empty(), c.unreadable);
        EXPECT_FALSE(is_failed_read(result) && c.unreadable);
    }
    DeviceResult healthy;
    excuse_never_read(healthy);
    EXPECT_TRUE(healthy.readable());
}

// Every finding says what it is about, and keeps saying it once stored and read back (the window's last check and
// history keep only the words).
TEST(Findings, EveryKindSurvivesItsStoredForm) {
    const Json nvme = nvme_doc({{"temperature", 85},
                                {"critical_warning", 4},
                                {"available_spare", 3},
                                {"available_spare_threshold", 10},
                                {"media_errors", 2},
                                {"percentage_used", 95}},
                               {{"smart_status", {{"passed", false}}}, {"power_on_time", {{"hours", 10'000}}}});
    Json forecast_limits = kThresholds;
    forecast_limits["thresholds"]["min_life_forecast_months"] = 12;
    const Json ata = Json::parse(R"({"device": {"protocol": "ATA"}, "temperature": {"current": 60, "op_limit_max": 55},
        "ata_smart_attributes": {"table": [
            {"id": 5, "name": "Reallocated_Sector_Ct", "raw": {"value": 3}},
            {"id": 187, "name": "Reported_Uncorrect", "raw": {"value": 2}},
            {"id": 197, "name": "Current_Pending_Sector", "raw": {"value": 1}},
            {"id": 198, "name": "Offline_Uncorrectable", "raw": {"value": 4}}]}})");
    const std::vector<DeviceResult> results = {
        judge_with_config(nvme, forecast_limits),
        judge_with_config(ata, Json::object()),
        judge_with_config(ata, Json::object(), {{"reported_uncorrect", 2}, {"current_pending_sector", 0}}),
        evaluate_device(Json::parse(test::read_text(test::fixture_path("usb-jmicron-hdd-hitachi-failing-exit216.json"))),
                        read_settings(Json::object()).thresholds),
        build_failed_result(ScanDevice{.name = "/dev/sdb"}, DriveReadError({ReadFailureKind::TimedOut, 0}, "시간 초과")),
        build_vanished_result({"/dev/sdc", "Gone SSD", "S9", "ATA", "sat", "2027-01-01T00:00:00"}),
    };
    using enum FindingKind;
    const std::vector<std::vector<std::pair<FindingKind, std::string>>> expected = {
        {{SmartStatus, ""},
         {Temperature, ""},
         {CriticalWarning, ""},
         {Spare, ""},
         {Counter, "media_errors"},
         {Life, ""},
         {LifeForecast, ""}},
        {{Temperature, ""},
         {Counter, "reallocated_sector_ct"},
         {Counter, "reported_uncorrect"},
         {Counter, "current_pending_sector"},
         {Counter, "offline_uncorrectable"}},
        {{Temperature, ""},
         {Counter, "reallocated_sector_ct"},
         {Counter, "reported_uncorrect"},
         {Counter, "current_pending_sector"},
         {Counter, "offline_uncorrectable"}},
        {{SmartStatus, ""}, {Counter, "reallocated_sector_ct"}, {Counter, "current_pending_sector"}, {SelfTest, ""}},
        {{FailedRead, ""}},
        {{Vanished, ""}},
    };
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::vector<std::pair<FindingKind, std::string>> kinds;
        for (const Issue& issue : results[i].issues)
            if (issue.kind != Other || issue.severity != Severity::Ok)
                kinds.emplace_back(issue.kind, issue.counter);
        EXPECT_EQ(kinds, expected[i]) << testing::PrintToString(messages(results[i]));
        EXPECT_EQ(device_result_from_json(device_result_to_json(results[i])).issues, results[i].issues)
            << testing::PrintToString(messages(results[i]));
    }
    // The accepted counter that has not grown is a note of its own kind; the one that grew stays a finding.
    EXPECT_EQ(results[2].issues[2].severity, Severity::Ok) << results[2].issues[2].message;
    EXPECT_EQ(results[2].issues[3].severity, Severity::Critical) << results[2].issues[3].message;
}

TEST(BuildOverallSummary, HighestSeverityAndCounts) {
    // No drives at all is Ok and must not fail on an empty list.
    EXPECT_EQ(build_overall_summary({}).severity, Severity::Ok);
    // The first drive keeps its default severity, which has to be Ok for the counts below to come
    // out.
    DeviceResult ok, warning, critical;
    warning.severity = Severity::Warning;
    critical.severity = Severity::Critical;
    // Warning and critical both count as problems, so 2 of the 4 entries do. The critical drive is
    // neither first nor last, so the highest severity has to be searched for and cannot be taken
    // from either end.
    const auto summary = build_overall_summary({ok, warning, critical, ok});
    EXPECT_EQ(summary.severity, Severity::Critical);
    EXPECT_EQ(summary.problem_count, 2);
    EXPECT_EQ(summary.total_count, 4);
}

} // namespace
} // namespace korvane

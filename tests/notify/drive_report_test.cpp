#include "engine/base/error.h"
#include "engine/base/text.h"
#include "engine/judgement/assessment.h"
#include "engine/platform/json_file.h"
#include "notify/drive_report.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using ::testing::HasSubstr;

Json fixture(std::string_view name) {
    const auto path = test::fixture_path(name);
    if (path.empty())
        throw std::runtime_error("missing fixture " + std::string(name));
    return load_json_file(path);
}

const SmartRow* row_named(const DriveReport& report, std::string_view name) {
    for (const SmartRow& row : report.table)
        if (row.name == name)
            return &row;
    return nullptr;
}

// Every attribute of a real drive's report is in its table, with its normalised values and its raw number in
// decimal, packed raws as smartctl's string shows them.
TEST(DriveReport, EveryAtaAttributeWithItsRawNumber) {
    for (const char* name : {"sata-ssd-micron-5300-960gb.json", "sata-ssd-samsung-860-evo-500gb-xall.json",
                             "hdd-hgst-ultrastar-he6-6tb-pending-uncorrectable.json"}) {
        if (test::fixture_path(name).empty())
            GTEST_SKIP() << name;
        const Json document = fixture(name);
        const DriveReport report = build_drive_report(document, evaluate_device(document, {}), false);
        const Json& attributes = document["ata_smart_attributes"]["table"];
        ASSERT_EQ(report.table.size(), attributes.size()) << name;
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const Json& attribute = attributes[i];
            const SmartRow& row = report.table[i];
            EXPECT_EQ(row.id, std::to_string(attribute["id"].get<int>()));
            EXPECT_EQ(row.name, attribute["name"]);
            EXPECT_EQ(row.current, std::to_string(attribute["value"].get<int>()));
            EXPECT_EQ(row.threshold, std::to_string(attribute["thresh"].get<int>()));
            EXPECT_EQ(row.kind, attribute["flags"]["prefailure"] == true ? "사전 실패" : "수명");
            const std::string raw = attribute["raw"]["string"];
            // The raw string's leading number, in decimal with commas.
            const std::string lead = raw.substr(0, raw.find_first_not_of("0123456789"));
            EXPECT_TRUE(row.raw.starts_with(with_thousands(std::stoll(lead)))) << row.name << ": " << row.raw;
        }
    }
    const Json micron = fixture("sata-ssd-micron-5300-960gb.json");
    const DriveReport report = build_drive_report(micron, evaluate_device(micron, {}), false);
    EXPECT_EQ(row_named(report, "Temperature_Celsius")->raw, "23 (최소 15 / 최대 33)");
    EXPECT_EQ(row_named(report, "Total_LBAs_Written")->raw, "153,586,889,664");
}

// Every field of the NVMe health log has its line, in Korean, and a counter's finding shows on its own line.
TEST(DriveReport, EveryNvmeHealthLogFieldAndItsFinding) {
    const Json document = fixture("nvme-samsung-970-evo-500gb-media-errors.json");
    Thresholds limits;
    limits.max_media_errors = 0;
    const DeviceResult result = evaluate_device(document, limits);
    const DriveReport report = build_drive_report(document, result, false);
    const Json& log = document["nvme_smart_health_information_log"];
    EXPECT_EQ(report.table.size(), log.size() - 1 + log["temperature_sensors"].size()); // the sensors' line is one per sensor
    const std::pair<const char*, const char*> expected[] = {
        {"치명적 경고", "0x00 (없음)"},      {"온도 센서 2", "39 °C"}, {"쓴 데이터", "33.6 TB (65,602,088 단위)"},
        {"호스트 쓰기 명령", "874,050,000"}, {"전원 켠 횟수", "25"},   {"비정상 종료", "10"},
        {"사용 시간", "12,798시간"},         {"오류 로그 항목", "62"},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_NE(row_named(report, name), nullptr) << name;
        EXPECT_EQ(row_named(report, name)->raw, value);
    }
    EXPECT_THAT(row_named(report, "미디어 오류")->state, HasSubstr("[CRITICAL] NVMe Media Errors"));
    EXPECT_EQ(report.error_log, "62건");
    Json warned = document;
    warned["nvme_smart_health_information_log"]["critical_warning"] = 5;
    EXPECT_EQ(row_named(build_drive_report(warned, result, false), "치명적 경고")->raw, "0x05 (예비 공간 부족, 신뢰성 저하)");
}

TEST(DriveReport, FactsSelfTestsAndTheMaskedSerial) {
    const Json document = fixture("sata-ssd-samsung-860-evo-500gb-xall.json");
    const DeviceResult result = evaluate_device(document, {});
    const DriveReport masked = build_drive_report(document, result, false);
    const auto fact = [](const DriveReport& report, std::string_view name) {
        for (const auto& [key, value] : report.facts)
            if (key == name)
                return value;
        return std::string("(없음)");
    };
    const std::string serial = document["serial_number"];
    EXPECT_EQ(fact(masked, "시리얼"), std::string(serial.size() - 4, '*') + serial.substr(serial.size() - 4));
    EXPECT_EQ(fact(build_drive_report(document, result, true), "시리얼"), serial);
    EXPECT_EQ(fact(masked, "회전 속도"), "SSD (회전 없음)");
    const Json micron = fixture("sata-ssd-micron-5300-960gb.json");
    const DriveReport micron_report = build_drive_report(micron, evaluate_device(micron, {}), false);
    EXPECT_EQ(fact(micron_report, "TRIM"), "지원");
    EXPECT_EQ(fact(micron_report, "링크 속도"), "6.0 Gb/s (최대 6.0 Gb/s)");
    EXPECT_EQ(fact(micron_report, "용량"), "960.2 GB (960,197,124,096 바이트)");
    const Json& tests = document["ata_smart_self_test_log"]["extended"]["table"];
    ASSERT_EQ(masked.self_tests.size(), tests.size());
    const std::int64_t now = document["power_on_time"]["hours"];
    const std::int64_t first = tests[0]["lifetime_hours"];
    EXPECT_EQ(masked.self_tests[0].age, fmt::format("{}일 전 ({}시간)", (now - first) / 24, with_thousands(first)));
    EXPECT_EQ(masked.self_tests[0].type, tests[0]["type"]["string"]);

    const std::string text = format_drive_report(masked, result);
    EXPECT_THAT(text, HasSubstr("[SMART 속성]"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr(serial)));
    EXPECT_EQ(mask_serial("가나다라마"), "*나다라마");
    EXPECT_EQ(mask_serial("1234"), "1234");
}

TEST(DriveReport, ScsiCountersAndEndurance) {
    const Json document = fixture("sas-hdd-seagate-st600mp0036-15k.json");
    const DriveReport report = build_drive_report(document, evaluate_device(document, {}), false);
    ASSERT_NE(row_named(report, "읽기 오류 수정 (ECC 즉시)"), nullptr);
    EXPECT_EQ(row_named(report, "읽기 오류 수정 (ECC 즉시)")->raw, "170,693,715");
    EXPECT_EQ(row_named(report, "쓰기 처리량")->raw, "2256.473 GB");
    EXPECT_EQ(row_named(report, "늘어난 결함 목록")->raw, "0");
    ASSERT_FALSE(report.self_tests.empty());
    EXPECT_EQ(report.self_tests[0].result, "Completed");
}

} // namespace
} // namespace korvane

/*
 * Runs saved smartctl documents through evaluate_device and build_drive_report and compares the
 * report with the same document or with fixed text. The judgement comes first because the report
 * shows its findings beside the values. Rows, facts and statistics are looked up by their Korean
 * label, so a renamed label fails here. format_drive_report then turns a report and its result
 * into the text whose sections and masking are checked.
 */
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

// An empty path means the fixture is absent; throwing with its name fails the test with a readable
// cause. The loops over several drives ask test::fixture_path first and skip instead.
Json fixture(std::string_view name) {
    const auto path = test::fixture_path(name);
    if (path.empty())
        throw std::runtime_error("missing fixture " + std::string(name));
    return load_json_file(path);
}

// Points into report.table, so the pointer is good only as long as that report lives. Null when no
// row has the name, the first one when several do.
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
        // Stops the test on a mismatch, since the loop indexes both tables with one i: rows must
        // keep the document's order.
        ASSERT_EQ(report.table.size(), attributes.size()) << name;
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const Json& attribute = attributes[i];
            const SmartRow& row = report.table[i];
            EXPECT_EQ(row.id, std::to_string(attribute["id"].get<int>()));
            EXPECT_EQ(row.name, attribute["name"]);
            EXPECT_EQ(row.current, std::to_string(attribute["value"].get<int>()));
            EXPECT_EQ(row.threshold, std::to_string(attribute["thresh"].get<int>()));
            EXPECT_EQ(row.kind, attribute["flags"]["prefailure"] == true ? "사전 실패" : "수명");
            // A string such as "23 (Min/Max 15/33)" gives the lead "23"; one made of digits alone
            // is kept whole. std::stoll throws on an empty lead, so each raw string has to start
            // with a digit. Only the start of row.raw is compared, as a packed raw goes on after
            // the number.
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
    // The limit acts in evaluate_device; the finding reaches the table through result, which is
    // handed to the report.
    limits.max_media_errors = 0;
    const DeviceResult result = evaluate_device(document, limits);
    const DriveReport report = build_drive_report(document, result, false);
    const Json& log = document["nvme_smart_health_information_log"];
    EXPECT_EQ(report.table.size(), log.size() - 1 + log["temperature_sensors"].size()); // the sensors' line is one per sensor
    // An NVMe data unit is 1,000 blocks of 512 bytes, so 65,602,088 units are 33,588,269,056,000
    // bytes, shown as 33.6 TB.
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
    // 5 is binary 101, so bits 0 and 2 are set and both meanings are named. result still comes
    // from the unchanged document: this row's raw text is read from the document passed in. The
    // temporary report lives to the end of the full expression, and so does the row pointer into
    // it.
    warned["nvme_smart_health_information_log"]["critical_warning"] = 5;
    EXPECT_EQ(row_named(build_drive_report(warned, result, false), "치명적 경고")->raw, "0x05 (예비 공간 부족, 신뢰성 저하)");
}

TEST(DriveReport, FactsSelfTestsAndTheMaskedSerial) {
    const Json document = fixture("sata-ssd-samsung-860-evo-500gb-xall.json");
    const DeviceResult result = evaluate_device(document, {});
    const DriveReport masked = build_drive_report(document, result, false);
    // "(없음)" means that no fact has this name, which differs from "-", a fact that is listed
    // without a value.
    const auto fact = [](const DriveReport& report, std::string_view name) {
        for (const auto& [key, value] : report.facts)
            if (key == name)
                return value;
        return std::string("(없음)");
    };
    const std::string serial = document["serial_number"];
    // A serial of 15 characters shows 11 stars and its last 4 characters. The subtraction needs a
    // serial of at least four.
    EXPECT_EQ(fact(masked, "시리얼"), std::string(serial.size() - 4, '*') + serial.substr(serial.size() - 4));
    EXPECT_EQ(fact(build_drive_report(document, result, true), "시리얼"), serial);
    EXPECT_EQ(fact(masked, "회전 속도"), "SSD (회전 없음)");
    const Json micron = fixture("sata-ssd-micron-5300-960gb.json");
    const DriveReport micron_report = build_drive_report(micron, evaluate_device(micron, {}), false);
    EXPECT_EQ(fact(micron_report, "TRIM"), "지원 (지운 곳은 0으로 읽힘)");
    EXPECT_EQ(fact(micron_report, "연결"), "SATA 6.0 Gb/s (최대 6.0 Gb/s)");
    EXPECT_EQ(fact(micron_report, "용량"), "960.2 GB (960,197,124,096 바이트)");
    const Json& tests = document["ata_smart_self_test_log"]["extended"]["table"];
    ASSERT_EQ(masked.self_tests.size(), tests.size());
    const std::int64_t now = document["power_on_time"]["hours"];
    const std::int64_t first = tests[0]["lifetime_hours"];
    // The age is the power-on hours now less those at the test, in whole days: 50 hours apart
    // gives 50 / 24 = 2. The hours in brackets are the drive's total when the test ran.
    EXPECT_EQ(masked.self_tests[0].age, fmt::format("{}일 전 ({}시간)", (now - first) / 24, with_thousands(first)));
    EXPECT_EQ(masked.self_tests[0].type, tests[0]["type"]["string"]);

    const std::string text = format_drive_report(masked, result);
    EXPECT_THAT(text, HasSubstr("[SMART 속성]"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr(serial)));
    // Characters are counted, not bytes: five Hangul syllables take 15 bytes in UTF-8, yet one
    // star replaces the first and four stay. Four characters leave none to hide.
    EXPECT_EQ(mask_serial("가나다라마"), "*나다라마");
    EXPECT_EQ(mask_serial("1234"), "1234");
}

std::string value_of(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
    for (const auto& [key, value] : pairs)
        if (key == name)
            return value;
    return "(없음)";
}

// What each kind of drive says of itself, each from its own member, and "-" for a member the drive left out.
TEST(DriveReport, EveryFactOfEachKindOfDrive) {
    // The pairs are a selection; lines not listed go unchecked. An expected "(없음)" demands that
    // the line is absent, while "-" demands a line without a value.
    struct Case {
        const char* fixture;
        std::vector<std::pair<std::string, std::string>> facts, statistics;
    };
    // Sectors count as 512 bytes: 34,909,544,344 x 512 = 17,873,686,704,128 bytes, shown as 17.9
    // TB.
    const Case cases[] = {
        {"sata-ssd-samsung-860-evo-500gb-xall.json",
         {{"연결", "SATA 6.0 Gb/s (최대 6.0 Gb/s)"},
          {"ATA 버전", "ACS-4 T13/BSR INCITS 529 revision 5"},
          {"SATA 버전", "SATA 3.1"},
          {"폼 팩터", "2.5 inches"},
          {"쓰기 캐시", "사용"},
          {"미리 읽기", "사용"},
          {"NCQ", "지원"},
          {"보안 기능", "사용 안 함 · 잠기지 않음"},
          {"APM", "(없음)"}},
         {{"읽은 데이터", "17.9 TB (34,909,544,344 섹터)"},
          {"쓴 데이터", "33.2 TB (64,777,770,148 섹터)"},
          {"사용 시간", "14,551시간"},
          {"전원 켠 횟수", "13"},
          {"기록된 최고 온도", "57 °C"},
          {"기록된 최저 온도", "24 °C"},
          {"하드웨어 리셋", "133"},
          {"인터페이스 CRC 오류", "0"}}},
        // No device statistics, no log directory, no security member: nothing is made up for them.
        {"sata-ssd-micron-5300-960gb.json",
         {{"ATA 버전", "ACS-4 (minor revision not indicated)"}, {"NCQ", "-"}, {"쓰기 캐시", "-"}},
         {{"읽은 데이터", "-"}, {"기록된 최고 온도", "-"}}},
        {"hdd-wd-red-pro-4tb-xall.json", {{"APM", "사용 (수준 164)"}, {"TRIM", "지원 안 함"}}, {}},
        {"nvme-wd-black-sn850x-1tb-smartctl75.json",
         {{"연결", "NVMe"},
          {"NVMe 버전", "1.4"},
          {"PCI 제조사 ID", "0x04d2"},
          {"네임스페이스", "1개: #1 1.0 TB"},
          {"경고 온도 (장치 기준)", "84 °C"},
          {"임계 온도 (장치 기준)", "88 °C"},
          {"펌웨어 슬롯", "2개"},
          {"ATA 버전", "(없음)"}},
         {}},
        {"nvme-corsair-force-mp510.json", {{"NVMe 버전", "-"}, {"경고 온도 (장치 기준)", "-"}, {"펌웨어 슬롯", "(없음)"}}, {}},
        {"sas-hdd-seagate-st600mp0036-15k.json",
         {{"연결", "SAS (SPL-4)"}, {"SCSI 버전", "SPC-4"}, {"제조 시기", "2019년 50주"}},
         {}},
    };
    for (const Case& c : cases) {
        if (test::fixture_path(c.fixture).empty())
            GTEST_SKIP() << c.fixture;
        const Json document = fixture(c.fixture);
        const DriveReport report = build_drive_report(document, evaluate_device(document, {}), false);
        for (const auto& [name, value] : c.facts)
            EXPECT_EQ(value_of(report.facts, name), value) << c.fixture << " " << name;
        for (const auto& [name, value] : c.statistics)
            EXPECT_EQ(value_of(report.statistics, name), value) << c.fixture << " " << name;
        // Holds in both directions: an ATA drive has statistics lines even where their values are
        // "-", and a drive of another protocol has none. It is the one check on statistics for
        // cases that list none.
        EXPECT_EQ(report.statistics.empty(), document["device"]["protocol"] != "ATA") << c.fixture;
    }
    const Json samsung = fixture("sata-ssd-samsung-860-evo-500gb-xall.json");
    const DeviceResult result = evaluate_device(samsung, {});
    const std::string text = format_drive_report(build_drive_report(samsung, result, false), result);
    EXPECT_THAT(text, HasSubstr("ATA 버전: ACS-4"));
    EXPECT_THAT(text, HasSubstr("\n[장치 통계]\n읽은 데이터: 17.9 TB"));
}

TEST(DriveReport, ScsiCountersAndEndurance) {
    const Json document = fixture("sas-hdd-seagate-st600mp0036-15k.json");
    const DriveReport report = build_drive_report(document, evaluate_device(document, {}), false);
    ASSERT_NE(row_named(report, "읽기 오류 수정 (ECC 즉시)"), nullptr);
    EXPECT_EQ(row_named(report, "읽기 오류 수정 (ECC 즉시)")->raw, "170,693,715");
    // Counts are grouped by thousands, but the throughput keeps its three decimals and takes no
    // comma.
    EXPECT_EQ(row_named(report, "쓰기 처리량")->raw, "2256.473 GB");
    EXPECT_EQ(row_named(report, "늘어난 결함 목록")->raw, "0");
    ASSERT_FALSE(report.self_tests.empty());
    EXPECT_EQ(report.self_tests[0].result, "Completed");
}

} // namespace
} // namespace korvane

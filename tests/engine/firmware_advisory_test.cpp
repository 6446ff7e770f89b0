#include "engine/base/readers.h"
#include "engine/judgement/firmware_advisory.h"
#include "engine/platform/json_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace korvane {
namespace {

// A real output given another model and firmware, and power-on hours.
Json drive_from(const char* fixture, const std::string& model, const std::string& firmware,
                std::optional<std::int64_t> hours = {}) {
    Json report = load_json_file(test::fixture_path(fixture));
    if (report.contains("scsi_product")) {
        report["scsi_product"] = model;
        report["scsi_model_name"] = "HP " + model;
        report["scsi_revision"] = firmware;
    } else {
        report["model_name"] = model;
        report["firmware_version"] = firmware;
    }
    if (hours)
        report["power_on_time"] = {{"hours", *hours}};
    return report;
}

std::vector<Issue> advice(const Json& report, double hours_per_day = 24) {
    const Json& hours = json_at(report, {"power_on_time", "hours"});
    std::optional<std::int64_t> power_on;
    if (hours.is_number_integer())
        power_on = hours.get<std::int64_t>();
    return advise_on_firmware(report, power_on, hours_per_day, builtin_advisories());
}

// Each entry of the table, on a drive built from a real output of its kind: its affected firmware gets the advisory,
// its fixed one none.
TEST(FirmwareAdvisory, EveryEntryFitsItsDrivesAndNotTheFixedFirmware) {
    if (!test::shared_fixtures_present())
        GTEST_SKIP() << "no fixtures";
    struct Case {
        const char* fixture;
        std::string model, affected, fixed;
        std::optional<std::int64_t> hours;
        const char* starts;
    };
    const char* nvme = "nvme-samsung-970-evo-500gb-media-errors.json";
    const char* sas = "sas-ssd-hgst-husmr3280-endurance.json";
    const char* sata = "sata-ssd-crucial-m4-128gb-xall-temp-zero.json";
    const Case cases[] = {
        {nvme, "Samsung SSD 980 PRO 2TB", "3B2QGXA7", "5B2QGXA7", {}, "펌웨어 3B2QGXA7에 알려진 결함: "},
        {nvme, "Samsung SSD 990 PRO 1TB", "0B2QJXD7", "1B2QJXD7", {}, "펌웨어 0B2QJXD7에 알려진 결함: "},
        {sas, "VO0960JFDGU", "HPD5", "HPD8", 31000, "32,768시간에 멈추는 결함: 지금 31,000시간, 약 73일 남음. "},
        {sas, "MO1600JVYPR", "HPD6", "HPD7", 36500, "40,000시간에 멈추는 결함: 지금 36,500시간, 약 145일 남음. "},
        {sata, "M4-CT128M4SSD2", "0009", "0309", 4800, "5,184시간에 멈추는 결함: 지금 4,800시간, 약 16일 남음. "},
    };
    std::set<std::string> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const auto found = advice(drive_from(c.fixture, c.model, c.affected, c.hours));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, FindingKind::FirmwareAdvisory);
        EXPECT_TRUE(found[0].message.starts_with(c.starts)) << found[0].message;
        EXPECT_NE(found[0].message.find(c.fixed + " 이상으로 업데이트하세요 (출처: http"), std::string::npos) << found[0].message;
        EXPECT_TRUE(advice(drive_from(c.fixture, c.model, c.fixed, c.hours)).empty());
        covered.insert(c.model);
    }
    for (const FirmwareAdvisory& advisory : builtin_advisories()) {
        EXPECT_TRUE(advisory.source.starts_with("http")) << advisory.models[0];
        EXPECT_TRUE(std::any_of(covered.begin(), covered.end(),
                                [&](const std::string& model) {
                                    return std::any_of(advisory.models.begin(), advisory.models.end(),
                                                       [&](const std::string& pattern) {
                                                           return pattern == model || pattern.find('*') != std::string::npos;
                                                       });
                                }))
            << "an entry without its test: " << advisory.models[0];
    }
}

TEST(FirmwareAdvisory, AnHourLimitWarnsAtNinetyPercentAtTheDrivesOwnPace) {
    if (!test::shared_fixtures_present())
        GTEST_SKIP() << "no fixtures";
    const char* sas = "sas-ssd-hgst-husmr3280-endurance.json";
    struct Case {
        std::int64_t hours;
        double pace;
        Severity severity;
        const char* says;
    };
    const Case cases[] = {
        {20000, 24, Severity::Ok, "지금 20,000시간. "},  {31000, 24, Severity::Warning, "약 73일 남음"},
        {31000, 8, Severity::Warning, "약 221일 남음"}, // a PC on eight hours a day
        {32200, 24, Severity::Critical, "약 23일 남음"}, {33000, 24, Severity::Critical, "지금 33,000시간, 한도를 넘었습니다"},
    };
    for (const Case& c : cases) {
        const auto found = advice(drive_from(sas, "VO0480JFDGT", "HPD5", c.hours), c.pace);
        ASSERT_EQ(found.size(), 1u) << c.hours;
        EXPECT_EQ(found[0].severity, c.severity) << c.hours;
        EXPECT_NE(found[0].message.find(c.says), std::string::npos) << found[0].message;
    }
    // Another vendor's form of version, and another model, are not this fault's.
    EXPECT_TRUE(advice(drive_from(sas, "VO0480JFDGT", "J172", 31000)).empty());
    EXPECT_TRUE(advice(drive_from(sas, "VO0480JFDGX", "HPD5", 31000)).empty());
}

TEST(FirmwareAdvisory, ATableOfTheUsersOwnIsReadEntryByEntry) {
    std::vector<std::string> warnings;
    const auto read = read_advisories(Json::parse(R"({"advisories": [
        {"models": ["Samsung SSD 970 EVO *"], "firmware": ["2B2QEXE7"], "fixed": "2B2QEXE8", "what": "시험",
         "source": "https://example.kr/advisory"},
        {"models": ["X"], "firmware": ["1"], "fixed": "2", "what": "출처 없음"},
        {"firmware": ["1"], "fixed": "2", "source": "https://example.kr"}]})"),
                                      warnings);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(read[0].severity, Severity::Warning);
    read_advisories(Json::parse(R"({"other": []})"), warnings);
    EXPECT_EQ(warnings.size(), 3u);
}

// smartctl prints its drive database's warning only as text: `--json=o` keeps it among `smartctl.output`.
TEST(FirmwareAdvisory, SmartctlsDriveDatabaseWarningIsAFinding) {
    if (!test::shared_fixtures_present())
        GTEST_SKIP() << "no fixtures";
    Json report = load_json_file(test::fixture_path("sata-ssd-samsung-860-pro-512gb-json-ou.json"));
    EXPECT_FALSE(drive_database_warning(report));
    Json& lines = report["smartctl"]["output"];
    lines.insert(lines.begin() + 14, {"", "==> WARNING: This firmware returns bogus raw values in attribute 177",
                                      "See the following web page for firmware updates:", "http://example.com/firmware", ""});
    const auto warning = drive_database_warning(report);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->severity, Severity::Warning);
    EXPECT_EQ(warning->kind, FindingKind::FirmwareAdvisory);
    EXPECT_EQ(warning->message, "smartctl 드라이브 데이터베이스 경고: This firmware returns bogus raw values in attribute 177 "
                                "See the following web page for firmware updates: http://example.com/firmware");
}

} // namespace
} // namespace korvane

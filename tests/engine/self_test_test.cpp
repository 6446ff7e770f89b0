/*
 * Checks how ATA and NVMe self-test logs are read, judged and worded, and when a scheduled short
 * test is started. The judging tests take recorded smartctl reports, most of them with a small log
 * table or a changed field put in, and pass the JSON to evaluate_device or read_self_tests. The
 * scheduling tests go the longer way: a bench puts a report behind a fake smartctl, reads the
 * drive through it, lets start_due_self_tests decide and counts the start commands the fake
 * received. The bench's memory file lasts from one run to the next, so the order of the runs
 * within such a test matters.
 */
#include "engine/config/settings.h"
#include "engine/judgement/assessment.h"
#include "engine/judgement/device_reading.h"
#include "engine/judgement/self_test.h"
#include "engine/platform/json_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::FakeSmartctl;

// The file is parsed anew on each call, so a test may edit the document it gets without affecting
// another.
Json fixture(std::string_view name) { return Json::parse(test::read_text(test::fixture_path(name))); }

// The "passed" field is true for status 0 alone, so an aborted entry says false just as a failed
// one does. A reader has to look at the status to tell the two apart.
Json ata_entry(int type, const char* type_text, int status, const char* status_text, int hours) {
    return {{"type", {{"value", type}, {"string", type_text}}},
            {"status", {{"value", status}, {"string", status_text}, {"passed", status == 0}}},
            {"lifetime_hours", hours}};
}
// The passes at 14400 hours are later than the failures at 14300, and tables are newest first, so
// a pass that is to cover a failure stands before it.
const Json kAtaShortPassed = ata_entry(1, "Short offline", 0, "Completed without error", 14400);
const Json kAtaExtendedPassed = ata_entry(2, "Extended offline", 0, "Completed without error", 14400);
// The upper four bits of the status tell how the test ended: 0x79 has 7 there, a failure, while
// the 0x10 of the aborted entry has 1.
const Json kAtaShortReadFailure = ata_entry(1, "Short offline", 0x79, "Completed: read failure", 14300);
const Json kAtaExtendedReadFailure = ata_entry(2, "Extended offline", 0x79, "Completed: read failure", 14300);
const Json kAtaAborted = ata_entry(1, "Short offline", 0x10, "Aborted by host", 14410);

// The Samsung 860 EVO's real report with its self-test log replaced by `table` (newest first).
Json ata_with_log(const Json& table) {
    Json document = fixture("sata-ssd-samsung-860-evo-500gb-xall.json");
    document["ata_smart_self_test_log"] = {{"standard", {{"revision", 1}, {"table", table}}}};
    return document;
}

// NVMe entries have no "passed" field and keep their hours under another key than ATA ones. The
// result number decides: in the rows below 0 is a pass, 2 an abort, and 5 and 7 are failures.
Json nvme_entry(int code, const char* code_text, int result, const char* result_text, int hours) {
    return {{"self_test_code", {{"value", code}, {"string", code_text}}},
            {"self_test_result", {{"value", result}, {"string", result_text}}},
            {"power_on_hours", hours}};
}

// The WD SN850X's real report (smartctl 7.5) with `table` in its self-test log.
Json nvme_with_log(const Json& table, int running = 0, int percent = 0) {
    Json document = fixture("nvme-wd-black-sn850x-1tb-smartctl75.json");
    Json& log = document["nvme_self_test_log"];
    log["table"] = table;
    // With 0 the recorded state of the drive is left as it is. The percentage is the part already
    // done, whereas ATA reports the part remaining. The text is fixed to a short test, so it
    // matches a running value of 1.
    if (running) {
        log["current_self_test_operation"] = {{"value", running}, {"string", "Short self-test in progress"}};
        log["current_self_test_completion_percent"] = percent;
    }
    return document;
}

// Lesser issues that a real report may bring along are left out, so the comparison rests on
// critical findings alone, in the order they were added.
std::vector<std::string> critical_messages(const DeviceResult& result) {
    std::vector<std::string> out;
    for (const Issue& issue : result.issues)
        if (issue.severity == Severity::Critical)
            out.push_back(issue.message);
    return out;
}

TEST(SelfTest, TheNewestEntryDecidesAndAFailureStandsUntilATestAsLargePasses) {
    // The outcome speaks of the newest entry, the findings of a failure that still stands. They
    // are separate because a drive can have passed its latest test and still carry an older
    // failure.
    struct Case {
        const char* what;
        Json document;
        SelfTestOutcome outcome;
        std::string shown;
        std::vector<std::string> findings;
    };
    Json running = ata_with_log(Json::array({kAtaShortPassed}));
    // ATA gives what remains, so 60 percent remaining has to be shown as 40 percent progress. The
    // passed entry in the log must not hide the running test.
    running["ata_smart_data"]["self_test"]["status"] = {
        {"value", 0xF6}, {"string", "in progress, 60% remaining"}, {"remaining_percent", 60}};
    const std::string ata_failure = "자가 진단 실패: Extended offline – Completed: read failure (14300시간)";
    // Tables with one entry are spelled with Json::array, since a brace list around a single Json
    // value can be taken as a copy of that value rather than an array. Two objects in braces do
    // become an array.
    const std::vector<Case> cases = {
        {"the drive's own log",
         fixture("sata-ssd-samsung-860-evo-500gb-xall.json"),
         SelfTestOutcome::Passed,
         "자가 진단: 통과 · Short offline (14417시간)",
         {}},
        {"ATA failed",
         ata_with_log({kAtaExtendedReadFailure, kAtaShortPassed}),
         SelfTestOutcome::Failed,
         "자가 진단: 실패 · Extended offline – Completed: read failure (14300시간)",
         {ata_failure}},
        {"ATA aborted is not failed",
         ata_with_log({kAtaAborted, kAtaShortPassed}),
         SelfTestOutcome::Aborted,
         "자가 진단: 중단됨 · Short offline – Aborted by host (14410시간)",
         {}},
        {"ATA running", running, SelfTestOutcome::Running, "자가 진단: 진행 중 40%", {}},
        {"a short pass does not cover an extended failure",
         ata_with_log({kAtaShortPassed, kAtaExtendedReadFailure}),
         SelfTestOutcome::Passed,
         "자가 진단: 통과 · Short offline (14400시간)",
         {ata_failure}},
        {"an extended pass covers it",
         ata_with_log({kAtaExtendedPassed, kAtaExtendedReadFailure}),
         SelfTestOutcome::Passed,
         "자가 진단: 통과 · Extended offline (14400시간)",
         {}},
        {"a short pass covers a short failure",
         ata_with_log({kAtaShortPassed, kAtaShortReadFailure}),
         SelfTestOutcome::Passed,
         "자가 진단: 통과 · Short offline (14400시간)",
         {}},
        {"NVMe failed",
         nvme_with_log(Json::array({nvme_entry(1, "Short", 7, "Completed: failed segments", 2100)})),
         SelfTestOutcome::Failed,
         "자가 진단: 실패 · Short – Completed: failed segments (2100시간)",
         {"자가 진단 실패: Short – Completed: failed segments (2100시간)"}},
        {"NVMe aborted by a reset",
         nvme_with_log(Json::array({nvme_entry(2, "Extended", 2, "Aborted: Controller Reset", 2100)})),
         SelfTestOutcome::Aborted,
         "자가 진단: 중단됨 · Extended – Aborted: Controller Reset (2100시간)",
         {}},
        {"NVMe running",
         nvme_with_log(Json::array({nvme_entry(1, "Short", 0, "Completed without error", 2000)}), 1, 35),
         SelfTestOutcome::Running,
         "자가 진단: 진행 중 35% · Short",
         {}},
        {"NVMe failed, then passed",
         nvme_with_log(
             {nvme_entry(1, "Short", 0, "Completed without error", 2200), nvme_entry(1, "Short", 5, "Fatal Error", 2100)}),
         SelfTestOutcome::Passed,
         "자가 진단: 통과 · Short (2200시간)",
         {}},
        {"NVMe, no test run yet",
         fixture("nvme-wd-black-sn850x-1tb-smartctl75.json"),
         SelfTestOutcome::None,
         "자가 진단: 기록 없음",
         {}},
    };
    for (const Case& c : cases) {
        const DeviceResult result = evaluate_device(c.document, read_settings(Json::object()).thresholds);
        // A drive without self-tests has no reading at all, so this must stop the test before the
        // lines below dereference it.
        ASSERT_TRUE(result.self_test) << c.what;
        EXPECT_EQ(result.self_test->outcome, c.outcome) << c.what;
        EXPECT_TRUE(result.self_test->supported) << c.what;
        EXPECT_EQ(describe_self_test(*result.self_test), c.shown) << c.what;
        EXPECT_EQ(critical_messages(result), c.findings) << c.what;
        // This flag follows the findings and not the outcome: it is true in the row where a short
        // pass is newest but an extended failure is uncovered.
        EXPECT_EQ(result.self_test->failure_stands, !c.findings.empty()) << c.what;
        // The JSON output carries it and reads back the same.
        const Json json = device_result_to_json(result)["self_test"];
        // Aborted and failed tests, and a log without entries, have to give false for both of
        // these fields.
        EXPECT_EQ(json["in_progress"], c.outcome == SelfTestOutcome::Running) << c.what;
        EXPECT_EQ(json["passed"], c.outcome == SelfTestOutcome::Passed) << c.what;
        EXPECT_EQ(device_result_from_json(device_result_to_json(result)).self_test, result.self_test) << c.what;
    }
}

TEST(SelfTest, RealLogsAndDrivesThatCannotTest) {
    // A USB drive's real log: two short passes after an extended read failure, which still stands.
    const DeviceResult hitachi =
        evaluate_device(fixture("usb-jmicron-hdd-hitachi-failing-exit216.json"), read_settings(Json::object()).thresholds);
    // The newest test passed, yet the drive is critical, because passes of short tests don't cover
    // a failed extended one.
    EXPECT_EQ(hitachi.self_test->outcome, SelfTestOutcome::Passed);
    EXPECT_EQ(hitachi.severity, Severity::Critical);
    // The issue is searched for in the list because this failing drive may have other findings
    // beside it.
    EXPECT_NE(std::find(hitachi.issues.begin(), hitachi.issues.end(),
                        Issue{Severity::Critical, "자가 진단 실패: Extended offline – Completed: read failure (4시간)",
                              FindingKind::SelfTest}),
              hitachi.issues.end());
    // smartctl 7.4's report of an NVMe drive that ran no test: supported, nothing logged, no finding.
    const DeviceResult sabrent =
        evaluate_device(fixture("nvme-sabrent-rocket4-1tb.json"), read_settings(Json::object()).thresholds);
    ASSERT_TRUE(sabrent.self_test);
    EXPECT_TRUE(sabrent.self_test->supported);
    EXPECT_EQ(sabrent.self_test->outcome, SelfTestOutcome::None);
    // smartctl 7.3 neither starts NVMe self-tests nor reads their log; a drive without the capability says nothing.
    Json old_smartctl = fixture("nvme-sabrent-rocket4-1tb.json");
    // The braces make the array [7, 3], the form in which smartctl reports its version. The rest
    // of the report is the one that counted as supported just above, so the version alone makes
    // the difference.
    old_smartctl["smartctl"]["version"] = {7, 3};
    EXPECT_FALSE(evaluate_device(old_smartctl, read_settings(Json::object()).thresholds).self_test);
    Json no_capability = fixture("sata-ssd-samsung-860-evo-500gb-xall.json");
    // The flag is cleared and the log erased, so neither remains as a sign of self-tests. The
    // schedule test further down clears the flag but keeps the log, and there too no test may
    // start.
    no_capability["ata_smart_data"]["capabilities"]["self_tests_supported"] = false;
    no_capability.erase("ata_smart_self_test_log");
    EXPECT_FALSE(evaluate_device(no_capability, read_settings(Json::object()).thresholds).self_test);
}

// A check of one SATA drive whose newest self-test ran at `test_hours` with the drive now at `power_on_hours`.
struct ScheduleBench {
    FakeSmartctl fake;
    // Members are initialized in the order they are declared, so this has to stay above
    // memory_path, which is built from it.
    test::TempDir dir;
    std::filesystem::path memory_path = dir.path() / "korvane_self_tests.json";

    // By default the drive stands at 14400 + 5 × 24 = 14520 hours, so its newest test is 120
    // power-on hours, or five days, old.
    explicit ScheduleBench(int test_hours = 14400, int power_on_hours = 14400 + 5 * 24) {
        Json document = ata_with_log(Json::array({ata_entry(1, "Short offline", 0, "Completed without error", test_hours)}));
        document["power_on_time"]["hours"] = power_on_hours;
        fake.add_output("/dev/sda", document.dump());
    }
    // Without a period the self_test section is left out and nothing is scheduled. Each run reads
    // the drive again and builds a new SelfTestMemory on the same file, so what one run knows of
    // an earlier one comes from that file or the drive's report. Moving `now` on doesn't add
    // power-on hours; a test that wants the report to change has to replace it.
    std::vector<std::string> run(std::optional<int> every_days, LocalTime now, bool read_only = false) {
        Json config = {{"smartctl_path", fake.executable()}};
        if (every_days)
            config["self_test"] = {{"short_every_days", *every_days}};
        const Settings settings = read_settings(config);
        const auto results = read_and_evaluate_devices({{.name = "/dev/sda", .type = "sat"}}, settings, {});
        SelfTestMemory memory(memory_path, read_only);
        return start_due_self_tests(results, settings, memory, now);
    }
    // Counts every start command since the bench was made, so the number adds up over the runs. A
    // command that the drive refused is counted as well; reading the drive is not.
    int starts() const {
        const std::string calls = fake.calls();
        int count = 0;
        for (auto at = calls.find("--test=short"); at != std::string::npos; at = calls.find("--test=short", at + 1))
            ++count;
        return count;
    }
};

// The time of day matters: 12 hours after 09:00 is still the same date, and 24 hours after is the
// next one.
const LocalTime kMonday = *parse_iso_local("2027-01-04T09:00:00");

TEST(SelfTestSchedule, AShortTestStartsWhenTheNewestIsAsOldAsThePeriodAndOnceADay) {
    ScheduleBench bench; // the newest test five days of power-on time ago
    EXPECT_TRUE(bench.run(std::nullopt, kMonday).empty());
    // The newest test is five days old, which is short of seven. An age equal to the period, as in
    // the run with 5 below, is already due.
    EXPECT_TRUE(bench.run(7, kMonday).empty());
    EXPECT_EQ(bench.starts(), 0);

    EXPECT_EQ(
        bench.run(5, kMonday),
        std::vector<std::string>{"짧은 자가 진단을 시작했습니다: /dev/sda (Samsung based SSDs / Samsung SSD 860 EVO 500GB)"});
    EXPECT_NE(bench.fake.calls().find("--json --test=short /dev/sda --device sat"), std::string::npos);
    // The record is filed under serial and model and not under /dev/sda, and it holds a date
    // without a time.
    EXPECT_EQ(load_json_file(bench.memory_path)["S3YZNB0KB00864E (Samsung based SSDs / Samsung SSD 860 EVO 500GB)"]["started_on"],
              "2027-01-04");
    // The log still shows the old test: Korvane's own record keeps it from starting again that day, and
    // until the period has passed since.
    EXPECT_TRUE(bench.run(5, kMonday + std::chrono::hours(3)).empty());
    // With a period of one day the five-day-old log entry alone would make a test due. The start
    // recorded that morning holds it back until the date changes.
    EXPECT_TRUE(bench.run(1, kMonday + std::chrono::hours(12)).empty());
    EXPECT_EQ(bench.starts(), 1);
    EXPECT_EQ(bench.run(1, kMonday + std::chrono::hours(24)).size(), 1u);
    EXPECT_EQ(bench.starts(), 2);
}

TEST(SelfTestSchedule, NeverWhileATestRunsNorOnADriveThatCannotTest) {
    ScheduleBench bench;
    Json document = Json::parse(test::read_text(bench.fake.dir() / "dev_sda.json"));
    // With a period of one day the old entry would be due, so it is the running status that
    // prevents the start.
    document["ata_smart_data"]["self_test"]["status"] = {{"value", 0xF3}, {"string", "in progress"}, {"remaining_percent", 30}};
    bench.fake.add_output("/dev/sda", document.dump());
    EXPECT_TRUE(bench.run(1, kMonday).empty());
    // The status goes back to finished, so that the missing capability alone has to stop the
    // second run.
    document["ata_smart_data"]["self_test"]["status"] = {{"value", 0}, {"passed", true}};
    document["ata_smart_data"]["capabilities"]["self_tests_supported"] = false;
    bench.fake.add_output("/dev/sda", document.dump());
    EXPECT_TRUE(bench.run(1, kMonday).empty());
    EXPECT_EQ(bench.starts(), 0);
}

TEST(SelfTestSchedule, ARefusedOrAbortedTestIsSaidOnceAndTriedAgainOnlyAfterThePeriod) {
    // The newest test is ten days old, so a period of three is long past and only Korvane's own
    // record can delay a start.
    ScheduleBench bench(14400, 14400 + 10 * 24);
    // The fake answers the test command with an error and exit code 4, while reading the drive
    // keeps working.
    bench.fake.add_command_output("/dev/sda", "test",
                                  R"({"smartctl": {"messages": [{"string": "SMART command failed", "severity": "error"}]}})", 4);
    const auto refused = bench.run(3, kMonday);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], "짧은 자가 진단을 시작하지 못했습니다: /dev/sda (Samsung based SSDs / Samsung SSD 860 EVO 500GB) - "
                          "/dev/sda: smartctl이 자가 진단 "
                          "명령을 보내지 못했습니다 (rc=4): SMART command failed. 3일 뒤에 다시 시도합니다.");
    // The refused attempt counts as a start for the schedule: two days later is too early for a
    // period of three, and nothing is said again.
    EXPECT_TRUE(bench.run(3, kMonday + std::chrono::days(2)).empty());
    EXPECT_EQ(bench.starts(), 1);

    // The bridge took the command but the drive's log shows it aborted: said once, not retried at once.
    std::filesystem::remove(bench.fake.dir() / "dev_sda~test.json");
    std::filesystem::remove(bench.fake.dir() / "dev_sda~test.rc");
    EXPECT_EQ(bench.run(3, kMonday + std::chrono::days(3)).size(), 1u);
    Json document = Json::parse(test::read_text(bench.fake.dir() / "dev_sda.json"));
    document["ata_smart_self_test_log"]["standard"]["table"] = Json::array({kAtaAborted});
    bench.fake.add_output("/dev/sda", document.dump());
    // One day after that start the log's newest entry is an abort. The single message reports it,
    // and no new test is begun.
    const auto aborted = bench.run(3, kMonday + std::chrono::days(4));
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0], "자가 진단이 중단되었습니다: /dev/sda (Samsung based SSDs / Samsung SSD 860 EVO 500GB) - Aborted by "
                          "host. 3일 뒤에 다시 시도합니다.");
    // A further day on, the same log entry is still there but is no longer reported. The start
    // count stays at 2, from days zero and three.
    EXPECT_TRUE(bench.run(3, kMonday + std::chrono::days(5)).empty());
    EXPECT_EQ(bench.starts(), 2);
    EXPECT_EQ(load_json_file(bench.memory_path)["S3YZNB0KB00864E (Samsung based SSDs / Samsung SSD 860 EVO 500GB)"]["outcome"],
              "aborted");
}

TEST(SelfTestSchedule, TheLogsSixteenBitHoursAreReadPastTheirWrap) {
    // 70,000 hours on, the log's 16 bits say 4,400: the test ran 64 hours ago, not 65,600.
    ScheduleBench bench(4400, 70000);
    EXPECT_TRUE(bench.run(3, kMonday).empty());
    EXPECT_EQ(bench.run(2, kMonday).size(), 1u);
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// How an ATA test ended, by its status's upper nibble: 3 (a fatal error) to 8 failed; 1 and 2 aborted.
TEST(SelfTest, EveryFailingAtaStatusIsAFailure) {
    struct Case {
        int status;
        SelfTestOutcome outcome;
    };
    // The lower four bits must not matter, which is why 0x4a and 0x79 stand among the rounder
    // values. The text is the same in each row, so the outcome has to come from the number.
    for (const auto& [status, outcome] :
         {Case{0x00, SelfTestOutcome::Passed}, Case{0x10, SelfTestOutcome::Aborted}, Case{0x20, SelfTestOutcome::Aborted},
          Case{0x30, SelfTestOutcome::Failed}, Case{0x4a, SelfTestOutcome::Failed}, Case{0x79, SelfTestOutcome::Failed},
          Case{0x80, SelfTestOutcome::Failed}}) {
        const SelfTestReading reading =
            read_self_tests(ata_with_log(Json::array({ata_entry(1, "Short offline", status, "some end", 14410)})));
        EXPECT_EQ(reading.newest.outcome, outcome) << std::hex << status;
        // With a single entry in the log a failure stands exactly when that entry failed; an abort
        // leaves none behind.
        EXPECT_EQ(reading.standing_failure.has_value(), outcome == SelfTestOutcome::Failed) << std::hex << status;
    }
}

} // namespace
} // namespace korvane

#include "engine/judgement/assessment.h"
#include "engine/platform/json_file.h"
#include "pipeline/status_report.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace std::chrono;

LocalTime at(int day, int hour, int minute = 0) { return local_days{year{2027} / 1 / day} + hours{hour} + minutes{minute}; }

// Due at the hour on the day `every_days` after the last report, or at any later check (the PC was off then).
TEST(StatusReport, DueAtTheHourOnTheDayAfterThePeriod) {
    struct Case {
        LocalTime last, now;
        std::int64_t every_days, hour;
        bool due;
    };
    const Case cases[] = {
        {at(1, 9), at(2, 8, 59), 1, 9, false}, {at(1, 9), at(2, 9), 1, 9, true}, {at(1, 23), at(2, 9), 1, 9, true},
        {at(1, 9), at(7, 9), 7, 9, false},     {at(1, 9), at(8, 9), 7, 9, true}, {at(1, 9), at(20, 3), 7, 9, true},
        {at(1, 3), at(1, 9), 1, 9, false},     {at(1, 0), at(2, 0), 1, 0, true},
    };
    for (const Case& each : cases)
        EXPECT_EQ(status_report_due(each.last, each.every_days, each.hour, each.now), each.due)
            << format_iso_local(each.last) << " → " << format_iso_local(each.now);
}

// The period begins at the first check after the setting is made; the checks are counted; the report goes out once
// when due, over the channels (here the desktop), with what changed since; then counting starts again.
TEST(StatusReport, OncePerPeriodWithItsCountOfChecks) {
    test::TempDir dir;
    Settings settings = read_settings(Json{{"status_report", {{"every_days", 1}}}});
    StatePaths paths;
    paths.status_report = dir / "korvane_status_report.json";
    Json document = load_json_file(test::fixture_path("nvme-samsung-970-evo-500gb-media-errors.json"));
    DriveCheck check;
    const auto read = [&](int temperature, int media_errors) {
        document["temperature"]["current"] = temperature;
        document["nvme_smart_health_information_log"]["media_errors"] = media_errors;
        check.results = {evaluate_device(document, settings.thresholds)};
        check.summary = build_overall_summary(check.results);
    };
    std::vector<std::string> shown;
    const DesktopChannel desktop = [&](const DesktopAlert& alert) {
        shown.push_back(alert.title);
        return true;
    };
    read(35, 7);
    EXPECT_FALSE(run_status_report(settings, paths, check, "PC", false, false, desktop, at(4, 8)).sent) << "the period begins";
    read(52, 7);
    EXPECT_FALSE(run_status_report(settings, paths, check, "PC", false, false, desktop, at(4, 20)).sent);
    read(40, 9);
    EXPECT_TRUE(run_status_report(settings, paths, check, "PC", true, false, desktop, at(5, 9)).sent) << "a dry run shows it";
    EXPECT_TRUE(shown.empty());
    const StatusReport report = run_status_report(settings, paths, check, "PC", false, false, desktop, at(5, 9));
    ASSERT_TRUE(report.sent);
    EXPECT_EQ(shown, std::vector<std::string>{"[KORVANE][STATUS] PC - 정상 1개"});
    EXPECT_EQ(report.subject, "[KORVANE][STATUS] PC - 정상 1개");
    EXPECT_NE(report.body.find("감시: 점검 2회 (마지막 점검 2027-01-05 09:00:00)"), std::string::npos) << report.body;
    EXPECT_NE(report.body.find("새 오류: 미디어 오류 +2"), std::string::npos) << report.body;
    EXPECT_NE(report.body.find("최고 온도: 52°C"), std::string::npos) << report.body;
    EXPECT_NE(report.body.find("마지막 자가 진단: "), std::string::npos) << report.body;
    EXPECT_EQ(report.body.find("자가 진단: 자가 진단"), std::string::npos) << report.body;
    EXPECT_FALSE(run_status_report(settings, paths, check, "PC", false, false, desktop, at(5, 10)).sent) << "once";
    EXPECT_EQ(load_json_file(paths.status_report)["checks"], 1);
    EXPECT_EQ(load_json_file(paths.status_report)["sent_at"], "2027-01-05T09:00:00");
}

// Twins (one model, one serial, as some makers ship them) are two drives: each report compares each with itself.
TEST(StatusReport, TwinsKeepABaselineEach) {
    test::TempDir dir;
    Settings settings = read_settings(Json{{"status_report", {{"every_days", 1}}}});
    StatePaths paths;
    paths.status_report = dir / "korvane_status_report.json";
    Json document = load_json_file(test::fixture_path("nvme-samsung-970-evo-500gb-media-errors.json"));
    DriveCheck check;
    for (const auto& [name, used, media_errors] : {std::tuple{"/dev/nvme0", 1, 7}, std::tuple{"/dev/nvme1", 40, 10}}) {
        document["device"]["name"] = name;
        document["nvme_smart_health_information_log"]["percentage_used"] = used;
        document["nvme_smart_health_information_log"]["media_errors"] = media_errors;
        check.results.push_back(evaluate_device(document, settings.thresholds));
    }
    check.summary = build_overall_summary(check.results);
    ASSERT_EQ(check.results[0].identity.serial, check.results[1].identity.serial);
    const DesktopChannel desktop = [](const DesktopAlert&) { return true; };
    run_status_report(settings, paths, check, "PC", false, false, desktop, at(4, 8));
    ASSERT_TRUE(run_status_report(settings, paths, check, "PC", false, true, desktop, at(5, 9)).sent);
    const StatusReport report = run_status_report(settings, paths, check, "PC", false, true, desktop, at(6, 9));
    for (const char* said : {"수명: 99% (지난 보고 뒤 +0%p)", "수명: 60% (지난 보고 뒤 +0%p)"})
        EXPECT_NE(report.body.find(said), std::string::npos) << report.body;
    EXPECT_EQ(report.body.find("새 오류: 미디어 오류"), std::string::npos) << "nothing changed: " << report.body;
}

} // namespace
} // namespace korvane

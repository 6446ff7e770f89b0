#include "engine/judgement/assessment.h"
#include "engine/log/log.h"
#include "engine/state/alert_state.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::read_text;
using test::TempDir;
using test::write_text;

// The fixed digests below are computed over these exact values, so changing any field that feeds
// them, even the issue text, means new digests.
DeviceResult life_warning_drive() {
    DeviceResult drive;
    drive.identity.name = "/dev/sda";
    drive.identity.serial = "S3Z9NB0K";
    drive.identity.protocol = "ATA";
    drive.severity = Severity::Warning;
    drive.temperature_c = 45;
    drive.life_left_percent = 12;
    drive.percentage_used = 88;
    drive.issues = {{Severity::Warning, "수명 잔여율이 기준 미만입니다. 현재 12% / 기준 15%"}};
    return drive;
}

// Dereferences the parse result unchecked, so the text has to be a valid local time.
LocalTime at(const char* text) { return *parse_iso_local(text); }

TEST(AlertFingerprint, HashesTheSortedChunks) {
    const DeviceResult drive = life_warning_drive();
    // SHA-256 of "/dev/sda|S3Z9NB0K|ATA|45|12|88|warning::수명 잔여율이 기준 미만입니다. 현재 12% / 기준 15%".
    EXPECT_EQ(make_alert_fingerprint({drive}), "e39ba6387599af614165f111ab5ab1f027d0c717f401e3ec0fefce044eadbc56");

    const DeviceResult failed = build_failed_result(ScanDevice{.name = "/dev/sdb"}, std::runtime_error("boom"));
    const std::string both = "15e9f8fd245bc3d4da1467a7b81c8c11b8f6fc1978a020ca2466a74f2bd37daf";
    EXPECT_EQ(make_alert_fingerprint({drive, failed}), both);
    EXPECT_EQ(make_alert_fingerprint({failed, drive}), both) << "drive order does not matter";

    DeviceResult warmer = drive;
    warmer.temperature_c = 46;
    EXPECT_NE(make_alert_fingerprint({warmer}), make_alert_fingerprint({drive}));
    DeviceResult reordered = drive;
    reordered.issues = {{Severity::Critical, "b"}, {Severity::Warning, "a"}};
    DeviceResult reordered_back = drive;
    reordered_back.issues = {{Severity::Warning, "a"}, {Severity::Critical, "b"}};
    EXPECT_EQ(make_alert_fingerprint({reordered}), make_alert_fingerprint({reordered_back}));
    EXPECT_NE(make_alert_fingerprint({build_failed_result(ScanDevice{.name = "/dev/sdb"}, std::runtime_error("other"))}),
              make_alert_fingerprint({failed}));
}

TEST(ShouldSendAlert, NewSituationsAtOnceRepeatsAfterTheInterval) {
    const std::string fp = "abc";
    const LocalTime sent = at("2025-03-01T09:00:00");
    struct Case {
        Json state;
        std::int64_t minutes;
        LocalTime now;
        bool send;
    };
    const std::vector<Case> cases = {
        {Json::object(), 360, sent, true},
        {Json{{"fingerprint", "other"}, {"sent_at", "2025-03-01T09:00:00"}}, 360, sent + 1min, true},
        {Json{{"fingerprint", fp}, {"sent_at", "2025-03-01T09:00:00"}}, 360, sent + 5min, false},
        {Json{{"fingerprint", fp}, {"sent_at", "2025-03-01T09:00:00"}}, 360, sent + 6h - 1s, false},
        {Json{{"fingerprint", fp}, {"sent_at", "2025-03-01T09:00:00"}}, 360, sent + 6h, true},
        {Json{{"fingerprint", fp}, {"sent_at", " 2025-03-01 09:00:00.123 "}}, 360, sent + 1h, false},
        {Json{{"fingerprint", fp}, {"sent_at", "2025-03-01"}}, 600, sent, false},
        {Json{{"fingerprint", fp}}, 360, sent, true},
        {Json{{"fingerprint", fp}, {"sent_at", ""}}, 360, sent, true},
        {Json{{"fingerprint", fp}, {"sent_at", nullptr}}, 360, sent, true},
        {Json{{"fingerprint", fp}, {"sent_at", "yesterday"}}, 360, sent, true},
        {Json{{"fingerprint", fp}, {"sent_at", "2025-02-30T09:00:00"}}, 360, sent, true},
        {Json{{"fingerprint", fp}, {"sent_at", 20250301}}, 360, sent, true},
        {Json{{"fingerprint", fp}, {"sent_at", "2025-03-01T09:00:00"}}, -1, sent, true},
        {Json{{"fingerprint", fp}, {"sent_at", "2025-03-01T09:00:00"}}, 0, sent, true},
        {Json{{"fingerprint", fp}, {"sent_at", "2025-03-01T09:00:00"}}, INT64_MAX, sent + 10000h, false},
        {Json{{"fingerprint", nullptr}}, 360, sent, true},
        {Json::array(), 360, sent, true},
        {Json{{"fingerprint", fp}, {"sent_at", "2025-03-01T09:00:00"}, {"reminders", "many"}}, 360, sent + 5min, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(should_send_alert(read_alert_state(c.state, c.now), fp, c.minutes, c.now), c.send)
            << c.state.dump() << " " << c.minutes;
}

TEST(AlertStateFile, LoadsResetsAndSaves) {
    TempDir dir;
    setup_logging(read_settings(Json{{"logging", {{"log_file", (dir / "k.log").string()}}}}).logging, dir.path());
    const auto path = dir / "state" / "korvane_state.json";
    EXPECT_FALSE(load_alert_state(path).holds_sent_alert());

    save_alert_state(path, {"ff00", at("2025-03-01T09:00:00"), Severity::Warning});
    EXPECT_EQ(read_text(path),
              "{\n  \"fingerprint\": \"ff00\",\n  \"sent_at\": \"2025-03-01T09:00:00\",\n  \"severity\": \"warning\"\n}");
    EXPECT_EQ(load_alert_state(path).fingerprint, "ff00");
    save_alert_state(path, {"ff00", at("2025-03-01T09:00:00"), Severity::Critical, 3, 1});
    const AlertState read_back = load_alert_state(path);
    EXPECT_EQ(read_back.reminders, 3);
    EXPECT_EQ(read_back.healthy_checks, 1);
    EXPECT_EQ(read_back.severity, Severity::Critical);
    save_alert_state(path, {});
    EXPECT_EQ(read_text(path), "{}");

    for (const char* damaged : {"[1, 2]", "not json", ""}) {
        write_text(path, damaged);
        EXPECT_FALSE(load_alert_state(path).holds_sent_alert()) << damaged;
    }
    EXPECT_NE(read_text(dir / "k.log")
                  .find("| WARNING | 상태 파일을 읽지 못했습니다. 새로 시작합니다. path=" + path.string() +
                        ", error=설정 파일 형식이 올바르지 않습니다: " + path.string()),
              std::string::npos);
}

TEST(AlertStateFile, PathFromTheConfiguration) {
    const std::filesystem::path base = "/cfg";
    EXPECT_EQ(get_state_path(read_settings(Json{{"dedupe", {{"state_file", "state/s.json"}}}}).dedupe, base),
              "/cfg/state/s.json");
    EXPECT_EQ(get_state_path(read_settings(Json{{"dedupe", {{"state_file", "/var/lib/k.json"}}}}).dedupe, base),
              "/var/lib/k.json");
    for (const char* config : {R"({})", R"({"dedupe": "x"})", R"({"dedupe": {"state_file": ""}})"})
        EXPECT_EQ(get_state_path(read_settings(Json::parse(config)).dedupe, base).filename(), "korvane_state.json") << config;
}

} // namespace
} // namespace korvane

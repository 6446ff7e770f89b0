#include "engine/judgement/assessment.h"
#include "notify/report.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

DeviceResult healthy_nvme(const std::string& name) {
    DeviceResult drive;
    drive.identity = {name, name, "nvme", "NVMe", "Samsung SSD 980", "S1", "1B4Q"};
    drive.smart_passed = true;
    drive.temperature_c = 41;
    drive.power_on_hours = 1200;
    drive.percentage_used = 0;
    drive.life_left_percent = 100;
    drive.life_source = "NVMe SMART / percentage_used";
    drive.host_writes_bytes = 12'345'678'000'000;
    drive.host_writes_source = "NVMe Data Units Written";
    drive.forecast_days = 3000;
    drive.forecast_basis = "사용시간 기준";
    drive.metrics = {
        {"critical_warning", 0}, {"available_spare", 100}, {"available_spare_threshold", 10}, {"media_errors", std::nullopt}};
    return drive;
}

TEST(Report, BodyListsProblemDrivesThenHealthyOnes) {
    DeviceResult warm = healthy_nvme("/dev/nvme1");
    warm.severity = Severity::Warning;
    warm.temperature_c = 72;
    warm.issues = {{Severity::Warning, "온도가 경고치 초과입니다. 현재 72°C / 기준 70°C"}};
    const DeviceResult failed = build_failed_result(ScanDevice{.name = "/dev/sdb"}, std::runtime_error("rc=2"));
    const std::vector<DeviceResult> results = {healthy_nvme("/dev/nvme0"), failed, warm, healthy_nvme("/dev/nvme2")};
    const OverallSummary overall = build_overall_summary(results);
    const LocalTime now = std::chrono::local_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{9};

    EXPECT_EQ(build_email_subject(overall, "OFFICE-PC"), "[KORVANE][CRITICAL] OFFICE-PC - 문제 장치 2개");
    EXPECT_EQ(build_email_subject(overall, "OFFICE-PC", MessageKind::Test), "[KORVANE][TEST] OFFICE-PC");

    const std::string healthy_block = R"(장치명: {0}
모델: Samsung SSD 980
시리얼: S1
프로토콜: NVMe
타입: nvme
펌웨어: 1B4Q
상태: OK
SMART 통과 여부: True
온도: 41°C
Power-On Hours: 1200h
수명 잔여율: 100%
수명 사용률: 0%
수명 계산 기준: NVMe SMART / percentage_used
총 쓰기: 12.3 TB (NVMe Data Units Written)
예상 수명: 약 8년 2개월 (사용시간 기준)
critical_warning: 0
available_spare: 100
available_spare_threshold: 10
이슈: 없음)";
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const auto block_for = [&](const std::string& name) { return replaced(healthy_block, "{0}", name); };
    const std::string warm_block =
        replaced(replaced(replaced(block_for("/dev/nvme1"), "상태: OK", "상태: WARNING"), "온도: 41°C", "온도: 72°C"),
                 "이슈: 없음", "이슈:\n  - [WARNING] 온도가 경고치 초과입니다. 현재 72°C / 기준 70°C");
    const std::string expected =
        "SSD / NVMe 상태 점검 보고서\n\n호스트: OFFICE-PC\n점검 시각: 2025-03-01 09:00:00\n"
        "전체 장치 수: 4\n문제 장치 수: 2\n전체 상태: CRITICAL\n로그 파일: /var/log/korvane.log\n\n"
        "※ 이 메일은 테스트 발송입니다.\n\n"
        "=== 문제 장치 ===\n\n[1]\n장치명: /dev/sdb\n모델: UNKNOWN\n시리얼: -\n프로토콜: -\n타입: -\n"
        "펌웨어: -\n상태: CRITICAL\nSMART 통과 여부: None\n이슈:\n  - [CRITICAL] smartctl 상세 읽기 실패: rc=2\n\n"
        "[2]\n" +
        warm_block + "\n\n=== 정상 장치 ===\n\n[1]\n" + block_for("/dev/nvme0") + "\n\n[2]\n" + block_for("/dev/nvme2") + "\n";
    EXPECT_EQ(build_email_body(results, overall, "OFFICE-PC", "/var/log/korvane.log", kTestMailNote, now), expected);
}

TEST(Report, WrittenBytesAndForecastInWords) {
    for (const auto& [bytes, text] : std::vector<std::pair<std::int64_t, std::string>>{{0, "0.0 GB"},
                                                                                       {999'949'999'999, "999.9 GB"},
                                                                                       {1'000'000'000'000, "1.0 TB"},
                                                                                       {12'345'678'000'000, "12.3 TB"},
                                                                                       {999'949'999'999'999, "999.9 TB"},
                                                                                       {1'000'000'000'000'000, "1.00 PB"},
                                                                                       {2'567'400'000'000'000, "2.57 PB"}})
        EXPECT_EQ(format_written_bytes(bytes), text) << bytes;
    // A month is 30.44 days; years and months count down.
    for (const auto& [days, text] : std::vector<std::pair<std::int64_t, std::string>>{{0, "곧 교체 필요"},
                                                                                      {30, "곧 교체 필요"},
                                                                                      {31, "약 1개월"},
                                                                                      {365, "약 11개월"},
                                                                                      {366, "약 1년"},
                                                                                      {1522, "약 4년 2개월"},
                                                                                      {3652, "약 9년 11개월"},
                                                                                      {3653, "10년 이상"}})
        EXPECT_EQ(format_forecast(days), text) << days;
}

TEST(Report, SectionsAppearOnlyWithDrives) {
    const LocalTime now{};
    const std::vector<DeviceResult> healthy = {healthy_nvme("/dev/nvme0")};
    const std::string body = build_email_body(healthy, build_overall_summary(healthy), "H", "/l", {}, now);
    EXPECT_EQ(body.find("=== 문제 장치 ==="), std::string::npos);
    EXPECT_EQ(body.find("※"), std::string::npos);
    EXPECT_TRUE(body.ends_with("이슈: 없음\n"));

    const std::string empty = build_email_body({}, build_overall_summary({}), "H", "/l", {}, now);
    EXPECT_TRUE(empty.ends_with("로그 파일: /l\n"));
}

} // namespace
} // namespace korvane

#include "notify/heartbeat.h"
#include "notify/kakao_text.h"
#include "notify/webhook.h"

namespace korvane {
namespace {

// A line break in a drive's name or model cannot forge lines in anything sent: mail, Kakao, the web hook's formats,
// the desktop notification and the heartbeat each carry it escaped, on its own line.
TEST(Report, ALineBreakInANameOrModelForgesNoLine) {
    DeviceResult drive;
    drive.identity = {"/dev/sda", "/dev/sda", "sat", "ATA", "Evil\n[CRITICAL] model", "S1\r\x1b[2J", "1.0"};
    drive.label = "evil\nBcc: x@korvane.test\n[CRITICAL] forged";
    drive.severity = Severity::Warning;
    drive.issues = {{Severity::Warning, "온도가 경고치 초과입니다.", FindingKind::Temperature}};
    const std::vector<DeviceResult> results = {drive};
    const OverallSummary overall = build_overall_summary(results);
    const AlertMessage message{MessageKind::Alert, "subject", "body", results, overall, "PC"};
    std::vector<std::pair<std::string, std::string>> sent = {
        {"mail", build_email_body(results, overall, "PC", "log", "")},
        {"kakao", build_kakao_text(read_settings(Json::object()).kakao, results, overall, "PC", MessageKind::Alert)},
        {"desktop", build_desktop_alert(results, overall, "PC", MessageKind::Alert).text},
        {"heartbeat", heartbeat_summary(results, overall)},
    };
    sent.emplace_back("ntfy", build_webhook_request(WebhookFormat::Ntfy, message).body);
    sent.emplace_back("slack", Json::parse(build_webhook_request(WebhookFormat::Slack, message).body)["text"]);
    sent.emplace_back("discord", Json::parse(build_webhook_request(WebhookFormat::Discord, message).body)["content"]);
    for (const auto& [where, text] : sent)
        for (const char* forged : {"\nBcc:", "\n[CRITICAL]", "\r", "\x1b"})
            EXPECT_EQ(text.find(forged), std::string::npos) << where << ": " << text;
    // The heartbeat, too, calls a drive by the name its user gave it.
    EXPECT_TRUE(heartbeat_summary(results, overall)
                    .starts_with("WARNING 1/1 evil\\nBcc: x@korvane.test\\n[CRITICAL] forged (/dev/sda): "))
        << heartbeat_summary(results, overall);
}

} // namespace
} // namespace korvane

// korvane-check as a scheduler runs it: fake smartctl with real drive outputs, a real SMTP server and
// the Kakao mock, over several runs sharing one alert state file.
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "engine/platform/process.h"
#include "tests/support/test_servers.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvane {
namespace {

using test::read_text;

const std::string kMailPassword = "SECRET-MAIL-PW-7731";
const std::string kAccessToken = "SECRET-ACCESS-5521";
const std::string kRefreshToken = "SECRET-REFRESH-9902";
const std::string kClientSecret = "SECRET-CLIENT-4417";
const std::string kSendPath = "/v2/api/talk/memo/default/send";

Json reply(int status, const Json& body) { return Json{{"status", status}, {"json", body}}; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class AlertRun : public ::testing::Test {
protected:
    void SetUp() override {
        test::trust_test_ca();
        nvme_ = load_json_file(test::fixture_path("nvme-sabrent-rocket4-1tb.json"));
        fake_.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
        set_nvme_temperature(48);
        set_drives();
    }

    void set_nvme_temperature(int celsius) {
        nvme_["temperature"]["current"] = celsius;
        fake_.add_output("/dev/nvme0", nvme_.dump());
    }

    void set_drives() {
        fake_.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat"}, {"name": "/dev/nvme0", "type": "nvme"}]})");
    }
    // The problem drive cools down. (A drive that leaves the scan is a finding of its own.)
    void clear_problem() { set_nvme_temperature(40); }

    void write_config(int smtp_port, const std::string& mail_password) {
        const Json config = {
            {"smartctl_path", fake_.executable()},
            {"thresholds", {{"warn_temp_c", 45}, {"crit_temp_c", 80}}},
            {"smtp",
             {{"host", "localhost"},
              {"port", smtp_port},
              {"use_ssl", true},
              {"username", "korvane"},
              {"password", mail_password},
              {"from_addr", "alert@korvane.test"},
              {"to_addrs", {"me@korvane.test"}}}},
            {"kakao",
             {{"enabled", true},
              {"rest_api_key", "rest-key"},
              {"client_secret", kClientSecret},
              {"redirect_uri", "http://127.0.0.1:38765/kakao/callback"},
              {"link_url", "https://example.com"},
              {"access_token", kAccessToken},
              {"refresh_token", kRefreshToken}}},
            {"dedupe", {{"state_file", "state/korvane_state.json"}}},
            {"logging", {{"log_file", "korvane.log"}}},
        };
        config_text_ = config.dump();
        test::write_text(dir_ / "config.json", config_text_);
    }

    /// Mail only (Kakao off), with `patch` merged into the configuration.
    void write_mail_config(int smtp_port, const Json& patch = Json::object()) {
        write_config(smtp_port, kMailPassword);
        Json config = Json::parse(config_text_);
        config["kakao"]["enabled"] = false;
        config.merge_patch(patch);
        config_text_ = config.dump();
        test::write_text(dir_ / "config.json", config_text_);
    }
    ProcessResult run(std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {KORVANE_CHECK_EXE, "--config", (dir_ / "config.json").string()});
        ProcessResult result = run_process(extra, std::chrono::seconds(60));
        outputs_ += result.out + result.err;
        return result;
    }

    std::string state() const { return read_text(dir_ / "state" / "korvane_state.json"); }
    std::string log() const { return read_text(dir_ / "korvane.log"); }

    test::TempDir dir_;
    test::FakeSmartctl fake_;
    Json nvme_;
    std::string config_text_;
    std::string outputs_;
};

TEST_F(AlertRun, SendsHoldsBackResendsOnChangeAndClears) {
    test::SmtpServer mail("smtps", "korvane", kMailPassword);
    test::KakaoMock kakao;
    // The stored access token has expired: one refresh, then the message goes out.
    kakao.set_script(
        Json{{kSendPath,
              {reply(401, {{"msg", "this access token does not exist"}, {"code", -401}}), reply(200, {{"result_code", 0}})}},
             {"/oauth/token", {reply(200, {{"access_token", "fresh-access"}, {"expires_in", 21599}})}}});
    write_config(mail.port(), kMailPassword);

    auto result = run();
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_TRUE(mail.message(1)["subject"].get<std::string>().starts_with("[KORVANE][WARNING] "));
    EXPECT_TRUE(contains(log(), "| WARNING | 문제 감지 알림 발송 완료: sent=email,kakao errors=-\n")) << log();
    const auto sends = kakao.requests();
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_TRUE(contains(sends[2]["form"]["template_object"], "[ALERT] ")) << sends[2].dump();
    const std::string first_state = state();
    EXPECT_TRUE(contains(first_state, "\"fingerprint\": \""));
    // The renewed token is written back, and nothing else changes: Kakao no longer takes the token it replaced.
    Json renewed = Json::parse(read_text(dir_ / "config.json"));
    EXPECT_EQ(renewed["kakao"]["access_token"], "fresh-access");
    EXPECT_FALSE(renewed["kakao"]["last_sent_at"].get<std::string>().empty());
    Json original = Json::parse(config_text_);
    for (const char* key :
         {"access_token", "access_token_expires_at", "refresh_token_expires_at", "scope", "last_authorized_at", "last_sent_at"}) {
        renewed["kakao"].erase(key);
        original["kakao"].erase(key);
    }
    EXPECT_EQ(renewed.dump(), original.dump()) << "every other member and its order stay";

    result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(contains(log(), "| INFO | 동일한 알림 상태이므로 재발송 보류\n"));
    EXPECT_TRUE(mail.message(2).is_null());
    EXPECT_EQ(state(), first_state);
    // A dry run shows the alert and says that a real check would not send it now, and why.
    const std::string sent_at = Json::parse(first_state)["sent_at"];
    result = run({"--dry-run"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(contains(result.out, "\n실제 점검이라면 이 알림을 지금 보내지 않습니다: 같은 문제의 알림을 " +
                                         sent_at.substr(0, 10) + " " + sent_at.substr(11, 8) +
                                         "에 이미 보냈습니다. 다음 재알림은 "))
        << result.out;
    EXPECT_EQ(state(), first_state);

    set_nvme_temperature(49);
    result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_FALSE(mail.message(2).is_null()) << "a changed reading is alerted at once";
    EXPECT_NE(state(), first_state);

    // The problem clears: after a second healthy check in a row, one all-clear over both channels, naming
    // the alert that ended, then silence.
    clear_problem();
    const std::string alert_sent_at = Json::parse(state())["sent_at"];
    result = run();
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_TRUE(mail.message(3).is_null()) << "one healthy check is not yet an all-clear";
    EXPECT_EQ(Json::parse(state())["healthy_checks"], 1);
    EXPECT_TRUE(contains(log(), "| INFO | 모든 장치가 정상입니다. 다음 점검에서도 정상이면 정상 복구 알림을 보냅니다.\n"));
    result = run();
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(state(), "{}");
    EXPECT_EQ(mail.message(3)["subject"], "[KORVANE][OK] " + host_name() + " - 모든 장치 정상");
    EXPECT_TRUE(contains(mail.message(3)["body"], "※ " + alert_sent_at.substr(0, 10) + " " + alert_sent_at.substr(11) +
                                                      "에 보낸 WARNING 알림의 문제가 해결되어 모든 장치가 정상입니다.\n"))
        << mail.message(3)["body"];
    EXPECT_TRUE(contains(kakao.requests().back()["form"]["template_object"], "[OK] ")) << kakao.requests().back().dump();
    EXPECT_TRUE(contains(log(), "정상 복구 알림을 보냈습니다: sent=email,kakao errors=-. 상태 파일 초기화 완료: "));
    const std::size_t kakao_sends = kakao.requests().size();
    result = run();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(mail.message(4).is_null()) << "a clean run after the all-clear sends nothing";
    EXPECT_EQ(kakao.requests().size(), kakao_sends);
    EXPECT_TRUE(contains(log(), "| INFO | 문제 없음. 상태 파일 초기화 완료: "));

    for (const std::string& secret : {kMailPassword, kAccessToken, kRefreshToken, kClientSecret, std::string("fresh-access")}) {
        EXPECT_FALSE(contains(log(), secret)) << secret;
        EXPECT_FALSE(contains(outputs_, secret)) << secret;
    }
}

TEST_F(AlertRun, OneChannelIsEnoughAndNoneIsAFailure) {
    test::SmtpServer mail("smtps", "korvane", kMailPassword);
    test::KakaoMock kakao;
    kakao.set_script(Json{{kSendPath, {reply(200, {{"result_code", 0}})}}});
    write_config(mail.port(), "wrong-password");

    auto result = run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(contains(log(), "| WARNING | 문제 감지 알림 발송 완료: sent=kakao errors=이메일 실패: ")) << log();
    const std::string saved = state();
    EXPECT_TRUE(contains(saved, "fingerprint"));

    kakao.set_script(Json{{kSendPath, {reply(403, {{"msg", "insufficient scopes."}, {"code", -402}})}}});
    set_nvme_temperature(50);
    result = run();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.out.starts_with("실행 실패: 이메일 실패: ")) << result.out;
    EXPECT_TRUE(contains(result.out, " / 카카오 실패: HTTP 403: insufficient scopes.")) << result.out;
    EXPECT_EQ(state(), saved) << "nothing was sent, so the next run tries again";
    EXPECT_FALSE(contains(log() + outputs_, "wrong-password"));

    // The all-clear that no channel delivers is kept for the next clean run, like an alert.
    clear_problem();
    result = run();
    EXPECT_EQ(result.exit_code, 0);
    result = run();
    EXPECT_EQ(result.exit_code, 2);
    Json pending = Json::parse(saved);
    pending["healthy_checks"] = 1;
    EXPECT_EQ(Json::parse(state()), pending);
    kakao.set_script(Json{{kSendPath, {reply(200, {{"result_code", 0}})}}});
    result = run();
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(state(), "{}");
    EXPECT_TRUE(contains(kakao.requests().back()["form"]["template_object"], "[OK] "));
}

TEST_F(AlertRun, ServersThatHangUpMidwayLoseNothing) {
    test::SmtpServer mail("drop_in_data");
    test::KakaoMock kakao;
    kakao.set_script(Json{{kSendPath, {Json{{"close", true}}}}});
    write_config(mail.port(), "");
    Json config = Json::parse(config_text_);
    config["smtp"]["use_ssl"] = false;
    config["smtp"]["username"] = "";
    test::write_text(dir_ / "config.json", config.dump());

    auto result = run();
    EXPECT_EQ(result.exit_code, 2) << result.out;
    EXPECT_TRUE(result.out.starts_with("실행 실패: 이메일 실패: ")) << result.out;
    EXPECT_TRUE(contains(result.out, " / 카카오 실패: 네트워크 오류: ")) << result.out;
    EXPECT_TRUE(mail.message().is_null());
    EXPECT_FALSE(contains(state(), "fingerprint")) << "nothing was delivered, so nothing is marked as sent";

    // Once Kakao answers again, the same problem goes out on the next run.
    kakao.set_script(Json{{kSendPath, {reply(200, {{"result_code", 0}})}}});
    result = run();
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_TRUE(contains(state(), "fingerprint"));
}

TEST_F(AlertRun, RunsThatMeetSendOnceAndAnUnwritableStateSendsNothing) {
    test::SmtpServer mail("smtps", "korvane", kMailPassword);
    write_mail_config(mail.port());

    // Two checks started together on an empty state: the lock lets one send and the other hold back.
    const int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove(dir_ / "state" / "korvane_state.json");
        std::vector<std::thread> checks;
        for (int n = 0; n < 2; ++n)
            checks.emplace_back([&] {
                run_process({KORVANE_CHECK_EXE, "--config", (dir_ / "config.json").string()}, std::chrono::seconds(60));
            });
        for (auto& check : checks)
            check.join();
    }
    EXPECT_FALSE(mail.message(rounds).is_null());
    EXPECT_TRUE(mail.message(rounds + 1).is_null()) << "an alert went out twice";

    // A state that cannot be written would resend on every run; the run fails before anything is sent.
    std::filesystem::remove(dir_ / "state" / "korvane_state.json");
    std::filesystem::create_directory(dir_ / "state" / "korvane_state.json");
    const auto result = run();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(contains(result.out, "일반 파일이 아니므로 읽거나 쓰지 않습니다: ")) << result.out;
    EXPECT_TRUE(mail.message(rounds + 1).is_null());
}

TEST_F(AlertRun, AnAllClearWaitsForASecondHealthyCheckAndAStateItCanEmpty) {
    test::SmtpServer mail("smtps", "korvane", kMailPassword);
    write_mail_config(mail.port());

    // A drive at 46/44 °C around warn_temp_c 45: one alert, no all-clear between the returns.
    for (int celsius : {46, 44, 46, 44, 46, 44})
        set_nvme_temperature(celsius), run();
    EXPECT_FALSE(mail.message(1).is_null());
    EXPECT_TRUE(mail.message(2).is_null()) << mail.message(2).dump();

    // A full disk: the all-clear is not sent while the state that records it cannot be emptied.
    set_nvme_temperature(40);
    test::with_file_size_limit(20, [&] {
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(run().exit_code, 2);
    });
    EXPECT_TRUE(mail.message(2).is_null()) << "an all-clear went out on a full disk";
    EXPECT_EQ(run().exit_code, 0);
    EXPECT_EQ(mail.message(2)["subject"], "[KORVANE][OK] " + host_name() + " - 모든 장치 정상");
    EXPECT_EQ(state(), "{}");
    EXPECT_EQ(run().exit_code, 0);
    EXPECT_TRUE(mail.message(3).is_null());
}

// Two healthy checks that meet after an alert send one all-clear: the all-clear is decided under the lock too.
TEST_F(AlertRun, AllClearsThatMeetSendOnce) {
    test::SmtpServer mail("smtps", "korvane", kMailPassword);
    write_mail_config(mail.port());
    clear_problem();
    std::filesystem::create_directories(dir_ / "state");
    const int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        test::write_text(dir_ / "state" / "korvane_state.json",
                         R"({"fingerprint": "f", "sent_at": "2026-01-01T00:00:00", "severity": "warning", "healthy_checks": 1})");
        std::vector<std::thread> checks;
        for (int n = 0; n < 2; ++n)
            checks.emplace_back([&] { run(); });
        for (auto& check : checks)
            check.join();
    }
    EXPECT_FALSE(mail.message(rounds).is_null());
    EXPECT_TRUE(mail.message(rounds + 1).is_null()) << "an all-clear went out twice";
}

// The readings reach the metrics file before anything is sent, so they stay fresh exactly when sending fails.
TEST_F(AlertRun, MetricsAreWrittenWhenSendingFails) {
    write_mail_config(1, {{"smtp", {{"host", "127.0.0.1"}}}}); // nothing listens on port 1
    const auto metrics = dir_ / "korvane.prom";
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--test-email"}}) {
        std::filesystem::remove(metrics);
        std::vector<std::string> with_metrics = arguments;
        with_metrics.insert(with_metrics.end(), {"--metrics-file", metrics.string()});
        EXPECT_EQ(run(with_metrics).exit_code, 2);
        EXPECT_TRUE(contains(read_text(metrics), "korvane_drive_severity{device=\"/dev/nvme0\"")) << arguments.size();
    }
}

// Kakao stops accepting a refresh token once it has issued a new one: the new one is kept even when the send
// that followed the refresh failed, or every later run would fail until the user logs in again.
TEST_F(AlertRun, ARenewedRefreshTokenIsKeptWhenTheSendAfterItFails) {
    test::SmtpServer mail("smtps", "korvane", kMailPassword);
    test::KakaoMock kakao;
    kakao.set_script(Json{{kSendPath,
                           {reply(401, {{"msg", "this access token does not exist"}, {"code", -401}}),
                            reply(500, {{"msg", "internal error"}, {"code", -1}})}},
                          {"/oauth/token",
                           {reply(200, {{"access_token", "A-renewed"},
                                        {"refresh_token", "R-renewed"},
                                        {"expires_in", 21599},
                                        {"refresh_token_expires_in", 5183999}})}}});
    write_config(mail.port(), kMailPassword);

    const auto result = run();
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_TRUE(contains(log(), "errors=카카오 실패: ")) << log();
    const Json written = load_json_file(dir_ / "config.json");
    EXPECT_EQ(written["kakao"]["refresh_token"], "R-renewed");
    EXPECT_EQ(written["kakao"]["access_token"], "A-renewed");
    EXPECT_EQ(written["smtp"]["password"], kMailPassword);
    EXPECT_FALSE(contains(log(), "R-renewed")) << "no token reaches the log";

    // A dry run sends nothing, so it renews and writes nothing.
    const std::string before = read_text(dir_ / "config.json");
    EXPECT_EQ(run({"--dry-run"}).exit_code, 1);
    EXPECT_EQ(read_text(dir_ / "config.json"), before);
}

TEST_F(AlertRun, ALockHeldElsewhereFailsTheRunInItsOwnWords) {
    test::SmtpServer mail("smtps", "korvane", kMailPassword);
    write_mail_config(mail.port(), {{"smtp", {{"timeout_seconds", 1}}}, {"kakao", {{"timeout_seconds", 1}}}});
    std::filesystem::create_directories(dir_ / "state");
    const auto held = FileLock::acquire(dir_ / "state" / "korvane_state.json.lock", std::chrono::seconds(1));
    ASSERT_TRUE(held);

    const auto result = run({"--format", "json"});
    EXPECT_EQ(result.exit_code, 2) << result.out;
    // Every channel's time-out (mail 1 s, Kakao 1 s, the web hook's default 30 s), configured or not, and the
    // 5 s the window's monitoring may wait for its desktop notification.
    const std::string expected = "다른 프로그램이 알림 상태 잠금을 37초 동안 놓지 않아 이번 알림을 처리하지 못했습니다: ";
    EXPECT_TRUE(contains(Json::parse(result.out)["error"], expected)) << result.out;
    EXPECT_TRUE(contains(log(), expected)) << log();
    EXPECT_FALSE(contains(log(), "재발송 보류"));
    EXPECT_TRUE(mail.message(1).is_null());
}

// By default a changed reading is a new situation; with dedupe.ignore_reading_changes only a new drive,
// severity or kind of finding is.
TEST_F(AlertRun, ReadingChangesAlertAgainUnlessTurnedOff) {
    for (const auto& [ignore, mails] : {std::pair{false, 3}, std::pair{true, 1}}) {
        test::SmtpServer mail("smtps", "korvane", kMailPassword);
        write_mail_config(mail.port(), {{"thresholds", {{"warn_temp_c", 34}}}, {"dedupe", {{"ignore_reading_changes", ignore}}}});
        std::filesystem::remove(dir_ / "state" / "korvane_state.json");
        for (int celsius : {35, 36, 35}) {
            set_nvme_temperature(celsius);
            EXPECT_EQ(run().exit_code, 1);
        }
        EXPECT_FALSE(mail.message(mails).is_null()) << ignore;
        EXPECT_TRUE(mail.message(mails + 1).is_null()) << ignore;
        if (ignore) { // a worse severity is still news at once
            set_nvme_temperature(85);
            run();
            EXPECT_FALSE(mail.message(2).is_null());
        }
    }
}

TEST_F(AlertRun, DryRunsAndTestMail) {
    test::SmtpServer mail("smtps", "korvane", kMailPassword);
    write_config(mail.port(), kMailPassword);
    std::filesystem::create_directories(dir_ / "state");
    test::write_text(dir_ / "state" / "korvane_state.json", R"({"fingerprint": "old", "sent_at": "2025-01-01T00:00:00"})");
    const auto before = std::filesystem::last_write_time(dir_ / "state" / "korvane_state.json");

    auto result = run({"--dry-run"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.starts_with("\n=== ALERT SUBJECT ===\n[KORVANE][WARNING] ")) << result.out;
    EXPECT_TRUE(contains(result.out, "\n\n=== ALERT BODY ===\nSSD / NVMe 상태 점검 보고서\n"));
    EXPECT_TRUE(contains(log(), "| INFO | DRY-RUN 모드이므로 실제 메일은 발송하지 않습니다.\n"));

    result = run({"--test-email", "--dry-run"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out.starts_with("\n=== TEST EMAIL SUBJECT ===\n[KORVANE][TEST] ")) << result.out;
    EXPECT_TRUE(contains(result.out, "※ 이 메일은 테스트 발송입니다."));
    EXPECT_TRUE(mail.message(1).is_null());
    EXPECT_EQ(std::filesystem::last_write_time(dir_ / "state" / "korvane_state.json"), before);

    result = run({"--test-email"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(mail.message(1)["subject"].get<std::string>().starts_with("[KORVANE][TEST] "));
    EXPECT_TRUE(contains(log(), "| INFO | 테스트 메일 발송 완료\n"));
    EXPECT_EQ(std::filesystem::last_write_time(dir_ / "state" / "korvane_state.json"), before);

    write_config(mail.port(), "wrong-password");
    result = run({"--test-email"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.out.starts_with("실행 실패: ")) << result.out;

    // A healthy dry run shows the all-clear the stored alert is owed and keeps the state for the real run.
    clear_problem();
    result = run({"--dry-run"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out.starts_with("\n=== RECOVERY SUBJECT ===\n[KORVANE][OK] ")) << result.out;
    EXPECT_TRUE(contains(result.out, "\n\n=== RECOVERY BODY ===\nSSD / NVMe 상태 점검 보고서\n"));
    EXPECT_TRUE(contains(result.out, "※ 2025-01-01 00:00:00에 보낸 - 알림의 문제가 해결되어"));
    EXPECT_TRUE(mail.message(2).is_null());
    EXPECT_EQ(std::filesystem::last_write_time(dir_ / "state" / "korvane_state.json"), before);

    // Turned off, a healthy run clears the state without a word; a dry run changes no file at all.
    Json config = Json::parse(read_text(dir_ / "config.json"));
    config["dedupe"]["notify_recovery"] = false;
    test::write_text(dir_ / "config.json", config.dump());
    result = run({"--dry-run"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::filesystem::last_write_time(dir_ / "state" / "korvane_state.json"), before);
    result = run();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_text(dir_ / "state" / "korvane_state.json"), "{}");
    EXPECT_TRUE(mail.message(2).is_null());
}

} // namespace
} // namespace korvane

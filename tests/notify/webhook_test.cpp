#include "engine/base/digest.h"
#include "engine/base/error.h"
#include "engine/base/text.h"
#include "engine/config/settings.h"
#include "engine/judgement/assessment.h"
#include "engine/platform/json_file.h"
#include "engine/state/alert_state.h"
#include "notify/alert_pass.h"
#include "notify/heartbeat.h"
#include "notify/http_post.h"
#include "notify/webhook.h"
#include "tests/support/test_servers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The token a web hook's path carries, as ntfy topics, Discord and Slack hooks and Home Assistant do.
constexpr const char* kToken = "T0ps3cret-4bc9";
constexpr const char* kPath = "/hooks/T0ps3cret-4bc9";

class Webhook : public ::testing::Test {
protected:
    void SetUp() override { test::trust_test_ca(); }

    static Settings settings_for(const std::string& url, const std::string& format) {
        return read_settings(Json{{"webhook", {{"enabled", true}, {"url", url}, {"format", format}, {"timeout_seconds", 5}}}});
    }

    static AlertMessage alert() {
        std::vector<DeviceResult> results = {test::sample_drive("/dev/sda"), test::sample_drive("/dev/nvme0", 83, "critical")};
        results[1].issues = {{Severity::Critical, "온도가 임계치 초과입니다."}};
        const OverallSummary overall = build_overall_summary(results);
        return {MessageKind::Alert, "[KORVANE][CRITICAL] PC - 문제 장치 1개", "mail body", results, overall, "PC"};
    }

    static std::string failure(const std::function<void()>& action) {
        try {
            action();
        } catch (const KorvaneError& error) {
            return error.what();
        }
        return "(no failure)";
    }
};

TEST_F(Webhook, PostsEachFormatTheWayItsReceiverReadsIt) {
    test::HttpMock receiver;
    receiver.set_script(Json{{kPath, {{{"status", 200}, {"raw", "ok"}}}}});
    const std::string lines = "[CRITICAL] Test SSD /dev/nvme0 (/dev/nvme0) | 83°C | 온도가 임계치 초과입니다.";
    const std::string subject = "[KORVANE][CRITICAL] PC - 문제 장치 1개";

    send_webhook(settings_for(receiver.base_url() + kPath, "json").webhook, alert());
    Json request = receiver.requests().back();
    EXPECT_EQ(request["headers"]["content-type"], "application/json");
    const Json body = Json::parse(request["body"].get<std::string>());
    EXPECT_EQ(body["host"], "PC");
    EXPECT_EQ(body["severity"], "critical");
    EXPECT_EQ(body["subject"], subject);
    EXPECT_EQ(body["text"], lines);
    ASSERT_EQ(body["drives"].size(), 2u);
    EXPECT_EQ(body["drives"][1], device_result_to_json(alert().results[1])) << "each drive as a JSON report has it";

    send_webhook(settings_for(receiver.base_url() + kPath, "ntfy").webhook, alert());
    request = receiver.requests().back();
    EXPECT_EQ(request["headers"]["content-type"], "text/plain; charset=utf-8");
    EXPECT_EQ(request["headers"]["title"], "=?UTF-8?B?" + base64_encode(subject) + "?=");
    EXPECT_EQ(request["headers"]["priority"], "5");
    EXPECT_EQ(request["headers"]["tags"], "rotating_light");
    EXPECT_EQ(request["body"], lines);

    send_webhook(settings_for(receiver.base_url() + kPath, "discord").webhook, alert());
    EXPECT_EQ(Json::parse(receiver.requests().back()["body"].get<std::string>()), Json({{"content", subject + "\n" + lines}}));
    send_webhook(settings_for(receiver.base_url() + kPath, "slack").webhook, alert());
    EXPECT_EQ(Json::parse(receiver.requests().back()["body"].get<std::string>()), Json({{"text", subject + "\n" + lines}}));
    for (const Json& each : receiver.requests())
        EXPECT_EQ(each["path"], kPath);

    // Plain HTTP, for a receiver on the local network.
    test::HttpMock local(test::HttpMock::Scheme::Http);
    local.set_script(Json{{kPath, {{{"status", 204}, {"raw", ""}}}}});
    EXPECT_NO_THROW(send_webhook(settings_for(local.base_url() + kPath, "slack").webhook, alert()));
    EXPECT_EQ(local.requests().size(), 1u);

    // Priorities by severity, and Discord's limit of 2,000 characters.
    AlertMessage warning = alert();
    warning.overall.severity = Severity::Warning;
    EXPECT_EQ(build_webhook_request(WebhookFormat::Ntfy, warning).headers[1].second, "4");
    AlertMessage all_clear = alert();
    all_clear.kind = MessageKind::Recovery;
    EXPECT_EQ(build_webhook_request(WebhookFormat::Ntfy, all_clear).headers[1].second, "3");
    AlertMessage long_name = alert();
    long_name.hostname = std::string(3000, 'x');
    const std::string content = Json::parse(build_webhook_request(WebhookFormat::Discord, long_name).body)["content"];
    EXPECT_EQ(count_code_points(content), 2000u);
    EXPECT_TRUE(content.ends_with("…"));
}

// The URL's path and query carry the token: a failure names the host alone.
TEST_F(Webhook, FailuresNameTheHostAndNeverTheToken) {
    test::HttpMock receiver;
    const std::string path_and_query = kPath + std::string("?key=") + kToken;
    receiver.set_script(Json{{path_and_query, {{{"status", 404}, {"raw", std::string("unknown hook ") + kPath}}}}});
    const std::string url = receiver.base_url() + path_and_query;
    const std::string rejected = failure([&] { send_webhook(settings_for(url, "json").webhook, alert()); });
    EXPECT_EQ(rejected, "HTTP 404 (127.0.0.1): unknown hook ***");

    // Echoed decoded or encoded, the token is hidden all the same.
    const std::string korean_path = "/hooks/%ED%86%A0%ED%81%B0-" + std::string(kToken);
    for (const std::string& echo : {std::string("/hooks/토큰-") + kToken, std::string("/hooks/%ed%86%a0%ed%81%b0-") + kToken,
                                    std::string("%2Fhooks%2F%ED%86%A0%ED%81%B0-") + kToken}) {
        receiver.set_script(Json{{korean_path, {{{"status", 403}, {"raw", "no hook " + echo}}}}});
        const std::string said =
            failure([&] { send_webhook(settings_for(receiver.base_url() + korean_path, "json").webhook, alert()); });
        EXPECT_EQ(said.find(kToken), std::string::npos) << said;
        EXPECT_EQ(said.find("토큰"), std::string::npos) << said;
    }

    const std::string unreachable =
        failure([&] { send_webhook(settings_for("https://127.0.0.1:1/x/" + std::string(kToken), "json").webhook, alert()); });
    EXPECT_TRUE(unreachable.starts_with("네트워크 오류: ")) << unreachable;
    EXPECT_TRUE(unreachable.ends_with("(127.0.0.1)")) << unreachable;

    struct Refused {
        std::string url, format, error;
    };
    for (const auto& [bad_url, format, error] : std::vector<Refused>{
             {"ftp://h.example/x", "json", "웹 훅 URL은 https:// 또는 http://로 시작해야 합니다: h.example"},
             {"h.example/hook", "json", "웹 훅 URL은 https:// 또는 http://로 시작해야 합니다: (주소를 읽을 수 없음)"},
             {"T0ps3cret-4bc9", "json", "웹 훅 URL은 https:// 또는 http://로 시작해야 합니다: (주소를 읽을 수 없음)"},
             {"https://h.example/x", "teams", "웹 훅 형식을 알 수 없습니다: teams (json, ntfy, discord, slack 중 하나)"},
             {"https://h.example/x\r\nX-Evil: 1", "json",
              "웹 훅 URL(webhook.url)에 제어 문자(줄바꿈 등)가 들어 있어 사용할 수 없습니다."},
         }) {
        const Settings settings = settings_for(bad_url, format);
        EXPECT_TRUE(settings.webhook.configured()) << bad_url;
        EXPECT_EQ(failure([&] { send_webhook(settings.webhook, alert()); }), error) << bad_url;
    }
    for (const auto& [url_text, host] :
         std::vector<std::pair<std::string, std::string>>{{"https://user:pw@ntfy.example:8443/topic?auth=x", "ntfy.example"},
                                                          {"http://[::1]:8123/api/webhook/id", "[::1]"},
                                                          {"https://hooks.slack.com", "hooks.slack.com"}})
        EXPECT_EQ(settings_for(url_text, "json").webhook.host(), host);
}

// A receiver that answers without end is read up to a small cap and hung up on: the send returns at once with
// the answer it gave, and neither waits for nor keeps the rest.
TEST_F(Webhook, AReplyWithoutEndIsCutAtTheCap) {
    test::HttpMock receiver(test::HttpMock::Scheme::Http);
    for (const int status : {200, 500}) {
        receiver.set_script(Json{{kPath, {{{"status", status}, {"endless", true}}}}});
        const auto started = std::chrono::steady_clock::now();
        const std::string said =
            failure([&] { send_webhook(settings_for(receiver.base_url() + kPath, "json").webhook, alert()); });
        EXPECT_EQ(said, status == 200 ? "(no failure)" : "HTTP 500 (127.0.0.1): " + std::string(300, 'x') + "…");
        // Hung up on at the cap, not read on until the channel's 5 s time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << status;
    }
}

// A secret is hidden wherever it appears in what is shown, however often.
TEST(HttpPost, EverySecretInAReplyIsHidden) {
    EXPECT_EQ(without_secrets("token T0k3n refused: T0k3n, T0k3nT0k3n", {"T0k3n"}), "token *** refused: ***, ******");
    EXPECT_EQ(without_secrets("a%20b and a b", {"a%20b", "a b"}), "*** and ***");
}

// Where a failed run's word goes: the fail URL, else healthchecks.io's "/fail" form of a URL without a query.
TEST(Heartbeat, TheFailFormAndTheRefusals) {
    struct Case {
        Json section;
        std::string ok, failed, refusal;
    };
    const Case cases[] = {
        {{{"url", "https://hc-ping.com/abc-123"}}, "https://hc-ping.com/abc-123", "https://hc-ping.com/abc-123/fail", ""},
        {{{"url", "https://hc-ping.com/abc-123/"}}, "https://hc-ping.com/abc-123/", "https://hc-ping.com/abc-123/fail", ""},
        {{{"url", "https://kuma.example/api/push/K1?status=up"}}, "https://kuma.example/api/push/K1?status=up", "", ""},
        {{{"url", "https://hc-ping.com/abc-123#main"}},
         "https://hc-ping.com/abc-123#main",
         "https://hc-ping.com/abc-123/fail",
         ""},
        {{{"url", "https://kuma.example/api/push/K1?status=up"}, {"fail_url", "https://kuma.example/api/push/K1?status=down"}},
         "https://kuma.example/api/push/K1?status=up",
         "https://kuma.example/api/push/K1?status=down",
         ""},
        {{{"url", "hc-ping.com/abc-123"}},
         "hc-ping.com/abc-123",
         "hc-ping.com/abc-123/fail",
         "하트비트 URL은 https:// 또는 http://로 시작해야 합니다: (주소를 읽을 수 없음)"},
    };
    for (const Case& each : cases) {
        const HeartbeatSettings heartbeat = read_settings(Json{{"heartbeat", each.section}}).heartbeat;
        EXPECT_EQ(heartbeat.target(false), each.ok);
        EXPECT_EQ(heartbeat.target(true), each.failed);
        EXPECT_EQ(heartbeat.refusal, each.refusal);
    }
    EXPECT_EQ(read_settings(Json::object()).heartbeat.timeout_seconds, 10);
    // A refused or missing URL is a logged line, never a failure.
    EXPECT_EQ(ping_heartbeat(read_settings(Json{{"heartbeat", cases[2].section}}).heartbeat, true, "x"),
              "하트비트를 보내지 못했습니다: 실패 알림 URL이 없어 실패를 하트비트로 알리지 않았습니다 (kuma.example): "
              "heartbeat.fail_url을 설정해 주세요.");
    EXPECT_EQ(ping_heartbeat(read_settings(Json::object()).heartbeat, false, "OK 1/1"), "");
}

// Tapering: an unchanged problem is reminded of after 6 h, then 12 h, then a day; a change starts afresh. Every
// alert says when the next reminder comes.
TEST(Reminders, TaperingWaitsTwiceAsLongEachTimeAndAChangeStartsAfresh) {
    test::TempDir dir;
    Settings settings = read_settings(Json{{"dedupe", {{"resend_mode", "tapering"}, {"state_file", "state.json"}}}});
    std::vector<std::string> shown;
    const DesktopChannel desktop = [&](const DesktopAlert& alert) {
        shown.push_back(alert.title);
        return true;
    };
    const auto pass = [&](const std::vector<DeviceResult>& results) {
        return run_alert_pass(settings, dir.path(), results, build_overall_summary(results), "PC", "log", false, desktop);
    };
    const auto sent_hours_ago = [&](int hours) {
        Json state = load_json_file(dir / "state.json");
        state["sent_at"] = format_iso_local(local_now() - std::chrono::hours(hours) - std::chrono::minutes(1));
        save_json_file(dir / "state.json", state);
    };
    std::vector<DeviceResult> hot = {test::sample_drive("/dev/nvme0", 83, "critical")};
    hot[0].issues = {{Severity::Critical, "온도가 임계치 초과입니다.", FindingKind::Temperature}};
    struct Step {
        int hours_ago; // -1: right after the last
        AlertAction action;
        std::string note;
    };
    for (const auto& [hours_ago, action, note] : std::vector<Step>{{-1, AlertAction::Sent, "6시간 뒤"},
                                                                   {-1, AlertAction::HeldBack, ""},
                                                                   {6, AlertAction::Sent, "12시간 뒤"},
                                                                   {6, AlertAction::HeldBack, ""},
                                                                   {12, AlertAction::Sent, "1일 뒤"}}) {
        if (hours_ago >= 0)
            sent_hours_ago(hours_ago);
        const AlertPassResult result = pass(hot);
        EXPECT_EQ(result.action, action) << hours_ago << " " << note;
        if (!note.empty()) {
            EXPECT_NE(result.body.find("같은 상태가 이어지면 다음 알림: " + note), std::string::npos) << result.body;
        }
    }
    EXPECT_EQ(load_json_file(dir / "state.json")["reminders"], 2);
    hot.push_back(test::sample_drive("/dev/sda", 75, "warning"));
    hot[1].issues = {{Severity::Warning, "온도가 경고치 초과입니다.", FindingKind::Temperature}};
    const AlertPassResult changed = pass(hot);
    EXPECT_EQ(changed.action, AlertAction::Sent);
    EXPECT_NE(changed.body.find("다음 알림: 6시간 뒤"), std::string::npos);
    EXPECT_FALSE(load_json_file(dir / "state.json").contains("reminders"));

    // The fixed mode says its interval too, and keeps it.
    EXPECT_EQ(next_reminder_note(reminder_interval_minutes(read_settings(Json::object()).dedupe, 5)),
              "같은 상태가 이어지면 다음 알림: 6시간 뒤");
    EXPECT_EQ(reminder_interval_minutes(settings.dedupe, 40), kMaxReminderMinutes);
}

// The web hook alone alerts, holds back, sends the all-clear and counts as delivered as mail does.
TEST_F(Webhook, AlertsHoldsBackAndClearsLikeMail) {
    test::HttpMock receiver;
    receiver.set_script(Json{{kPath, {{{"status", 200}, {"raw", ""}}}}});
    test::TempDir dir;
    Settings settings = settings_for(receiver.base_url() + kPath, "ntfy");
    settings.dedupe.state_file = (dir / "state.json").string();
    const std::vector<DeviceResult> problem = alert().results;
    const std::vector<DeviceResult> healthy = {test::sample_drive("/dev/sda"), test::sample_drive("/dev/nvme0")};
    const auto pass = [&](const std::vector<DeviceResult>& results) {
        return run_alert_pass(settings, dir.path(), results, build_overall_summary(results), "PC", "log", false);
    };

    const AlertPassResult sent = pass(problem);
    EXPECT_EQ(sent.action, AlertAction::Sent);
    EXPECT_EQ(sent.outcome.sent, std::vector<std::string>{"webhook"});
    EXPECT_EQ(pass(problem).action, AlertAction::HeldBack);
    EXPECT_EQ(pass(healthy).action, AlertAction::RecoveryPending);
    EXPECT_EQ(pass(healthy).action, AlertAction::Recovered);
    const auto requests = receiver.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["headers"]["priority"], "5");
    EXPECT_EQ(requests[1]["headers"]["priority"], "3") << "the all-clear";

    // Failing is failing: nothing is recorded as sent, and the next run tries again.
    receiver.set_script(Json{{kPath, {{{"status", 500}, {"raw", "down"}}}}});
    EXPECT_EQ(failure([&] { pass(problem); }), "웹 훅 실패: HTTP 500 (127.0.0.1): down");
    receiver.set_script(Json{{kPath, {{{"status", 200}, {"raw", ""}}}}});
    EXPECT_EQ(pass(problem).action, AlertAction::Sent);
}

} // namespace
} // namespace korvane

#include "engine/base/error.h"
#include "engine/base/text.h"
#include "engine/platform/json_file.h"
#include "notify/channels.h"
#include "notify/kakao_auth.h"
#include "notify/kakao_send.h"
#include "tests/support/test_servers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

namespace korvane {
namespace {

using test::KakaoMock;

const std::string kSendPath = "/v2/api/talk/memo/default/send";

Json reply(int status, const Json& body) { return Json{{"status", status}, {"json", body}}; }
Json raw_reply(int status, const std::string& body) { return Json{{"status", status}, {"raw", body}}; }

std::string failure_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const KorvaneError& error) {
        return error.what();
    }
    return "(no failure)";
}

Json kakao_config(const std::string& access, const std::string& refresh) {
    return Json{{"kakao",
                 {{"enabled", true},
                  {"rest_api_key", "rest-key"},
                  {"client_secret", "  "},
                  {"redirect_uri", "http://127.0.0.1:38765/kakao/callback"},
                  {"link_url", "https://example.com/status"},
                  {"button_title", ""},
                  {"access_token", access},
                  {"refresh_token", refresh},
                  {"timeout_seconds", 5}}}};
}

class KakaoTest : public ::testing::Test {
protected:
    void SetUp() override { test::trust_test_ca(); }
};

TEST(KakaoAuthorizeUrl, FormEncodedInOrder) {
    EXPECT_EQ(build_kakao_authorize_url(" rest key ", "http://127.0.0.1:38765/kakao/callback"),
              "https://kauth.kakao.com/oauth/authorize?response_type=code&client_id=rest+key"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A38765%2Fkakao%2Fcallback&scope=talk_message&prompt=login");
    EXPECT_EQ(build_kakao_authorize_url("k", "r", "  ", ""),
              "https://kauth.kakao.com/oauth/authorize?response_type=code&client_id=k&redirect_uri=r");
    EXPECT_EQ(form_urlencode({{"text", "온도 a&b=c"}}), "text=%EC%98%A8%EB%8F%84+a%26b%3Dc");

    ::setenv("KORVANE_KAKAO_AUTH_URL", "http://127.0.0.1:1", 1);
    EXPECT_THROW(build_kakao_authorize_url("k", "r"), KorvaneError) << "only https may replace the servers";
    ::unsetenv("KORVANE_KAKAO_AUTH_URL");
}

TEST(KakaoConfigured, NeedsKeyRedirectLinkAndAToken) {
    const auto configured = [](const Json& config) { return read_settings(config).kakao.configured(); };
    EXPECT_TRUE(configured(kakao_config("", "refresh")));
    EXPECT_TRUE(configured(kakao_config("access", "")));
    EXPECT_FALSE(configured(kakao_config(" ", " ")));
    Json no_link = kakao_config("a", "r");
    no_link["kakao"]["link_url"] = " ";
    EXPECT_FALSE(configured(no_link));
    Json disabled = kakao_config("a", "r");
    disabled["kakao"]["enabled"] = "";
    EXPECT_FALSE(configured(disabled));
    EXPECT_FALSE(configured(Json{{"kakao", "on"}}));
}

TEST_F(KakaoTest, PostFormJsonTurnsEveryReplyIntoAResultOrAnError) {
    KakaoMock mock;
    const std::string url = mock.base_url() + "/oauth/token";
    const std::string long_text(400, 'x');
    const std::vector<std::pair<Json, std::string>> cases = {
        {reply(400, {{"error", "invalid_grant"},
                     {"error_description", "authorization code not found for code=XXXX"},
                     {"error_code", "KOE320"}}),
         "HTTP 400: authorization code not found for code=XXXX"},
        {reply(401, {{"msg", "this access token does not exist"}, {"code", -401}}), "HTTP 401: this access token does not exist"},
        {raw_reply(500, "upstream broke"), "HTTP 500: upstream broke"},
        {raw_reply(503, ""), "HTTP 503: Service Unavailable"},
        {reply(400, Json::array({1})), "HTTP 400: [1]"},
        {reply(200, Json::array({1})), "JSON 응답 형식이 올바르지 않습니다."},
        {raw_reply(200, long_text), "JSON 응답 파싱 실패: " + long_text.substr(0, 300)},
        {reply(200, {{"msg", "quota"}, {"code", -10}}), "quota"},
        {reply(200, {{"error", "invalid_request"}}), "invalid_request"},
        {reply(200, {{"error", false}, {"msg", ""}, {"ok", 1}}), "(no failure)"},
        {raw_reply(500, long_text), "HTTP 500: " + long_text.substr(0, 300) + "…"},
    };
    for (const auto& [scripted, expected] : cases) {
        mock.set_script(Json{{"/oauth/token", Json::array({scripted})}, {"_case", expected}});
        EXPECT_EQ(failure_text([&] { post_form_json(url, {{"a", "1"}}); }), expected) << scripted.dump();
    }
    const Json request = mock.requests().back();
    EXPECT_EQ(request["headers"]["content-type"], "application/x-www-form-urlencoded;charset=utf-8");

    // A server that echoes the request never puts what was sent into the error.
    mock.set_script(
        Json{{"/oauth/token", Json::array({raw_reply(400, "got Bearer SECRET-TOKEN-123 refresh=SECRET-REFRESH-456")})}});
    EXPECT_EQ(failure_text([&] {
                  post_form_json(url, {{"refresh_token", "SECRET-REFRESH-456"}}, {{"Authorization", "Bearer SECRET-TOKEN-123"}});
              }),
              "HTTP 400: got Bearer *** refresh=***");
    // The REST key and the client secret too, and every value also as the form encodes it, in either case.
    mock.set_script(Json{{"/oauth/token", Json::array({raw_reply(400, "client_id=REST-KEY-9911&refresh_token=rt%2Bsecret%2F77 "
                                                                      "client_secret=cs%2bsecret%3d; rt+secret/77")})}});
    EXPECT_EQ(failure_text([&] {
                  post_form_json(
                      url, {{"client_id", "REST-KEY-9911"}, {"refresh_token", "rt+secret/77"}, {"client_secret", "cs+secret="}});
              }),
              "HTTP 400: client_id=***&refresh_token=*** client_secret=***; ***");

    mock.set_script(Json{{"/oauth/token", Json::array({Json{{"status", 200}, {"json", {{"ok", 1}}}, {"delay", 5}}})}});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(failure_text([&] { post_form_json(url, {}, {}, 1); }).starts_with("네트워크 오류: "));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));

    EXPECT_TRUE(failure_text([&] { post_form_json("https://127.0.0.1:1/oauth/token", {}); }).starts_with("네트워크 오류: "));

    mock.set_script(Json{{"/oauth/token", Json::array({Json{{"close", true}}})}});
    EXPECT_TRUE(failure_text([&] { post_form_json(url, {}); }).starts_with("네트워크 오류: "));
}

TEST_F(KakaoTest, CodeExchangeAndRefreshSendTheirFormsInOrder) {
    KakaoMock mock;
    mock.set_script(Json{{"/oauth/token", Json::array({reply(200, {{"access_token", "A1"}, {"refresh_token", "R1"}})})}});
    EXPECT_EQ(exchange_kakao_authorize_code(" key ", " http://r ", " code ", "  ")["access_token"], "A1");
    refresh_kakao_token_payload("key", "R0", " secret ");
    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["body"], "grant_type=authorization_code&client_id=key&redirect_uri=http%3A%2F%2Fr&code=code");
    EXPECT_EQ(requests[1]["body"], "grant_type=refresh_token&client_id=key&refresh_token=R0&client_secret=secret");
}

TEST(KakaoTokens, ReplyIsWrittenIntoTheSection) {
    const LocalTime now = *parse_iso_local("2025-03-01T09:00:00");
    KakaoSettings section =
        read_settings(
            Json{{"kakao",
                  {{"refresh_token", "R0"}, {"refresh_token_expires_at", "2025-04-01T00:00:00"}, {"scope", " profile "}}}})
            .kakao;
    update_kakao_tokens_from_payload(section, Json{{"access_token", " A1 "}, {"expires_in", 21599}}, now);
    const auto tokens = [](const KakaoSettings& kakao) {
        return std::vector<std::string>{kakao.refresh_token, kakao.refresh_token_expires_at, kakao.scope,
                                        kakao.access_token,  kakao.access_token_expires_at,  kakao.last_authorized_at};
    };
    EXPECT_EQ(tokens(section), (std::vector<std::string>{"R0", "2025-04-01T00:00:00", "profile", "A1", "2025-03-01T14:59:59",
                                                         "2025-03-01T09:00:00"}));
    update_kakao_tokens_from_payload(
        section,
        Json{{"access_token", "A2"}, {"refresh_token", "R2"}, {"refresh_token_expires_in", "5183999"}, {"scope", "talk_message"}},
        now);
    EXPECT_EQ(section.refresh_token, "R2");
    EXPECT_EQ(section.refresh_token_expires_at, "2025-04-30T08:59:59");
    EXPECT_EQ(section.scope, "talk_message");
}

TEST_F(KakaoTest, AccessTokenIsUsedWhilePresentAndRefreshedWhenMissing) {
    KakaoMock mock;
    mock.set_script(Json{{"/oauth/token", Json::array({reply(200, {{"access_token", "A-new"}, {"expires_in", 60}})})}});
    Json stored_config = kakao_config("A-old", "R");
    stored_config["kakao"]["access_token_expires_at"] = "2000-01-01T00:00:00";
    KakaoSettings stored = read_settings(stored_config).kakao;
    EXPECT_EQ(ensure_kakao_access_token(stored), "A-old");
    EXPECT_TRUE(mock.requests().empty());

    KakaoSettings missing = read_settings(kakao_config("", "R")).kakao;
    EXPECT_EQ(ensure_kakao_access_token(missing), "A-new");
    EXPECT_EQ(missing.access_token, "A-new");
    EXPECT_EQ(mock.requests().size(), 1u);

    KakaoSettings neither = read_settings(kakao_config("", "")).kakao;
    EXPECT_EQ(failure_text([&] { ensure_kakao_access_token(neither); }),
              "카카오 액세스 토큰이 없고 리프레시 토큰도 준비되지 않았습니다.");
    mock.set_script(Json{{"/oauth/token", Json::array({reply(200, {{"token_type", "bearer"}})})}});
    EXPECT_EQ(failure_text([&] { ensure_kakao_access_token(missing = read_settings(kakao_config("", "R")).kakao); }),
              "카카오 토큰 갱신 후에도 액세스 토큰이 없습니다.");
}

TEST_F(KakaoTest, SendsTheTextTemplateAndRetriesOnceAfterARejectedToken) {
    KakaoMock mock;
    const Json rejected = reply(401, {{"msg", "this access token does not exist"}, {"code", -401}});
    mock.set_script(Json{{kSendPath, Json::array({rejected, reply(200, {{"result_code", 0}})})},
                         {"/oauth/token", Json::array({reply(200, {{"access_token", "A-new"}, {"expires_in", 21599}})})}});
    KakaoSettings config = read_settings(kakao_config("A-old", "R")).kakao;
    std::string text = "  [ALERT] 사무실 | ";
    while (count_code_points(text) < 260)
        text += "가";
    send_kakao_message(config, text);

    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer A-old");
    EXPECT_EQ(requests[1]["path"], "/oauth/token");
    EXPECT_EQ(requests[2]["headers"]["authorization"], "Bearer A-new");
    const std::string sent_object = requests[2]["form"]["template_object"];
    EXPECT_TRUE(sent_object.starts_with(R"({"object_type":"text","text":"[ALERT] 사무실 | 가가)")) << sent_object;
    const Json parsed = Json::parse(sent_object);
    EXPECT_EQ(count_code_points(parsed["text"].get<std::string>()), 200u);
    EXPECT_EQ(parsed["link"],
              Json({{"web_url", "https://example.com/status"}, {"mobile_web_url", "https://example.com/status"}}));
    EXPECT_EQ(parsed["button_title"], "상세 보기");
    EXPECT_EQ(config.access_token, "A-new");
    EXPECT_TRUE(parse_iso_local(config.last_sent_at).has_value());
}

TEST_F(KakaoTest, SendFailures) {
    KakaoMock mock;
    struct Case {
        Json config;
        Json script;
        std::string error;
        std::size_t requests;
    };
    Json disabled = kakao_config("A", "R");
    disabled["kakao"]["enabled"] = false;
    Json no_link = kakao_config("A", "R");
    no_link["kakao"]["link_url"] = "";
    const Json expired = reply(401, {{"msg", "this access token is already expired"}, {"code", -401}});
    const std::vector<Case> cases = {
        {disabled, Json::object(), "카카오 알림이 비활성화되어 있습니다.", 0},
        {no_link, Json::object(), "카카오 링크 URL이 비어 있습니다.", 0},
        {kakao_config("A", ""), Json{{kSendPath, {expired}}}, "카카오 액세스 토큰이 없고 리프레시 토큰도 준비되지 않았습니다.",
         1},
        {kakao_config("A", "R"), Json{{kSendPath, {reply(403, {{"msg", "insufficient scopes."}, {"code", -402}})}}},
         "HTTP 403: insufficient scopes.", 1},
        {kakao_config("A", "R"), Json{{kSendPath, {reply(200, {{"result_code", 3}})}}}, "카카오 알림 발송 실패: result_code=3",
         1},
        {kakao_config("A", "R"),
         Json{{kSendPath, {expired}},
              {"/oauth/token",
               {reply(400, {{"error", "invalid_grant"},
                            {"error_description", "expired_or_invalid_refresh_token"},
                            {"error_code", "KOE322"}})}}},
         "HTTP 400: expired_or_invalid_refresh_token", 2},
        {kakao_config("A", "R"), Json{{kSendPath, {expired, expired}}, {"/oauth/token", {reply(200, {{"access_token", "B"}})}}},
         "HTTP 401: this access token is already expired", 3},
        // A token that would add a header is refused, whether it was stored or came back from a refresh.
        {kakao_config("A\r\nX-Injected: yes", "R"), Json::object(),
         "kakao.access_token에 제어 문자(줄바꿈 등)가 들어 있어 사용할 수 없습니다.", 0},
        {kakao_config("A", "R"),
         Json{{kSendPath, {expired}}, {"/oauth/token", {reply(200, {{"access_token", "B\r\nX-Injected: yes"}})}}},
         "카카오 서버가 보낸 access_token에 제어 문자(줄바꿈 등)가 들어 있어 사용할 수 없습니다.", 2},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto c = cases[i];
        c.script["_case"] = i;
        mock.set_script(c.script);
        const std::size_t before = mock.requests().size();
        KakaoSettings kakao = read_settings(c.config).kakao;
        EXPECT_EQ(failure_text([&] { send_kakao_message(kakao, "hello"); }), c.error) << i;
        EXPECT_EQ(mock.requests().size() - before, c.requests) << i;
        EXPECT_TRUE(kakao.last_sent_at.empty()) << i;
    }
}

TEST_F(KakaoTest, DispatchReportsEveryChannel) {
    KakaoMock mock;
    mock.set_script(Json{{kSendPath, {reply(200, {{"result_code", 0}})}}});
    // A mail server that does not exist: the mail channel fails, Kakao still goes out.
    Json config = kakao_config("A", "R");
    config["smtp"] = {{"host", "127.0.0.1"},    {"port", 1},           {"use_ssl", false}, {"from_addr", "a@x.kr"},
                      {"to_addrs", {"b@y.kr"}}, {"timeout_seconds", 2}};
    const auto dispatch = [](const Json& document) {
        Settings settings = read_settings(document);
        return send_over_channels(make_alert_channels(settings), {MessageKind::Alert, "s", "b", {}, {}, "PC"});
    };
    const NotificationOutcome outcome = dispatch(config);
    EXPECT_EQ(outcome.sent, std::vector<std::string>{"kakao"});
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_TRUE(outcome.errors[0].starts_with("이메일 실패: ")) << outcome.errors[0];

    // A field the reader refuses fails its own channel only; reading the configuration never fails on it.
    mock.set_script(Json{{kSendPath, {reply(200, {{"result_code", 0}})}}});
    Json refused = config;
    refused["smtp"]["username"] = "me\r\nRCPT TO:<evil@z.kr>";
    const NotificationOutcome kakao_only = dispatch(refused);
    EXPECT_EQ(kakao_only.sent, std::vector<std::string>{"kakao"});
    EXPECT_EQ(kakao_only.errors,
              std::vector<std::string>{
                  "이메일 실패: SMTP 사용자(smtp.username)에 제어 문자(줄바꿈 등)가 들어 있어 사용할 수 없습니다."});

    mock.set_script(Json{{kSendPath, {reply(403, {{"msg", "insufficient scopes."}, {"code", -402}})}}});
    const std::string both = failure_text([&] { dispatch(config); });
    EXPECT_TRUE(both.starts_with("이메일 실패: ")) << both;
    EXPECT_TRUE(both.ends_with(" / 카카오 실패: HTTP 403: insufficient scopes.")) << both;

    EXPECT_EQ(failure_text([&] { dispatch(Json::object()); }),
              "활성화된 알림 채널이 없습니다. SMTP 또는 카카오 설정을 확인해 주세요.");
    Json no_link = kakao_config("A", "R");
    no_link["kakao"]["link_url"] = "";
    const std::size_t before = mock.requests().size();
    EXPECT_EQ(failure_text([&] { dispatch(no_link); }), "활성화된 알림 채널이 없습니다. SMTP 또는 카카오 설정을 확인해 주세요.");
    EXPECT_EQ(mock.requests().size(), before);
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// A run hands back only what it renewed, into the file as it is now: a token issued later (on the Kakao page
// while the run was sending) is never replaced by an older one, and nothing else in the file changes.
TEST(KakaoTokens, RenewedTokensAreKeptInTheFileAsItIsNow) {
    struct Case {
        std::string name;
        Json on_disk_kakao;  ///< what the file holds when the run ends
        KakaoSettings after; ///< the run's Kakao settings at its end
        bool changed;
        Json expected_kakao;
    };
    const Json started = {{"enabled", true},
                          {"access_token", "A1"},
                          {"refresh_token", "R1"},
                          {"last_authorized_at", "2026-12-16 09:00:00"},
                          {"last_sent_at", ""}};
    KakaoSettings before = read_settings(Json{{"kakao", started}}).kakao;
    KakaoSettings renewed = before;
    renewed.access_token = "A2";
    renewed.refresh_token = "R2";
    renewed.access_token_expires_at = "2026-12-16T16:00:00";
    renewed.last_authorized_at = "2026-12-16T10:00:00";
    KakaoSettings sent = before;
    sent.last_sent_at = "2026-12-16T10:00:01";
    Json page_issued = started;
    page_issued["access_token"] = "PAGE-A";
    page_issued["refresh_token"] = "PAGE-R";
    page_issued["last_authorized_at"] = "2026-12-16 10:30:00";

    Json renewed_kakao = started;
    renewed_kakao.merge_patch({{"access_token", "A2"},
                               {"refresh_token", "R2"},
                               {"last_authorized_at", "2026-12-16T10:00:00"},
                               {"access_token_expires_at", "2026-12-16T16:00:00"},
                               {"refresh_token_expires_at", ""},
                               {"scope", ""}});
    Json page_sent = page_issued;
    page_sent["last_sent_at"] = "2026-12-16T10:00:01";
    const std::vector<Case> cases = {
        {"renewed", started, renewed, true, renewed_kakao},
        {"issued on the page meanwhile", page_issued, renewed, false, page_issued},
        {"nothing renewed", started, before, false, started},
        {"sent only", page_issued, sent, true, page_sent},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto path = dir.path() / "config.json";
        const Json document = {{"smtp", {{"password", "pw"}}}, {"kakao", c.on_disk_kakao}, {"mine", 1}};
        test::write_text(path, document.dump());
        EXPECT_EQ(keep_renewed_kakao_tokens(path, before, c.after), c.changed) << c.name;
        Json expected = document;
        expected["kakao"] = c.expected_kakao;
        if (c.changed)
            EXPECT_EQ(load_json_file(path).dump(), expected.dump()) << c.name;
        else
            EXPECT_EQ(test::read_text(path), document.dump()) << c.name << ": the file is not written";
    }
    // A file that cannot be read loses nothing and fails nothing: the run's own outcome stands.
    test::TempDir dir;
    test::write_text(dir.path() / "config.json", "{broken");
    EXPECT_FALSE(keep_renewed_kakao_tokens(dir.path() / "config.json", before, renewed));
    EXPECT_EQ(test::read_text(dir.path() / "config.json"), "{broken");
}

// One bound for a whole dispatch: what a run waits for another's to let go of the alert state, and what covers
// the window's wait for its desktop notification (5 s) beside both time-outs; never under 1 s or over 10 min.
TEST(AlertDispatchBound, EveryChannelsTimeOutWithinItsLimits) {
    for (const auto& [smtp, kakao, seconds] : std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>{
             {1, 1, 7}, {30, 30, 65}, {400, 400, 600}, {600, 600, 600}, {30, -100, 1}})
        EXPECT_EQ(alert_dispatch_bound({smtp, kakao}).count(), seconds) << smtp << " + " << kakao;
    EXPECT_GT(alert_dispatch_bound({1, 1}), kDesktopAnswerWait);
}

TEST(KakaoAuthorizeCode, FoundInWhatTheUserPasted) {
    const std::vector<std::pair<std::string, std::string>> codes = {
        {" http://127.0.0.1:38765/kakao/callback?code=AbC-123&state=x ", "AbC-123"},
        {"AbC-123", "AbC-123"},
        {"http://127.0.0.1:38765/kakao/callback?code=%20spaced%20", "spaced"},
        {"http://127.0.0.1:38765/kakao/callback?code=", "http://127.0.0.1:38765/kakao/callback?code="},
    };
    for (const auto& [pasted, code] : codes)
        EXPECT_EQ(extract_kakao_authorize_code(pasted), code) << pasted;
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"   ", "인가 코드 또는 Redirect URL을 입력해 주세요."},
        {"http://r/cb?error=access_denied&error_description=User%20denied+access", "User denied access"},
        {"http://r/cb?error=access_denied", "access_denied"},
        {"error=", "카카오 로그인에서 오류가 반환되었습니다."},
        {"http://r/cb?error=x&error_description=%EC%B7%A8%EC%86%8C%ZZ", "취소%ZZ"},
    };
    for (const auto& [pasted, message] : failures)
        EXPECT_EQ(failure_text([&] { extract_kakao_authorize_code(pasted); }), message) << pasted;
}

} // namespace
} // namespace korvane

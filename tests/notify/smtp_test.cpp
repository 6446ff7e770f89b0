#include "engine/base/error.h"
#include "notify/smtp.h"
#include "tests/support/test_servers.h"

#include <gtest/gtest.h>

#include <set>

#include <regex>

namespace korvane {
namespace {

using test::SmtpServer;

Json smtp_config(int port, bool use_ssl, bool starttls, const std::string& user = "", const std::string& password = "") {
    return Json{{"smtp",
                 {{"host", "localhost"},
                  {"port", port},
                  {"use_ssl", use_ssl},
                  {"starttls", starttls},
                  {"username", user},
                  {"password", password},
                  {"from_addr", "alert@korvane.test"},
                  {"to_addrs", Json::array({"first@korvane.test", " ", "second@korvane.test"})},
                  {"cc_addrs", "boss@korvane.test"},
                  {"timeout_seconds", 10}}}};
}

std::string failure_text(const Json& config, const std::string& subject = "s") {
    try {
        send_email(read_settings(config).smtp, subject, "body");
    } catch (const KorvaneError& error) {
        return error.what();
    }
    return "(sent)";
}

class SmtpTest : public ::testing::Test {
protected:
    void SetUp() override { test::trust_test_ca(); }
};

TEST_F(SmtpTest, DeliversOverEveryConnectionMode) {
    const std::string subject =
        "[KORVANE][CRITICAL] 사무실-PC - 문제 장치 1개, 아주 긴 제목이 여러 줄로 접혀도 그대로 읽혀야 합니다";
    const std::string body = "SSD / NVMe 상태 점검 보고서\n\n.\n..점으로 시작하는 줄\n끝에 공백   \n온도: 82°C\n";
    struct Case {
        std::string mode;
        bool use_ssl, starttls;
        std::string user;
    };
    std::set<std::string> message_ids;
    for (const auto& c : std::vector<Case>{{"smtps", true, false, "me"},
                                           {"smtps", true, true, ""}, // implicit TLS wins; no STARTTLS is sent
                                           {"starttls", false, true, "me"},
                                           {"plain", false, false, "me"},
                                           {"plain", false, false, ""}}) {
        SCOPED_TRACE(c.mode + " user=" + c.user);
        SmtpServer server(c.mode, c.user.empty() ? "" : "me", "비밀 번호");
        send_email(read_settings(smtp_config(server.port(), c.use_ssl, c.starttls, c.user, "비밀 번호")).smtp, subject, body);
        const Json received = server.message();
        ASSERT_FALSE(received.is_null());
        EXPECT_EQ(received["subject"], subject);
        EXPECT_EQ(received["body"], body);
        EXPECT_EQ(received["charset"], "utf-8");
        EXPECT_EQ(received["mail_from"], "alert@korvane.test");
        EXPECT_EQ(received["rcpt_tos"], Json::array({"first@korvane.test", "second@korvane.test", "boss@korvane.test"}));
        EXPECT_EQ(received["authenticated"], !c.user.empty());
        std::vector<std::string> names;
        for (const auto& header : received["headers"])
            names.push_back(header[0]);
        EXPECT_EQ(names, (std::vector<std::string>{"Subject", "From", "To", "Cc", "Date", "Message-ID", "MIME-Version",
                                                   "Content-Type", "Content-Transfer-Encoding"}));
        EXPECT_EQ(received["headers"][2][1], "first@korvane.test, second@korvane.test");
        const std::string date = received["headers"][4][1];
        EXPECT_TRUE(std::regex_match(
            date, std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4})")))
            << date;
        const std::string id = received["headers"][5][1];
        EXPECT_TRUE(std::regex_match(id, std::regex(R"(<[0-9a-f]+\.[0-9a-f]{16}@korvane\.test>)"))) << id;
        message_ids.insert(id);
    }
    EXPECT_EQ(message_ids.size(), 5u) << "every message its own id";
}

// The Date header is the local time with its offset, as RFC 5322 writes it.
TEST(MailHeaders, DateAndMessageId) {
    using namespace std::chrono;
    const sys_seconds utc = sys_days{year{2027} / 1 / 4} + hours{0} + minutes{30};
    const LocalTime seoul = local_days{year{2027} / 1 / 4} + hours{9} + minutes{30};
    EXPECT_EQ(mail_date(utc, seoul), "Mon, 04 Jan 2027 09:30:00 +0900");
    const LocalTime newfoundland = local_days{year{2027} / 1 / 3} + hours{21};
    EXPECT_EQ(mail_date(utc, newfoundland), "Sun, 03 Jan 2027 21:00:00 -0330");
    EXPECT_TRUE(mail_message_id("Korvane <alert@mail.example.org>", "PC").ends_with("@mail.example.org>"));
    EXPECT_TRUE(mail_message_id("", "사무실-PC").ends_with("@-PC>"));
    EXPECT_TRUE(mail_message_id("", "").ends_with("@korvane.invalid>"));
}

TEST_F(SmtpTest, RefusalsCarryTheClientsOrTheServersText) {
    {
        SmtpServer server("smtps", "me", "right");
        const std::string text = failure_text(smtp_config(server.port(), true, false, "me", "wrong"));
        EXPECT_NE(text.find("535"), std::string::npos) << text;
        EXPECT_EQ(text.find("wrong"), std::string::npos) << "no password in the error";
        EXPECT_TRUE(server.message().is_null());
    }
    {
        SmtpServer server("smtps", "", "", "elsewhere");
        const std::string text = failure_text(smtp_config(server.port(), true, false));
        EXPECT_NE(text.find("SSL"), std::string::npos) << text;
        EXPECT_TRUE(server.message().is_null());
    }
    {
        SmtpServer server("plain");
        Json config = smtp_config(server.port(), false, false);
        config["smtp"]["to_addrs"] = Json::array({" ", ""});
        config["smtp"]["cc_addrs"] = Json::array();
        EXPECT_FALSE(read_settings(config).smtp.configured());
        EXPECT_EQ(failure_text(config), "수신자가 없어 메일을 보낼 수 없습니다. (to_addrs에 빈 주소만 있습니다)");
    }
}

TEST_F(SmtpTest, StarttlsNeverFallsBackToPlainText) {
    // A server that does not offer STARTTLS (or an attacker who strips it) must not get the password.
    SmtpServer server("plain", "me", "secret");
    const std::string failure = failure_text(smtp_config(server.port(), false, true, "me", "secret"));
    EXPECT_NE(failure, "(sent)");
    EXPECT_EQ(server.auth_attempts(), 0);
    EXPECT_TRUE(server.message().is_null());
    // The same server takes the login over a plain connection when that is what is configured: the server
    // side records attempts, so the zero above is not a blind spot.
    EXPECT_EQ(failure_text(smtp_config(server.port(), false, false, "me", "secret")), "(sent)");
    EXPECT_EQ(server.auth_attempts(), 1);
}

TEST_F(SmtpTest, ASilentServerFailsAfterTheTimeOut) {
    SmtpServer server("silent");
    for (bool use_ssl : {true, false}) {
        Json config = smtp_config(server.port(), use_ssl, false);
        config["smtp"]["timeout_seconds"] = 1;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_NE(failure_text(config), "(sent)");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    }
}

// The time-out bounds the whole transaction: a server that keeps talking without ever finishing a reply
// does not hold the run (and the alert lock) past it.
TEST_F(SmtpTest, AServerThatTricklesRepliesFailsAfterTheTimeOut) {
    SmtpServer server("trickle");
    Json config = smtp_config(server.port(), false, false);
    config["smtp"]["timeout_seconds"] = 2;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(failure_text(config), "(sent)");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(SmtpTest, AServerThatHangsUpDuringTheMessageIsAFailure) {
    SmtpServer server("drop_in_data");
    const std::string failure = failure_text(smtp_config(server.port(), false, false));
    EXPECT_NE(failure, "(sent)");
    std::cout << "hung up during DATA: " << failure << "\n";
    EXPECT_TRUE(server.message().is_null());
}

TEST(SmtpSettings, PortFallsBackTo465) {
    for (const Json& port : {Json(), Json(0), Json("smtp")}) {
        Json config = smtp_config(0, false, true);
        config["smtp"]["host"] = "127.0.0.1";
        if (port.is_null())
            config["smtp"].erase("port");
        else
            config["smtp"]["port"] = port;
        // Nothing listens on 465 here, so the client names the port it tried.
        EXPECT_NE(failure_text(config).find("port 465"), std::string::npos) << port.dump();
    }
}

TEST(SmtpSettings, ConfiguredNeedsHostSenderAndARecipient) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"smtp": {"host": "h", "from_addr": "f", "to_addrs": ["t"]}})", true},
        {R"({"smtp": {"host": "h", "from_addr": "f", "to_addrs": "t"}})", true},
        {R"({"smtp": {"host": " ", "from_addr": "f", "to_addrs": ["t"]}})", false},
        {R"({"smtp": {"host": "h", "from_addr": "", "to_addrs": ["t"]}})", false},
        {R"({"smtp": {"host": "h", "from_addr": "f", "to_addrs": []}})", false},
        {R"({"smtp": {"host": "h", "from_addr": "f", "to_addrs": [" "]}})", false},
        {R"({"smtp": "smtp.example.com"})", false},
        {R"({})", false},
    };
    for (const auto& [config, configured] : cases) {
        EXPECT_EQ(read_settings(Json::parse(config)).smtp.configured(), configured) << config;
        if (!configured && config.find("[\" \"]") == std::string::npos) {
            EXPECT_EQ(failure_text(Json::parse(config)), "SMTP 설정(host, from_addr, to_addrs)이 부족합니다.") << config;
        }
    }
}

TEST(SmtpSettings, ControlCharactersNeverReachTheWire) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"host", "SMTP 서버(smtp.host)"},           {"from_addr", "보내는 주소(smtp.from_addr)"},
        {"to_addrs", "받는 주소(smtp.to_addrs)"},   {"cc_addrs", "참조 주소(smtp.cc_addrs)"},
        {"username", "SMTP 사용자(smtp.username)"},
    };
    for (const auto& [member, field] : cases) {
        // Nothing listens on port 1: a refusal must come before any connection is tried.
        Json config = Json::parse(R"({"smtp": {"host": "127.0.0.1", "port": 1, "use_ssl": false, "from_addr": "a@x.kr",
                                              "to_addrs": ["b@y.kr"]}})");
        const std::string injected = "c@z.kr>\r\nRCPT TO:<evil@z.kr";
        config["smtp"][member] = member.ends_with("addrs") ? Json::array({injected}) : Json(injected);
        if (member == "host") { // refused by the host name check, or by the control-character one behind it
            config["smtp"][member] = "127.0.0.1\r\nX";
            EXPECT_TRUE(failure_text(config).starts_with("SMTP 서버")) << failure_text(config);
            continue;
        }
        EXPECT_EQ(failure_text(config), field + "에 제어 문자(줄바꿈 등)가 들어 있어 사용할 수 없습니다.") << member;
    }
}

} // namespace
} // namespace korvane

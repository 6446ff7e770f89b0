#pragma once

#include "engine/base/json.h"
#include "tests/support/background_process.h"
#include "tests/support/test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace korvane::test {

/// The test CA and server certificates made at build time.
std::string test_cert_dir();

/// Makes the test CA the trust root of every connection in this process (SSL_CERT_FILE).
void trust_test_ca();

/// A real SMTP server (aiosmtpd) on a free loopback port, stopped at the end of the test.
class SmtpServer {
public:
    /// mode: "smtps", "starttls", "plain" or "silent" or "drop_in_data" (hangs up after the first line of DATA) or "trickle"
    /// (never ends its reply to MAIL); cert_name: "localhost" or "elsewhere".
    SmtpServer(const std::string& mode, const std::string& user = "", const std::string& password = "",
               const std::string& cert_name = "localhost");
    int port() const { return port_; }
    /// The n-th message received (1-based), as the server's recorder wrote it; null when none arrived.
    Json message(int n = 1) const;
    /// How many times a client offered credentials (AUTH), whether or not they were right.
    int auth_attempts() const;

private:
    TempDir dir_;
    std::unique_ptr<BackgroundProcess> process_;
    int port_ = 0;
};

/// A scripted web server (http_mock.py) on a free loopback port, over HTTPS with the test certificate or plain
/// HTTP, stopped at the end of the test.
class HttpMock {
public:
    enum class Scheme { Https, Http };
    explicit HttpMock(Scheme scheme = Scheme::Https);
    std::string base_url() const;
    /// Replies by path, see http_mock.py.
    void set_script(const Json& script);
    /// Every request so far: path, headers, form, body.
    std::vector<Json> requests() const;

private:
    TempDir dir_;
    std::unique_ptr<BackgroundProcess> process_;
    Scheme scheme_;
    int port_ = 0;
};

/// The mock as Kakao's servers: while it lives, the Kakao base URLs of this process and of the processes it
/// starts point at it.
class KakaoMock : public HttpMock {
public:
    KakaoMock();
    ~KakaoMock();
};

} // namespace korvane::test

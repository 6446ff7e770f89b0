/*
 * Runs Python servers as child processes and talks to them through files in a temporary directory.
 * A constructor builds the argument list, starts the script and waits for its port file, so the
 * port is known once the object exists. What the server received is later read back from the same
 * directory. In both server classes dir_ is declared before process_, so the child is gone before
 * its directory is removed.
 */
#include "tests/support/test_servers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace korvane::test {

std::string test_cert_dir() { return KORVANE_TEST_CERT_DIR; }

// The final 1 replaces a value that is already set; processes started afterwards inherit it.
void trust_test_ca() { ::setenv("SSL_CERT_FILE", (test_cert_dir() + "/ca.pem").c_str(), 1); }

namespace {

// Polls every 20 ms for up to 20 seconds. The file's existence counts as readiness, so the number
// must be in it by the time it appears: std::stoi throws on text without one.
int wait_for_port(const std::filesystem::path& port_file, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(port_file)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(std::string(what) + " did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::stoi(read_text(port_file));
}

/// Seconds a test server lives before it stops by itself; a long soak run asks for more.
std::string server_lifetime() {
    const char* seconds = std::getenv("KORVANE_TEST_SERVER_LIFETIME");
    // A variable that is set but empty counts as unset.
    return seconds && *seconds ? seconds : "120";
}

} // namespace

SmtpServer::SmtpServer(const std::string& mode, const std::string& user, const std::string& password,
                       const std::string& cert_name) {
    std::vector<std::string> argv{"/usr/bin/python3", KORVANE_SMTP_SERVER_SCRIPT, "--mode",    mode,
                                  "--port-file",      (dir_ / "port").string(),   "--out-dir", dir_.path().string(),
                                  "--lifetime",       server_lifetime()};
    // Every other mode gets a certificate, "drop_in_data" and "trickle" included.
    if (mode != "plain" && mode != "silent") {
        argv.insert(argv.end(),
                    {"--cert", test_cert_dir() + "/" + cert_name + ".pem", "--key", test_cert_dir() + "/" + cert_name + ".key"});
    }
    if (!user.empty())
        argv.insert(argv.end(), {"--user", user, "--password", password});
    process_ = std::make_unique<BackgroundProcess>(argv);
    // If this throws, the members built so far are destroyed, which also ends the child.
    port_ = wait_for_port(dir_ / "port", "the SMTP test server");
}

Json SmtpServer::message(int n) const {
    const auto path = dir_ / ("message-" + std::to_string(n) + ".json");
    return std::filesystem::exists(path) ? Json::parse(read_text(path)) : Json();
}

int SmtpServer::auth_attempts() const {
    // One line stands for one attempt; with no file yet the text is empty and the count 0.
    const std::string attempts = read_text(dir_ / "auth-attempts");
    return static_cast<int>(std::count(attempts.begin(), attempts.end(), '\n'));
}

} // namespace korvane::test

namespace korvane::test {

HttpMock::HttpMock(Scheme scheme) : scheme_(scheme) {
    std::vector<std::string> argv{"/usr/bin/python3", KORVANE_HTTP_MOCK_SCRIPT, "--dir",      dir_.path().string(),
                                  "--port-file",      (dir_ / "port").string(), "--lifetime", server_lifetime()};
    if (scheme == Scheme::Http)
        argv.push_back("--plain");
    else
        argv.insert(argv.end(), {"--cert", test_cert_dir() + "/localhost.pem", "--key", test_cert_dir() + "/localhost.key"});
    process_ = std::make_unique<BackgroundProcess>(argv);
    port_ = wait_for_port(dir_ / "port", "the web server mock");
}

std::string HttpMock::base_url() const {
    return (scheme_ == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void HttpMock::set_script(const Json& script) {
    // Written whole and renamed, so the mock never reads half a script.
    write_text(dir_ / "script.json.tmp", script.dump());
    // Both names lie in one directory, so the rename stays on one filesystem and replaces an
    // earlier script in a single step.
    std::filesystem::rename(dir_ / "script.json.tmp", dir_ / "script.json");
}

// The HttpMock part is complete before this body runs, so base_url() already has the real port.
// Both variables get the same address, so requests() lists the traffic of both.
KakaoMock::KakaoMock() {
    ::setenv("KORVANE_KAKAO_AUTH_URL", base_url().c_str(), 1);
    ::setenv("KORVANE_KAKAO_API_URL", base_url().c_str(), 1);
}

KakaoMock::~KakaoMock() {
    ::unsetenv("KORVANE_KAKAO_AUTH_URL");
    ::unsetenv("KORVANE_KAKAO_API_URL");
}

std::vector<Json> HttpMock::requests() const {
    std::vector<Json> lines;
    std::istringstream text(read_text(dir_ / "requests.jsonl"));
    // Each line is a JSON document of its own; blank ones are skipped because parsing them would
    // throw.
    for (std::string line; std::getline(text, line);)
        if (!line.empty())
            lines.push_back(Json::parse(line));
    return lines;
}

} // namespace korvane::test

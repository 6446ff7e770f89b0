/*
 * Runs a Python SMTP server as a child process and learns about it through files in a temporary
 * folder: one holds the port, and numbered JSON files hold the messages. The constructor waits for
 * the port file, so the port is known once it returns.
 */
#include "tests/support/smtp_harness.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace korvane::test {

std::string test_cert_dir() { return KORVANE_TEST_CERT_DIR; }

void trust_test_ca() { ::setenv("SSL_CERT_FILE", (test_cert_dir() + "/ca.pem").c_str(), 1); }

SmtpServer::SmtpServer(const std::string& mode, const std::string& user, const std::string& password,
                       const std::string& cert_name) {
    std::vector<std::string> argv{"/usr/bin/python3", KORVANE_SMTP_SERVER_SCRIPT, "--mode", mode,
                                  "--port-file", (dir_ / "port").string(), "--out-dir", dir_.path().string(),
                                  "--lifetime", "120"};
    // Any mode but these two, even a misspelt one, is given a certificate and key.
    if (mode != "plain" && mode != "silent") {
        argv.insert(argv.end(), {"--cert", test_cert_dir() + "/" + cert_name + ".pem", "--key",
                                 test_cert_dir() + "/" + cert_name + ".key"});
    }
    if (!user.empty())
        argv.insert(argv.end(), {"--user", user, "--password", password});
    process_ = std::make_unique<BackgroundProcess>(argv);
    // The steady clock keeps the 20 second limit unaffected by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(dir_ / "port")) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the SMTP test server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = std::stoi(read_text(dir_ / "port"));
}

// A message that has not arrived gives a default Json instead of an exception.
Json SmtpServer::message(int n) const {
    const auto path = dir_ / ("message-" + std::to_string(n) + ".json");
    return std::filesystem::exists(path) ? Json::parse(read_text(path)) : Json();
}

} // namespace korvane::test

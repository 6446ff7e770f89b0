// Many monitoring jobs in one process, as the window runs them for weeks: fake smartctl with real drive
// outputs, a real SMTP server and the Kakao mock, a problem that changes every run so every run alerts.
//   korvane_soak [RUNS]      (default 5000)
// Prints resident memory, open descriptors and threads at the start and the end, and fails when they
// grow, when the log keeps more than five old files or when the alert state file is not valid JSON.
#include "engine/platform/json_file.h"
#include "tests/support/test_servers.h"
#include "tests/support/test_support.h"
#include "view/monitor_job.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

using namespace korvane;

namespace {

struct Usage {
    long rss_kb = 0, threads = 0, fds = 0;
};

Usage usage() {
    Usage now;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            now.rss_kb = std::stol(line.substr(6));
        if (line.starts_with("Threads:"))
            now.threads = std::stol(line.substr(8));
    }
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++now.fds;
    return now;
}

void print(const char* when, int run, const Usage& u) {
    std::printf("%-6s run %5d: resident %6ld kB, open descriptors %3ld, threads %2ld\n", when, run, u.rss_kb, u.fds, u.threads);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5000;
    ::setenv("KORVANE_TEST_SERVER_LIFETIME", std::to_string(600 + runs / 5).c_str(), 1);
    test::trust_test_ca();
    test::TempDir dir;
    test::FakeSmartctl fake;
    test::SmtpServer mail("plain");
    test::KakaoMock kakao;
    kakao.set_script(Json{{"/v2/api/talk/memo/default/send", {Json{{"status", 200}, {"json", {{"result_code", 0}}}}}}});
    fake.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat"}, {"name": "/dev/nvme0", "type": "nvme"}]})");
    fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
    Json nvme = load_json_file(test::fixture_path("nvme-sabrent-rocket4-1tb.json"));

    const Json config = {
        {"smartctl_path", fake.executable()},
        {"thresholds", {{"warn_temp_c", 45}, {"crit_temp_c", 80}}},
        {"smtp",
         {{"host", "127.0.0.1"},
          {"port", mail.port()},
          {"use_ssl", false},
          {"from_addr", "alert@korvane.test"},
          {"to_addrs", {"me@korvane.test"}}}},
        {"kakao",
         {{"enabled", true},
          {"rest_api_key", "rest-key"},
          {"redirect_uri", "http://127.0.0.1:38765/kakao/callback"},
          {"link_url", "https://example.com"},
          {"access_token", "access"},
          {"refresh_token", "refresh"}}},
        {"dedupe", {{"state_file", "korvane_state.json"}}},
        {"logging", {{"log_file", "korvane.log"}, {"level", "DEBUG"}}},
    };
    const auto config_path = dir / "config.json";
    save_json_file(config_path, config);
    const Settings settings = read_settings(config);

    Usage first, warm;
    int failures = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int run = 1; run <= runs; ++run) {
        // A new temperature every run makes a new problem, so every run sends both messages.
        nvme["temperature"]["current"] = 50 + run % 20;
        fake.add_output("/dev/nvme0", nvme.dump());
        try {
            const JobResult result = run_monitor_logic(settings, config_path, JobKind::Monitor);
            failures += result.status_message.find("발송 완료") == std::string::npos;
        } catch (const std::exception& error) {
            ++failures;
            std::cerr << "run " << run << ": " << error.what() << "\n";
        }
        if (run == 1)
            print("first", run, first = usage());
        if (run == std::min(runs, 100))
            print("warm", run, warm = usage());
    }
    const Usage last = usage();
    print("last", runs, last);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int rotated = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        rotated += entry.path().filename().string().starts_with("korvane.log.");
    bool state_ok = true;
    try {
        state_ok = load_json_file(dir / "korvane_state.json").contains("fingerprint");
    } catch (const std::exception&) {
        state_ok = false;
    }
    std::printf("%d runs in %.0f s (%.1f ms each), %d without both messages sent; old log files %d; state file %s; "
                "last mail #%d %s\n",
                runs, seconds, seconds * 1000 / runs, failures, rotated, state_ok ? "valid" : "INVALID", runs,
                mail.message(runs).is_null() ? "missing" : "received");
    const bool grew = last.fds > warm.fds || last.threads > warm.threads || last.rss_kb > warm.rss_kb + 4096;
    if (grew)
        std::printf("resources grew between run %d and run %d\n", std::min(runs, 100), runs);
    return failures == 0 && rotated <= 5 && state_ok && !grew ? 0 : 1;
}

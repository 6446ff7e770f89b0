#include "cli/check_run.h"
#include "engine/base/json.h"
#include "engine/base/local_time.h"
#include "engine/base/readers.h"
#include "engine/judgement/assessment.h"
#include "engine/life/life_record.h"
#include "engine/platform/json_file.h"
#include "engine/platform/process.h"
#include "engine/smartctl/usb_bridge.h"
#include "tests/support/test_servers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>

#include <csignal>
#include <iostream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace korvane {
namespace {

using test::FakeSmartctl;
using test::read_text;
using test::TempDir;
using test::write_text;

extern "C" char** environ;

ProcessResult run_check_process(std::vector<std::string> args) {
    args.insert(args.begin(), KORVANE_CHECK_EXE);
    return run_process(args, std::chrono::seconds(60));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CheckRun, StartUpFailuresPrintOneLineAndEndWithTwo) {
    TempDir dir;
    const auto config = dir / "config.json";

    auto run = run_check_process({"--config", config.string()});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "설정 파일이 없습니다: " + config.string() + "\n");

    struct Case {
        std::string content, expected_start;
    };
    for (const auto& c : std::vector<Case>{
             {"[1, 2]", "설정 파일 로드 실패: 설정 파일 형식이 올바르지 않습니다: " + config.string() + "\n"},
             {"", "설정 파일 로드 실패: JSON 구문 오류: 1번째 줄 1번째 글자: " + config.string() + "\n"},
             {"{\"a\": ", "설정 파일 로드 실패: JSON 구문 오류: 1번째 줄 7번째 글자: "},
             // A syntax error inside a password names where it is, never what was read.
             {"{\"smtp\": {\n  \"password\": \"SECRET\\qrest\"}}", "설정 파일 로드 실패: JSON 구문 오류: 2번째 줄 "},
             {"{\"smtp\": {\"password\": \"SECRET\trest\"}}", "설정 파일 로드 실패: JSON 구문 오류: 1번째 줄 "},
             {"{\"smtp\": {\"password\": \"SECRET\xff\"}}", "설정 파일 로드 실패: JSON 구문 오류: 1번째 줄 "},
             {"{\"smtp\": {\"password\": \"SECRET\"x}}", "설정 파일 로드 실패: JSON 구문 오류: 1번째 줄 "},
             {"{\"devices\": " + std::string(50000, '[') + std::string(50000, ']') + "}",
              "설정 파일 로드 실패: JSON이 너무 깊게 중첩되어 있습니다 (최대 64단계)."},
             {"{\"pad\": \"" + std::string(11 * 1024 * 1024, 'x') + "\"}", "설정 파일 로드 실패: 파일이 너무 큽니다 ("},
             // A NUL byte is not the end of the text: what follows it is not silently dropped.
             {std::string("{}\0junk", 7), "설정 파일 로드 실패: JSON 구문 오류: 1번째 줄 3번째 글자: "},
             {std::string("{\"a\": [null\0, 1]}", 17), "설정 파일 로드 실패: JSON 구문 오류: 1번째 줄 12번째 글자: "},
         }) {
        write_text(config, c.content);
        run = run_check_process({"--config", config.string()});
        EXPECT_EQ(run.exit_code, 2) << c.expected_start;
        EXPECT_EQ(run.out.substr(0, c.expected_start.size()), c.expected_start) << run.out;
        EXPECT_FALSE(contains(run.out, "SECRET")) << run.out;
    }

    run = run_check_process({"stray"});
    EXPECT_EQ(run.exit_code, 2);
    // A refused command line is said in Korean, with where the help is and nothing else (the whole help would
    // push the reason off a console's screen); the argument it names is the user's own.
    for (const auto& [arguments, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--unknown"}, "오류: 알 수 없는 인수입니다: --unknown\n"},
             {{"--config"}, "오류: --config에 값이 필요합니다.\n"},
             {{"--format", "xml"}, "오류: --format은 text 또는 json이어야 합니다 (csv는 --history에만): 'xml'\n"},
             {{"--since", "2027-01-01"}, "오류: --since은(는) --history와 함께만 쓸 수 있습니다.\n"},
             {{"--acknowledge", "/dev/sda", "--forget", "/dev/sdb"},
              "오류: --acknowledge과(와) --forget은(는) 함께 쓸 수 없습니다.\n"},
         }) {
        run = run_check_process(arguments);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, said + "자세한 사용법: korvane-check --help\n");
    }

    run = run_check_process({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains(run.out, "SSD/NVMe SMART 상태를 점검하고 문제가 있으면 메일을 발송합니다."));
    // The default configuration as the program uses it, and every line in the help's columns: what an option
    // cannot go with ends its description, never runs into it, and in Korean.
    EXPECT_TRUE(contains(run.out, "설정 파일 경로(JSON). 기본값: 프로그램 옆의 config.json (" +
                                      (std::filesystem::path(KORVANE_CHECK_EXE).parent_path() / "config.json").string() + ")"))
        << run.out;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("  -")) { // the name column, then the description from column 30
            EXPECT_TRUE(line.size() > 30 && line.substr(28, 2) == "  " && line[30] != ' ') << line;
        }
    EXPECT_TRUE(contains(run.out, "  --since DATE                --history에서")) << run.out;
    EXPECT_TRUE(contains(run.out, "--history와(과) 함께만 씁니다.")) << run.out;
    for (const char* english : {"Usage", "Excludes", "Needs", "OPTIONS"})
        EXPECT_FALSE(contains(run.out, english)) << run.out;
}

struct CheckFixture {
    TempDir dir;
    FakeSmartctl fake;
    std::filesystem::path log = dir / "korvane.log";

    void write_config(Json config) {
        config["smartctl_path"] = fake.executable();
        config["logging"] = {{"log_file", "korvane.log"}, {"level", "DEBUG"}};
        config["dedupe"] = {{"state_file", "korvane_state.json"}};
        write_text(dir / "config.json", config.dump());
    }
    ProcessResult run(std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--config", (dir / "config.json").string()});
        return run_check_process(extra);
    }
};

TEST(CheckRun, ReadsJudgesAndLogsEveryDrive) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [
        {"name": "/dev/sda", "type": "sat", "protocol": "ATA"},
        {"name": "/dev/sdb", "type": "sat", "protocol": "ATA"},
        {"name": "/dev/nvme0", "type": "nvme", "protocol": "NVMe"},
        {"name": "/dev/sdc", "type": "sat", "protocol": "ATA"},
        {"name": "/dev/sdd", "type": "scsi", "protocol": "SCSI"},
        {"name": "/dev/sde", "type": "scsi", "protocol": "SCSI", "open_error": "No medium found"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json"));
    ASSERT_TRUE(check.fake.add_fixture("/dev/sdb", "hdd-seagate-barracuda-2tb-smartctl75.json"));
    ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"));
    check.fake.add_output("/dev/sdc", "Smartctl: garbled output");
    ASSERT_TRUE(check.fake.add_fixture("/dev/sdd", "error-windows-open-failed-crlf.json"));
    check.write_config(Json::parse(R"({"thresholds": {"warn_temp_c": 60, "crit_temp_c": 70, "min_life_left_percent": 10}})"));

    const auto run = check.run({"--dry-run"});
    EXPECT_EQ(run.exit_code, 1);
    // /dev/sdd was refused for lack of rights: said once, and not a failing drive.
    EXPECT_TRUE(run.out.starts_with("root 권한이 없어 장치 1개를 읽지 못했습니다: /dev/sdd. root 권한으로(sudo) 실행해 주세요.\n"
                                    "\n=== ALERT SUBJECT ===\n[KORVANE][CRITICAL] "))
        << run.out;
    const std::string log = read_text(check.log);
    for (const std::string& line : std::vector<std::string>{
             "| INFO | SSD 모니터링 시작\n",
             "| INFO | smartctl 경로: " + check.fake.executable() + "\n",
             "| DEBUG | smartctl 실행: " + check.fake.executable() + " --json --scan-open\n",
             "| WARNING | 실패한 smartctl 명령: " + check.fake.executable() +
                 " --json=o --all --get=all --log=devstat --log=scttempsts --log=directory --nocheck=standby /dev/sdc --device "
                 "sat\n",
             "| INFO | 자동 스캔 장치 6개를 찾았습니다.\n",
             "| INFO | SSD/NVMe로 보이지 않아 제외합니다: /dev/sda\n", // the name inside the drive's own report
             "| ERROR | 장치 읽기 실패: /dev/sdc\n",
             "| WARNING | root 권한이 없어 장치 1개를 읽지 못했습니다: /dev/sdd. root 권한으로(sudo) 실행해 주세요.\n",
             "| INFO | smartctl이 열 수 없다고 알린 장치를 제외합니다: /dev/sde (No medium found)\n",
             // The refused drive is listed and counted, as one that could not be read.
             "| INFO | 점검 완료: 전체 4개, 문제 1개, 상태 CRITICAL, 읽을 수 없는 장치 1개\n",
             "| INFO | [OK] Micron 5100 Pro / 52x0 / 5300 SSDs / Micron_5300_MTFDDAK960TDS | temp=23 | life_left=99 | smart=True "
             "| issues=0\n",
             "| INFO | [CRITICAL] UNKNOWN | temp=None | life_left=None | smart=None | issues=1\n",
         })
        EXPECT_TRUE(contains(log, line)) << line << "\n---\n" << log;
    EXPECT_FALSE(contains(check.fake.calls(), "/dev/sde")) << "an entry smartctl cannot open is not read";
}

TEST(CheckRun, MetricsFileAndJsonOutputForEveryKindOfDrive) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [
        {"name": "/dev/nvme0", "type": "nvme", "protocol": "NVMe"},
        {"name": "/dev/sda", "type": "sat", "protocol": "ATA"},
        {"name": "/dev/sdc", "type": "sat", "protocol": "ATA"}]})");
    Json nvme = Json::parse(read_text(test::fixture_path("nvme-sabrent-rocket4-1tb.json")));
    nvme["model_name"] = "Evil \"quoted\" \\ back\nline";
    nvme["temperature"]["op_limit_max"] = 70;
    nvme["temperature"]["critical_limit_max"] = 85;
    check.fake.add_output("/dev/nvme0", nvme.dump());
    ASSERT_TRUE(check.fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json"));
    check.fake.add_output("/dev/sdc", "Smartctl: garbled output");
    check.write_config(Json::parse(R"({"thresholds": {"warn_temp_c": 45, "crit_temp_c": 70}})"));
    const auto metrics = check.dir / "textfile" / "korvane.prom";
    std::filesystem::create_directory(check.dir / "textfile");

    const auto run = check.run({"--dry-run", "--metrics-file", metrics.string(), "--format", "json"});
    EXPECT_EQ(run.exit_code, 1) << "the alert behaviour is unchanged";
    // Standard output is one JSON document in place of the texts.
    const Json document = Json::parse(run.out);
    EXPECT_EQ(document["schema_version"], 1);
    EXPECT_EQ(document["exit_code"], 1);
    EXPECT_EQ(document["summary"], Json::parse(R"({"severity": "critical", "total_count": 3, "problem_count": 2})"));
    ASSERT_EQ(document["drives"].size(), 3u);
    EXPECT_EQ(document["drives"][0]["model"], "Evil \"quoted\" \\ back\nline");
    EXPECT_EQ(document["drives"][0]["temperature_c"], 48);
    EXPECT_EQ(document["drives"][2]["severity"], "critical");
    EXPECT_TRUE(document["drives"][2]["temperature_c"].is_null());
    EXPECT_EQ(document["alert"]["action"], "dry_run");
    EXPECT_TRUE(document["alert"]["subject"].get<std::string>().starts_with("[KORVANE][CRITICAL] "));
    // Every finding says its kind in a word a script can match; the message stays the text for people.
    std::multiset<std::string> kinds;
    for (const Json& drive : document["drives"])
        for (const Json& issue : drive["issues"])
            kinds.insert(issue.value("kind", "(none)"));
    EXPECT_EQ(kinds, (std::multiset<std::string>{"temperature", "failed_read"}));
    const auto missing = run_check_process({"--config", (check.dir / "none.json").string(), "--format", "json"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(Json::parse(missing.out)["error"], "설정 파일이 없습니다: " + (check.dir / "none.json").string());

    const std::string text = read_text(metrics);
    const std::string nvme_labels =
        R"({device="/dev/nvme0",model="Evil \"quoted\" \\ back\nline",serial="6D1107091C9583054511",protocol="NVMe")";
    const std::string failed_labels = R"({device="/dev/sdc",model="UNKNOWN",serial="-",protocol="ATA")";
    for (const std::string& line : std::vector<std::string>{
             "korvane_drive_severity" + nvme_labels + "} 1\n",
             "korvane_drive_temperature_celsius" + nvme_labels + "} 48\n",
             "korvane_drive_life_remaining_percent" + nvme_labels + "} 96\n",
             "korvane_drive_power_on_seconds" + nvme_labels + "} 31438800\n",
             "korvane_drive_smart_passed" + nvme_labels + "} 1\n",
             "korvane_drive_smart_value" + nvme_labels + R"(,name="media_errors"} 0)" + "\n",
             "korvane_drive_temperature_limit_celsius" + nvme_labels + R"(,level="warning"} 70)" + "\n",
             "korvane_drive_temperature_limit_celsius" + nvme_labels + R"(,level="critical"} 85)" + "\n",
             "korvane_drive_severity" + failed_labels + "} 2\n",
             "korvane_drive_read_ok" + failed_labels + "} 0\n",
             R"(korvane_drive_smart_value{device="/dev/sdi",)", // the name in the drive's own report
             "korvane_check_drives{severity=\"critical\"} 1\n",
             "korvane_check_drives{severity=\"warning\"} 1\n",
             "korvane_check_drives{severity=\"ok\"} 1\n",
             "# TYPE korvane_check_last_run_timestamp_seconds gauge\n",
         })
        EXPECT_TRUE(contains(text, line)) << line << "\n---\n" << text;
    EXPECT_FALSE(contains(text, "korvane_drive_temperature_celsius" + failed_labels)) << "no reading, no sample";
    EXPECT_FALSE(contains(text, "korvane_drive_power_on_seconds" + failed_labels)) << "no reading, no sample";

    // Prometheus's own checker accepts the file.
    const auto checked = run_process(
        {"/bin/sh", "-c", "command -v promtool >/dev/null || exit 77; promtool check metrics < '" + metrics.string() + "'"},
        std::chrono::seconds(60));
    if (checked.exit_code == 77)
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
}

// What one drive accepted is never lost to another drive, to a second --acknowledge at the same moment, or
// to a name that is no name.
TEST(CheckRun, AcceptedCountsSurviveTwinsSimultaneousAcceptsAndEmptyNames) {
    CheckFixture check;
    Json evo = Json::parse(read_text(test::fixture_path("nvme-samsung-970-evo-500gb-media-errors.json")));
    evo["nvme_smart_health_information_log"]["media_errors"] = 7;
    check.fake.add_output("/dev/nvme0", evo.dump());
    evo["nvme_smart_health_information_log"]["media_errors"] = 2; // a twin: the same model and serial
    evo["device"]["name"] = "/dev/nvme1";
    check.fake.add_output("/dev/nvme1", evo.dump());
    evo["serial_number"] = "OTHER-SERIAL";
    evo["device"]["name"] = "/dev/nvme2";
    check.fake.add_output("/dev/nvme2", evo.dump());
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}, {"name": "/dev/nvme1", "type": "nvme"},
                                                  {"name": "/dev/nvme2", "type": "nvme"}]})");
    check.write_config({{"thresholds", {{"max_media_errors", 0}}}});
    const auto severities = [&] {
        const Json report = Json::parse(check.run({"--format", "json"}).out);
        std::string text;
        for (const Json& drive : report["drives"])
            text += drive["severity"].get<std::string>() + " ";
        return text;
    };

    // Both at once, several times: each run re-reads the file under its lock, so neither loses the other's.
    for (int round = 0; round < 3; ++round) {
        std::filesystem::remove(check.dir / "korvane_baseline.json");
        std::thread first([&] { EXPECT_EQ(check.run({"--acknowledge", "/dev/nvme0"}).exit_code, 0); });
        std::thread second([&] { EXPECT_EQ(check.run({"--acknowledge", "/dev/nvme2"}).exit_code, 0); });
        first.join();
        second.join();
        const Json baseline = Json::parse(read_text(check.dir / "korvane_baseline.json"));
        EXPECT_TRUE(baseline.contains("Samsung SSD 970 EVO 500GB|S466NX0M776250H") &&
                    baseline.contains("Samsung SSD 970 EVO 500GB|OTHER-SERIAL"))
            << baseline.dump();
    }
    // The twin's lower count neither drops nor borrows what /dev/nvme0 accepted, run after run.
    EXPECT_EQ(severities(), "ok critical ok ");
    EXPECT_EQ(severities(), "ok critical ok ");
    EXPECT_EQ(Json::parse(read_text(
                  check.dir /
                  "korvane_baseline.json"))["Samsung SSD 970 EVO 500GB|S466NX0M776250H"]["counters"]["media_errors"]["value"],
              7);

    const std::string calls = check.fake.calls();
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--acknowledge", ""}, {"--acknowledge", "-"}, {"--acknowledge", "  "}, {"--acknowledge-clear", "--dry-run"}}) {
        const auto run = check.run(arguments);
        EXPECT_EQ(run.exit_code, 2) << arguments[1];
        EXPECT_TRUE(run.err.find("장치 이름(예: /dev/nvme0)이나 시리얼이 필요합니다") != std::string::npos) << run.err;
    }
    EXPECT_EQ(check.fake.calls(), calls) << "a usage error reads no drive";
}

// A check stopped by a signal takes its smartctl children with it and ends with 128 + the signal.
// A drive refused for lack of rights is listed, unread: in the JSON, the metrics and the summary.
TEST(CheckRun, ARefusedDriveIsListedAsUnreadable) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat"}, {"name": "/dev/sdd", "type": "sat"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json"));
    ASSERT_TRUE(check.fake.add_fixture("/dev/sdd", "error-open-permission-denied-exit2.json"));
    check.fake.set_exit_code("/dev/sdd", 2);
    check.write_config(Json::object());
    const auto metrics = check.dir / "korvane.prom";
    const auto run = check.run({"--dry-run", "--format", "json", "--metrics-file", metrics.string()});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    const Json document = Json::parse(run.out);
    EXPECT_EQ(document["summary"], Json::parse(R"({"severity": "ok", "total_count": 2, "problem_count": 0,
        "unreadable_count": 1})"));
    const Json& refused = document["drives"][1];
    EXPECT_EQ(refused["name"], "/dev/sdd");
    EXPECT_EQ(refused["readable"], false);
    EXPECT_EQ(refused["unreadable_reason"],
              "root 권한이 없어 장치 1개를 읽지 못했습니다: /dev/sdd. root 권한으로(sudo) 실행해 주세요.");
    EXPECT_EQ(document["access_denied"], Json::array({"/dev/sdd"}));
    EXPECT_TRUE(contains(read_text(metrics), R"(korvane_drive_readable{device="/dev/sdd")")) << read_text(metrics);
}

// Usage errors read no drive; a dry run says what it would forget and forgets nothing.
TEST(CheckRun, ForgetTakesANameAndADryRunForgetsNothing) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json"));
    check.write_config(Json::object());
    ASSERT_EQ(check.run().exit_code, 0) << "a healthy drive, remembered under its report's name";
    ASSERT_TRUE(contains(read_text(check.dir / "korvane_drives.json"), "/dev/sdi"));
    for (const char* name : {"", " ", "-", "--dry-run"}) {
        const auto run = check.run({"--forget", name});
        EXPECT_EQ(run.exit_code, 2) << name;
        EXPECT_TRUE(contains(run.err, "장치 이름(예: /dev/nvme0)이나 시리얼이 필요합니다")) << run.err;
    }
    EXPECT_EQ(check.fake.calls().find("--all", check.fake.calls().find("--all") + 1), std::string::npos)
        << "only the first run read the drive\n"
        << check.fake.calls();
    auto run = check.run({"--forget", "/dev/sdi", "--dry-run"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "DRY-RUN 모드이므로 제거하지 않습니다. 목록에서 제거할 장치: /dev/sdi\n");
    EXPECT_TRUE(contains(read_text(check.dir / "korvane_drives.json"), "/dev/sdi"));
    run = check.run({"--forget", "/dev/sdi"});
    EXPECT_EQ(run.out, "목록에서 제거했습니다: /dev/sdi\n");
    EXPECT_FALSE(contains(read_text(check.dir / "korvane_drives.json"), "/dev/sdi"));
}

TEST(CheckRun, ASignalEndsTheCheckAndItsChildren) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        CheckFixture check;
        check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sda"}, {"name": "/dev/sdb"}]})");
        for (const char* drive : {"/dev/sda", "/dev/sdb"}) {
            check.fake.add_fixture(drive, "sata-ssd-micron-5300-960gb.json");
            check.fake.set_delay_seconds(drive, 60);
        }
        check.write_config({});
        const std::string config = (check.dir / "config.json").string();
        const char* argv[] = {KORVANE_CHECK_EXE, "--config", config.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, KORVANE_CHECK_EXE, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // Both reads have begun (each call is written down before its pause).
        for (int wait = 0; wait < 200 && !(contains(check.fake.calls(), "/dev/sda") && contains(check.fake.calls(), "/dev/sdb"));
             ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_GE(check.fake.running(), 1);
        ::kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number) << status;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(check.fake.running(), 0) << "a smartctl outlived its check";
    }
}

// Files and programs a root-run check must not touch, and outputs that must stay what they claim to be.
TEST(CheckRun, FilesAndProgramsItMustNotTouch) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sda"}]})");
    check.fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
    check.write_config({});

    // The log as a symbolic link to another file: refused, naming the path, and the other file untouched.
    write_text(check.dir / "elsewhere.txt", "keep");
    std::filesystem::create_symlink(check.dir / "elsewhere.txt", check.log);
    auto run = check.run();
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(contains(run.out, "로그를 열 수 없습니다: 로그 파일을 열 수 없습니다: 심볼릭 링크이므로 열지 않습니다: " +
                                      check.log.string()))
        << run.out;
    EXPECT_EQ(read_text(check.dir / "elsewhere.txt"), "keep");
    std::filesystem::remove(check.log);

    // A bare program name is looked up in absolute folders only: ./smartctl in the working folder never runs,
    // whatever an empty or relative entry of PATH says.
    Json config = Json::parse(read_text(check.dir / "config.json"));
    config["smartctl_path"] = "smartctl";
    write_text(check.dir / "config.json", config.dump());
    std::filesystem::copy_file(check.fake.executable(), check.dir / "smartctl");
    const std::string calls = check.fake.calls();
    run = run_process({"/bin/sh", "-c", "cd \"$0\" && PATH=/nonexistent::. exec \"$1\" --config config.json",
                       check.dir.path().string(), KORVANE_CHECK_EXE},
                      std::chrono::seconds(60));
    EXPECT_EQ(check.fake.calls(), calls) << "./smartctl ran";
    EXPECT_FALSE(contains(read_text(check.log), "smartctl 경로: ./smartctl")) << read_text(check.log);
    config["smartctl_path"] = check.fake.executable();
    config["logging"]["console_enabled"] = true;
    write_text(check.dir / "config.json", config.dump());

    // JSON output stays one document when the log also goes to the console: the log lines go to stderr.
    const auto metrics = check.dir / "korvane.prom";
    run = check.run({"--format", "json", "--metrics-file", metrics.string()});
    EXPECT_EQ(Json::parse(run.out)["exit_code"], 0) << run.out;
    EXPECT_TRUE(contains(run.err, "| INFO | SSD 모니터링 시작")) << run.err;
    // This file has no thresholds: what that leaves unjudged is named once per run.
    EXPECT_TRUE(contains(run.err,
                         "| WARNING | 설정 파일의 thresholds에 값이 없어 판정하지 않는 항목: 온도 경고(warn_temp_c), "
                         "온도 임계(crit_temp_c), 최소 수명 잔여(min_life_left_percent), 허용 미디어 오류(max_media_errors)\n"))
        << run.err;
    // Metrics hold no secrets, and the exporter reads them as its own user.
    EXPECT_EQ(std::filesystem::status(metrics).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read |
                  std::filesystem::perms::others_read);

    // A dry run changes no file, not even a damaged state.
    write_text(check.dir / "korvane_state.json", "{damaged");
    run = check.run({"--dry-run"});
    EXPECT_EQ(read_text(check.dir / "korvane_state.json"), "{damaged");

    // A baseline that is a folder or a pipe is neither read nor moved aside, and never worth the check:
    // one warning, and the drives are judged with nothing accepted. Accepting into it is refused.
    for (const bool pipe : {false, true}) {
        const auto baseline = check.dir / "korvane_baseline.json";
        if (pipe)
            ASSERT_EQ(::mkfifo(baseline.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(baseline);
        run = check.run();
        EXPECT_EQ(run.exit_code, 0) << run.out;
        const std::string warning = "| WARNING | 확인한 오류 수 파일을 읽지 못해 확인된 값 없이 점검합니다: 일반 파일이 "
                                    "아니므로 읽거나 쓰지 않습니다: " +
                                    baseline.string();
        EXPECT_TRUE(contains(run.out, warning)) << run.out;
        EXPECT_EQ(run.out.find(warning), run.out.rfind(warning)) << "one warning, not one per drive";
        run = check.run({"--acknowledge", "/dev/sda"});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(contains(run.out, "일반 파일이 아니므로 읽거나 쓰지 않습니다: " + baseline.string())) << run.out;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(baseline)));
        std::filesystem::remove(baseline);
    }
}

TEST(CheckRun, AcceptedErrorCountsStayQuietUntilTheyGrow) {
    CheckFixture check;
    Json evo = Json::parse(read_text(test::fixture_path("nvme-samsung-970-evo-500gb-media-errors.json")));
    const auto set_media_errors = [&](int count) {
        evo["nvme_smart_health_information_log"]["media_errors"] = count;
        check.fake.add_output("/dev/nvme0", evo.dump());
    };
    set_media_errors(7);
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}]})");
    check.write_config({{"thresholds", {{"max_media_errors", 0}}}});
    // A dry run changes no file; a real run (its alert has no channel to go out on) may drop or set aside.
    const auto verdict = [&](bool dry_run = true) {
        const Json report = Json::parse(check
                                            .run(dry_run ? std::vector<std::string>{"--dry-run", "--format", "json"}
                                                         : std::vector<std::string>{"--format", "json"})
                                            .out);
        return report["drives"][0]["severity"].get<std::string>() + " / " +
               report["drives"][0]["issues"][0]["message"].get<std::string>();
    };
    EXPECT_EQ(verdict(), "critical / NVMe Media Errors가 기준 초과입니다. 현재 7 / 허용 0");

    auto run = check.run({"--acknowledge", "S466NX0M776250H"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "현재 오류 수를 확인했습니다: /dev/nvme0 (Samsung SSD 970 EVO 500GB, 시리얼 S466NX0M776250H) - 미디어 오류 "
              "7건. 이후에는 늘어난 오류만 알립니다.\n");
    EXPECT_EQ(verdict(), "ok / 미디어 오류 7건 (확인됨, 이후 새 오류 없음)");
    set_media_errors(8);
    EXPECT_EQ(verdict(), "critical / NVMe Media Errors가 기준 초과입니다. 현재 8 / 허용 0 (확인 7건 이후 1건 늘었습니다)");

    // A lower count means a new drive or a reset counter: the accepted value goes, and 3 errors alert again.
    set_media_errors(3);
    const std::string accepted_seven = read_text(check.dir / "korvane_baseline.json");
    EXPECT_EQ(verdict(), "critical / NVMe Media Errors가 기준 초과입니다. 현재 3 / 허용 0");
    EXPECT_EQ(read_text(check.dir / "korvane_baseline.json"), accepted_seven) << "a dry run drops nothing";
    EXPECT_EQ(verdict(false), "critical / NVMe Media Errors가 기준 초과입니다. 현재 3 / 허용 0");
    EXPECT_TRUE(
        contains(read_text(check.log), "| INFO | /dev/nvme0의 media_errors가 확인한 값 7보다 작은 3이므로 확인한 값을 지웁니다"));
    EXPECT_EQ(read_text(check.dir / "korvane_baseline.json"), "{}");

    // Undone on request; a drive without a serial is known by its model and name.
    check.run({"--acknowledge", "/dev/nvme0"});
    EXPECT_EQ(check.run({"--acknowledge-clear", "/dev/nvme0"}).out,
              "확인한 오류 수를 지웠습니다: /dev/nvme0 (Samsung SSD 970 EVO 500GB, 시리얼 S466NX0M776250H)\n");
    EXPECT_EQ(verdict(), "critical / NVMe Media Errors가 기준 초과입니다. 현재 3 / 허용 0");
    evo.erase("serial_number");
    set_media_errors(3);
    check.run({"--acknowledge", "/dev/nvme0"});
    EXPECT_TRUE(Json::parse(read_text(check.dir / "korvane_baseline.json")).contains("Samsung SSD 970 EVO 500GB|/dev/nvme0"));
    EXPECT_EQ(verdict(), "ok / 미디어 오류 3건 (확인됨, 이후 새 오류 없음)");
    run = check.run({"--acknowledge", "/dev/nvme9"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "이 이름이나 시리얼의 장치를 찾지 못했습니다: /dev/nvme9\n");

    // A damaged file is set aside with a WARNING, and the check goes on as if nothing was accepted; a dry
    // run only warns.
    write_text(check.dir / "korvane_baseline.json", "{\"broken\": ");
    EXPECT_EQ(verdict(), "critical / NVMe Media Errors가 기준 초과입니다. 현재 3 / 허용 0");
    EXPECT_TRUE(
        contains(read_text(check.log), "| WARNING | 확인한 오류 수 파일을 읽지 못해 확인된 값 없이 점검합니다: JSON 구문 오류"));
    EXPECT_TRUE(std::filesystem::exists(check.dir / "korvane_baseline.json"));
    EXPECT_EQ(verdict(false), "critical / NVMe Media Errors가 기준 초과입니다. 현재 3 / 허용 0");
    EXPECT_FALSE(std::filesystem::exists(check.dir / "korvane_baseline.json"));
}

TEST(CheckRun, ASmartctlThatCrashesMidOutputIsAFailedReadAndTheRunGoesOn) {
    CheckFixture check;
    check.fake.add_output("scan",
                          R"({"devices": [{"name": "/dev/sda", "type": "sat"}, {"name": "/dev/nvme0", "type": "nvme"}]})");
    const std::string whole = read_text(test::fixture_path("sata-ssd-micron-5300-960gb.json"));
    ASSERT_FALSE(whole.empty());
    check.fake.add_output("/dev/sda", whole.substr(0, whole.size() / 2));
    check.fake.set_signal("/dev/sda", SIGSEGV);
    ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"));
    check.write_config(Json::object());

    const auto run = check.run({"--dry-run"});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    const std::string log = read_text(check.log);
    EXPECT_TRUE(contains(log, "| ERROR | 장치 읽기 실패: /dev/sda\n")) << log;
    EXPECT_TRUE(contains(log, "| INFO | 점검 완료: 전체 2개, 문제 1개, 상태 CRITICAL\n")) << log;
    EXPECT_TRUE(contains(run.out, "/dev/sda")) << run.out;
}

TEST(CheckRun, EndsQuietlyWithZeroWhenNothingIsToBeMonitored) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/sda", "hdd-seagate-barracuda-2tb-smartctl75.json"));
    check.write_config(Json::object());
    auto run = check.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains(read_text(check.log), "| WARNING | 최종 모니터링 대상 SSD/NVMe가 없습니다.\n"));

    // The same hard disk is judged when only_ssd is off (null counts as off).
    check.write_config(Json{{"only_ssd", nullptr}});
    run = check.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains(read_text(check.log), "| INFO | 점검 완료: 전체 1개, 문제 0개, 상태 OK\n"));

    // (A folder of its own: the disk read just now would be missing from it.)
    CheckFixture unlisted;
    unlisted.write_config(Json{{"devices", Json::array({Json{{"type", "nvme"}}, 5})}});
    run = unlisted.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains(read_text(unlisted.log), "| WARNING | 모니터링할 장치를 찾지 못했습니다.\n"));
    EXPECT_EQ(unlisted.fake.calls(), "") << "no scan for a configured list";
}

TEST(CheckRun, AFailedSelfTestIsCriticalAndShortTestsStartOnSchedule) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat", "protocol": "ATA"},
                                                  {"name": "/dev/sdb", "type": "sat", "protocol": "ATA"}]})");
    // /dev/sda's newest test failed; /dev/sdb's passed long ago, so a short one is due.
    Json failed = Json::parse(read_text(test::fixture_path("sata-ssd-samsung-860-evo-500gb-xall.json")));
    failed["ata_smart_self_test_log"]["extended"]["table"][0]["status"] = {
        {"value", 0x78}, {"string", "Completed: read failure"}, {"remaining_percent", 80}, {"passed", false}};
    check.fake.add_output("/dev/sda", failed.dump());
    Json due = Json::parse(read_text(test::fixture_path("sata-ssd-samsung-860-evo-500gb-xall.json")));
    due["serial_number"] = "S3YZNB0KB00999X";
    due["device"]["name"] = "/dev/sdb";
    due["power_on_time"]["hours"] = 20000;
    check.fake.add_output("/dev/sdb", due.dump());
    check.write_config(Json::parse(R"({"self_test": {"short_every_days": 7}})"));
    const auto metrics = check.dir / "korvane.prom";

    // A dry run starts nothing.
    auto run = check.run({"--dry-run", "--format", "json"});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_FALSE(contains(check.fake.calls(), "--test")) << check.fake.calls();

    // No channel is set up, so the alert itself fails the run; the check and the tests went ahead.
    run = check.run({"--format", "json", "--metrics-file", metrics.string()});
    EXPECT_EQ(run.exit_code, 2) << run.out;
    const Json document = Json::parse(run.out);
    const Json& sda = document["drives"][0];
    EXPECT_EQ(sda["severity"], "critical");
    EXPECT_EQ(sda["issues"].back()["message"], "자가 진단 실패: Short offline – Completed: read failure (14417시간)");
    EXPECT_EQ(sda["self_test"], Json::parse(R"({"supported": true, "outcome": "failed", "type": "Short offline",
        "result": "Completed: read failure", "hours": 14417, "passed": false, "in_progress": false, "percent": null,
        "failed": true, "scope": "short"})"));
    EXPECT_EQ(document["drives"][1]["self_test"]["outcome"], "passed");
    EXPECT_EQ(document["self_tests"],
              Json::array({"짧은 자가 진단을 시작했습니다: /dev/sdb (Samsung based SSDs / Samsung SSD 860 EVO 500GB)"}));
    const std::string calls = check.fake.calls();
    EXPECT_TRUE(contains(calls, "--json --test=short /dev/sdb --device sat\n")) << calls;
    EXPECT_FALSE(contains(calls, "--test=short /dev/sda")) << "its newest test is from today's power-on hour";
    const std::string prom = read_text(metrics);
    EXPECT_TRUE(contains(prom, "korvane_drive_self_test_failed{device=\"/dev/sda\"")) << prom;
    EXPECT_TRUE(contains(prom, R"(serial="S3YZNB0KB00864E",protocol="ATA"} 1)")) << prom;
    EXPECT_TRUE(contains(prom, R"(serial="S3YZNB0KB00999X",protocol="ATA"} 0)")) << prom;
    EXPECT_TRUE(contains(read_text(check.log), "| INFO | 짧은 자가 진단을 시작했습니다: /dev/sdb")) << read_text(check.log);
    EXPECT_TRUE(std::filesystem::exists(check.dir / "korvane_self_tests.json"));

    // Not again the same day.
    run = check.run({"--format", "json"});
    EXPECT_EQ(Json::parse(run.out)["self_tests"], Json::array());
    EXPECT_EQ(check.fake.calls().find("--test=short"), check.fake.calls().rfind("--test=short"));
}

TEST(CheckRun, ADriveThatVanishesIsAFindingUntilItReturnsOrIsForgotten) {
    CheckFixture check;
    const std::string both = R"({"devices": [{"name": "/dev/sdi", "type": "sat"}, {"name": "/dev/nvme0", "type": "nvme"}]})";
    check.fake.add_output("scan", both);
    ASSERT_TRUE(check.fake.add_fixture("/dev/sdi", "sata-ssd-micron-5300-960gb.json"));
    ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"));
    check.write_config(Json::object());
    const auto metrics = check.dir / "korvane.prom";
    EXPECT_EQ(check.run().exit_code, 0); // a dry run writes no file, so remembers nothing either

    // The NVMe drive falls off the bus: it stays listed, as a warning under its last name.
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sdi", "type": "sat"}]})");
    auto run = check.run({"--dry-run", "--format", "json", "--metrics-file", metrics.string()});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    Json document = Json::parse(run.out);
    EXPECT_EQ(document["summary"], Json::parse(R"({"severity": "warning", "total_count": 2, "problem_count": 1})"));
    const Json& gone = document["drives"][1];
    EXPECT_EQ(gone["present"], false);
    EXPECT_EQ(gone["name"], "/dev/nvme0");
    EXPECT_EQ(gone["serial"], "6D1107091C9583054511");
    EXPECT_EQ(gone["issues"], Json::parse(R"([{"severity": "warning", "kind": "vanished",
        "message": "이전에 있던 Sabrent Rocket 4.0 1TB (6D1107091C9583054511)이(가) 보이지 않습니다"}])"));
    EXPECT_EQ(document["drives"][0]["present"], true);
    EXPECT_TRUE(contains(document["alert"]["body"], "상태: WARNING (이번 점검에서 보이지 않음)")) << document["alert"]["body"];
    const std::string prom = read_text(metrics);
    EXPECT_TRUE(contains(
        prom,
        R"(korvane_drive_present{device="/dev/nvme0",model="Sabrent Rocket 4.0 1TB",serial="6D1107091C9583054511",protocol="NVMe"} 0)"))
        << prom;
    EXPECT_FALSE(contains(prom, R"(korvane_drive_read_ok{device="/dev/nvme0")"));
    EXPECT_TRUE(
        contains(read_text(check.log), "| WARNING | 이전에 있던 장치가 보이지 않습니다: /dev/nvme0 (Sabrent Rocket 4.0 1TB"));

    // An empty scan is not "no drives": both are missing. A drive whose read fails under its old name is there.
    check.fake.add_output("scan", R"({"devices": []})");
    document = Json::parse(check.run({"--dry-run", "--format", "json"}).out);
    EXPECT_EQ(document["summary"]["problem_count"], 2) << document;
    check.fake.add_output("scan", both);
    check.fake.add_output("/dev/nvme0", "garbled");
    document = Json::parse(check.run({"--dry-run", "--format", "json"}).out);
    EXPECT_EQ(document["drives"].size(), 2u);
    EXPECT_EQ(document["drives"][1]["present"], true);
    // ...and is named by what it was, not "UNKNOWN".
    EXPECT_EQ(document["drives"][1]["model"], "Sabrent Rocket 4.0 1TB");
    EXPECT_TRUE(document["drives"][1]["issues"][0]["message"].get<std::string>().starts_with("smartctl 상세 읽기 실패: "));

    // Forgotten, it is never named again; back, it is read as before.
    run = check.run({"--forget", "6D1107091C9583054511"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "목록에서 제거했습니다: 6D1107091C9583054511\n");
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sdi", "type": "sat"}]})");
    document = Json::parse(check.run({"--dry-run", "--format", "json"}).out);
    EXPECT_EQ(document["drives"].size(), 1u) << document;
    EXPECT_EQ(check.run({"--forget", "nothing-like-it"}).out,
              "이전에 본 장치 중에 이 시리얼이나 이름이 없습니다: nothing-like-it\n");
}

// A USB drive listed as Windows lists it (typed scsi, no SMART through that type) is read through its
// bridge, and the next check reads it with one call; a bridge no safe type reads is unreadable, never failing.
TEST(CheckRun, UsbDrivesAreReadThroughTheirBridgeAndAnUnreadableOneIsNamed) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sdb", "type": "scsi", "protocol": "SCSI"},
                                                  {"name": "/dev/sdg", "type": "scsi", "protocol": "SCSI"}]})");
    const auto no_smart = [](const std::string& name) {
        return Json{{"device", {{"name", name}, {"type", "scsi"}, {"protocol", "SCSI"}}}, {"smartctl", {{"exit_status", 0}}}}
            .dump();
    };
    const std::string refused =
        R"({"smartctl": {"exit_status": 2, "messages": [{"string": "Read NVMe Identify Controller failed"}]}})";
    check.fake.add_typed_output("/dev/sdb", "scsi", no_smart("/dev/sdb"));
    check.fake.add_output(
        "/dev/sdb",
        R"({"smartctl": {"exit_status": 1, "messages": [{"string": "/dev/sdb: Unknown USB bridge [0x174c:0x2362 (0x100)]"}]}})");
    check.fake.add_typed_output("/dev/sdb", "sat", refused);
    Json nvme = Json::parse(read_text(test::fixture_path("nvme-sabrent-rocket4-1tb.json")));
    nvme["device"] = {
        {"name", "/dev/sdb"}, {"info_name", "/dev/sdb [USB NVMe ASMedia]"}, {"type", "sntasmedia"}, {"protocol", "NVMe"}};
    check.fake.add_typed_output("/dev/sdb", "sntasmedia", nvme.dump());
    check.fake.add_typed_output("/dev/sdg", "scsi", no_smart("/dev/sdg"));
    ASSERT_TRUE(check.fake.add_fixture("/dev/sdg", "usb-unknown-bridge-error-compact.json"));
    check.fake.add_typed_output("/dev/sdg", "sat", refused);
    check.write_config(Json::object());
    const auto metrics = check.dir / "korvane.prom";

    auto run = check.run({"--metrics-file", metrics.string(), "--format", "json"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    Json document = Json::parse(run.out);
    EXPECT_EQ(document["summary"],
              Json::parse(R"({"severity": "ok", "total_count": 2, "problem_count": 0, "unreadable_count": 1})"));
    const Json& bridged = document["drives"][0];
    EXPECT_EQ(bridged["type"], "sntasmedia");
    EXPECT_EQ(bridged["info_name"], "/dev/sdb [USB NVMe ASMedia]");
    EXPECT_EQ(bridged["bridge_type"], "sntasmedia");
    EXPECT_EQ(bridged["model"], "Sabrent Rocket 4.0 1TB");
    EXPECT_EQ(bridged["readable"], true);
    const Json& unreadable = document["drives"][1];
    EXPECT_EQ(unreadable["readable"], false);
    EXPECT_EQ(
        unreadable["unreadable_reason"],
        "USB 브리지(0x0781:0x5571)를 smartctl이 지원하지 않습니다. 설정의 장치 목록에서 형식을 지정해 보세요 (예: -d sat).");
    EXPECT_EQ(unreadable["issues"], Json::array());
    const std::string prom = read_text(metrics);
    EXPECT_TRUE(contains(prom, R"(korvane_drive_readable{device="/dev/sdg")")) << prom;
    EXPECT_TRUE(contains(prom, "korvane_drive_readable{device=\"/dev/sdb\",model=\"Sabrent Rocket 4.0 1TB\"")) << prom;
    EXPECT_FALSE(contains(prom, R"(korvane_drive_severity{device="/dev/sdg")"));
    const std::string log = read_text(check.log);
    EXPECT_TRUE(contains(log, "| WARNING | 읽을 수 없는 장치: /dev/sdg - USB 브리지(0x0781:0x5571)를")) << log;
    EXPECT_TRUE(contains(log, "| INFO | 점검 완료: 전체 2개, 문제 0개, 상태 OK, 읽을 수 없는 장치 1개\n"));
    EXPECT_FALSE(contains(check.fake.calls(), "sntjmicron") || contains(check.fake.calls(), "sntrealtek"))
        << "another maker's pass-through is never sent";

    std::filesystem::remove(check.fake.dir() / "calls.log");
    run = check.run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains(run.out, "읽을 수 없는 장치: /dev/sdg - USB 브리지(0x0781:0x5571)")) << run.out;
    std::size_t sdb_calls = 0;
    for (std::size_t at = 0; (at = check.fake.calls().find("/dev/sdb", at)) != std::string::npos; ++at)
        ++sdb_calls;
    EXPECT_EQ(sdb_calls, 1u) << "the type it learned, in one call\n" << check.fake.calls();

    // Nothing readable at all: nothing was checked, which is no healthy run. (The bridged drive, gone from
    // the scan, is forgotten first: it would be a finding of its own.)
    EXPECT_EQ(check.run({"--forget", "6D1107091C9583054511"}).exit_code, 0);
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sdg"}]})");
    run = check.run();
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(contains(run.out, "실행 실패: 읽을 수 있는 장치가 없습니다 (읽을 수 없는 장치 1개)")) << run.out;
}

// No smartctl anywhere (the install folder hidden in a mount namespace of its own) ends the run with what
// to do, never with a failing drive; a stored path that is gone is searched for again.
TEST(CheckRun, NoSmartctlAnywhereEndsTheRunWithWhatToDo) {
    TempDir dir, empty;
    const auto config = dir / "config.json";
    const auto run_without_usr_sbin = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> command{"unshare",
                                         "-m",
                                         "sh",
                                         "-c",
                                         "mount --bind \"$0\" /usr/sbin && PATH=/nonexistent exec \"$@\"",
                                         empty.path().string(),
                                         KORVANE_CHECK_EXE,
                                         "--config",
                                         config.string()};
        command.insert(command.end(), extra.begin(), extra.end());
        return run_process(command, std::chrono::seconds(60));
    };
    if (run_process({"unshare", "-m", "sh", "-c", "mount --bind /tmp /usr/sbin"}, std::chrono::seconds(10)).exit_code != 0)
        GTEST_SKIP() << "no mount namespace here (needs root)";
    for (const char* devices : {"", R"(, "devices": ["/dev/sda"])"}) {
        write_text(config,
                   std::string(R"({"smartctl_path": "/nonexistent/smartctl", "logging": {"log_file": "k.log"})") + devices + "}");
        const auto run = run_without_usr_sbin({"--format", "json"});
        EXPECT_EQ(run.exit_code, 2) << run.out;
        const Json report = Json::parse(run.out);
        EXPECT_TRUE(report["error"].get<std::string>().starts_with("실행 실패: smartctl을 찾을 수 없습니다.")) << run.out;
        EXPECT_FALSE(report.contains("drives")) << run.out;
        EXPECT_TRUE(contains(read_text(dir / "k.log"),
                             "| WARNING | 설정의 smartctl 경로에 파일이 없어 다른 곳에서 찾습니다: /nonexistent/smartctl\n"));
    }
    if (!std::filesystem::exists("/usr/sbin/smartctl"))
        return;
    write_text(config, R"({"smartctl_path": "smartctl", "logging": {"log_file": "k.log"}, "devices": ["/dev/sda"]})");
    run_check_process({"--config", config.string(), "--dry-run"});
    EXPECT_TRUE(contains(read_text(dir / "k.log"), "| INFO | smartctl 경로: /usr/sbin/smartctl\n"));
}

TEST(CheckRun, RelativeConfigIsTakenFromTheWorkingDirectoryAndByteOrderMarkIsSkipped) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": []})");
    write_text(check.dir / "settings.json", "\xEF\xBB\xBF" + Json{{"smartctl_path", check.fake.executable()},
                                                                  {"logging", {{"log_file", "r.log"}}},
                                                                  {"dedupe", {{"state_file", "korvane_state.json"}}}}
                                                                 .dump()); // not beside the test program
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(check.dir.path());
    std::ostringstream out, err;
    const char* argv[] = {"korvane-check", "--config", "settings.json"};
    const int code = run_check_command(3, argv, out, err);
    std::filesystem::current_path(previous);
    EXPECT_EQ(code, 0) << out.str();
    EXPECT_TRUE(contains(read_text(check.dir / "r.log"), "모니터링할 장치를 찾지 못했습니다."));
}

// A disk in standby is never woken: not by ten checks, whether it is judged or skipped; it stays listed as it was
// last read, and nothing is alerted or cleared. Allowed to, a check wakes it once after so many hours. A USB drive
// that is unplugged is listed as not connected, and nothing more.
TEST(CheckRun, SleepingDisksStayAsleepAndUnpluggedUsbDrivesAreNoAlarm) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat", "protocol": "ATA"},
                                                  {"name": "/dev/sdb", "type": "sat", "protocol": "ATA"}]})");
    // Each report names the device it was asked for, as smartctl's do.
    for (const auto& [name, fixture] : {std::pair{"/dev/sda", "sata-ssd-micron-5300-960gb.json"},
                                        std::pair{"/dev/sdb", "hdd-seagate-barracuda-2tb-smartctl75.json"}}) {
        Json report = Json::parse(read_text(test::fixture_path(fixture)));
        report["device"]["name"] = name;
        check.fake.add_output(name, report.dump());
    }
    const auto wakes = [&] {
        int count = 0;
        std::istringstream calls(check.fake.calls());
        for (std::string line; std::getline(calls, line);)
            count += contains(line, "/dev/sdb") && !contains(line, "--nocheck=standby");
        return count;
    };
    for (const bool only_ssd : {false, true}) {
        check.write_config({{"only_ssd", only_ssd}, {"thresholds", {{"warn_temp_c", 60}}}});
        std::filesystem::remove(check.dir / "korvane_drives.json");
        std::filesystem::remove(check.dir / "korvane_self_tests.json");
        check.fake.set_standby("/dev/sdb", false);
        Json awake = Json::parse(check.run({"--format", "json"}).out);
        check.fake.set_standby("/dev/sdb");
        // Self-tests due from now on: a sleeping disk is never sent one, which would wake it.
        check.write_config(
            {{"only_ssd", only_ssd}, {"thresholds", {{"warn_temp_c", 60}}}, {"self_test", {{"short_every_days", 1}}}});
        std::filesystem::remove(check.fake.dir() / "calls.log");
        const auto metrics = check.dir / "korvane.prom";
        // The sleeping disk as the drives-seen memory keeps it.
        const auto remembered = [&] {
            const Json drives = Json::parse(read_text(check.dir / "korvane_drives.json"));
            for (const auto& [key, entry] : drives.items())
                if (entry["name"] == "/dev/sdb")
                    return Json(entry);
            return Json();
        };
        const Json remembered_awake = remembered();
        for (int run = 0; run < 10; ++run) {
            const auto result = check.run({"--format", "json", "--metrics-file", metrics.string()});
            const Json report = Json::parse(result.out);
            EXPECT_EQ(report["exit_code"], awake["exit_code"]) << result.out;
            EXPECT_EQ(report["summary"], awake["summary"]) << result.out;
            if (only_ssd) {
                // Skipped awake and never judged: asleep, it is still a hard disk left out.
                ASSERT_EQ(report["drives"].size(), 1u) << result.out;
                const std::string log = read_text(check.log);
                const std::string last_run = log.substr(log.rfind("SSD 모니터링 시작"));
                EXPECT_TRUE(contains(last_run, "| INFO | SSD / NVMe만 점검: 하드디스크 1개 제외\n")) << last_run;
                continue;
            }
            ASSERT_EQ(report["drives"].size(), 2u) << result.out;
            Json asleep = report["drives"][1], before = awake["drives"][1];
            EXPECT_EQ(asleep["asleep"], true);
            EXPECT_FALSE(asleep["last_read_at"].get<std::string>().empty());
            // Its last reading and when it was read stay those of the check that read it.
            EXPECT_TRUE(remembered_awake.is_object());
            EXPECT_EQ(remembered(), remembered_awake);
            for (const char* member : {"serial", "model", "severity", "issues", "temperature_c", "power_on_hours", "present"})
                EXPECT_EQ(asleep[member], before[member]) << member;
            const auto asleep_sample = [&](const std::string& device) {
                std::istringstream lines(read_text(metrics));
                for (std::string line; std::getline(lines, line);)
                    if (line.starts_with("korvane_drive_asleep{device=\"" + device + "\""))
                        return line.substr(line.rfind(' ') + 1);
                return std::string("none");
            };
            EXPECT_EQ(asleep_sample("/dev/sdb"), "1");
            EXPECT_EQ(asleep_sample("/dev/sda"), "0");
        }
        EXPECT_EQ(wakes(), 0) << check.fake.calls();
        // Nor does the scan open them: the drives it knows are found by the scan that opens nothing.
        EXPECT_FALSE(contains(check.fake.calls(), "--scan-open")) << check.fake.calls();
    }
    EXPECT_FALSE(contains(read_text(check.log), "보이지 않습니다"));

    // Allowed to sleep 24 hours: a disk last read 25 hours ago is read once, which wakes it.
    check.write_config({{"only_ssd", false}, {"standby_max_hours", 24}});
    check.fake.set_standby("/dev/sdb", false);
    check.run();
    Json seen = Json::parse(read_text(check.dir / "korvane_drives.json"));
    for (auto& [key, drive] : seen.items())
        drive["last_seen"] = format_iso_local(local_now() - std::chrono::hours(25));
    write_text(check.dir / "korvane_drives.json", seen.dump());
    check.fake.set_standby("/dev/sdb");
    std::filesystem::remove(check.fake.dir() / "calls.log");
    check.run();
    check.run();
    EXPECT_EQ(wakes(), 1) << check.fake.calls();

    // A drive read through a USB bridge, unplugged and plugged in again: no finding, no alert, no all-clear.
    Json nvme = Json::parse(read_text(test::fixture_path("nvme-sabrent-rocket4-1tb.json")));
    nvme["device"] = {{"name", "/dev/sdc"}, {"type", "sntasmedia"}, {"protocol", "NVMe"}};
    check.fake.add_typed_output("/dev/sdc", "scsi",
                                R"({"device": {"name": "/dev/sdc", "protocol": "SCSI"}, "smartctl": {"exit_status": 0}})");
    check.fake.add_output("/dev/sdc", R"({"smartctl": {"exit_status": 1, "messages": [{"string":
        "/dev/sdc: Unknown USB bridge [0x174c:0x2362 (0x100)]"}]}})");
    check.fake.add_typed_output("/dev/sdc", "sntasmedia", nvme.dump());
    const std::string with_usb = R"({"devices": [{"name": "/dev/sda", "type": "sat"}, {"name": "/dev/sdc", "type": "scsi"}]})";
    check.fake.add_output("scan", with_usb);
    check.write_config({{"only_ssd", true}});
    std::filesystem::remove(check.dir / "korvane_drives.json"); // the disk above is another story
    EXPECT_EQ(check.run().exit_code, 0);
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat"}]})");
    auto unplugged = check.run({"--format", "json"});
    EXPECT_EQ(unplugged.exit_code, 0) << unplugged.out;
    const Json report = Json::parse(unplugged.out);
    ASSERT_EQ(report["drives"].size(), 2u) << unplugged.out;
    EXPECT_EQ(report["drives"][1]["present"], false);
    EXPECT_EQ(report["drives"][1]["severity"], "ok");
    EXPECT_EQ(report["drives"][1]["issues"], Json::array());
    EXPECT_EQ(report["alert"]["action"], "cleared");
    check.fake.add_output("scan", with_usb);
    EXPECT_EQ(Json::parse(check.run({"--format", "json"}).out)["alert"]["action"], "cleared");
}

// A drive behind Windows' Intel RST/VMD driver or AMD's RAID driver is listed as unreadable, saying why and what to
// do: never a failing drive, not even one read before under that name.
TEST(CheckRun, ADriveHiddenByTheRaidDriverIsUnreadableNeverFailing) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "nvme"}, {"name": "/dev/sdb", "type": "sat"},
        {"name": "/dev/sdc", "type": "scsi"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/sda", "windows-nvme-behind-intel-rst-exit2.json"));
    ASSERT_TRUE(check.fake.add_fixture("/dev/sdb", "sata-ssd-micron-5300-960gb.json"));
    ASSERT_TRUE(check.fake.add_fixture("/dev/sdc", "amd-raid-array-exit4.json"));
    check.write_config(Json::object());
    write_text(check.dir / "korvane_drives.json", R"json({"S1 (Model)": {"name": "/dev/sda", "model": "Model", "serial": "S1",
        "protocol": "NVMe", "type": "nvme", "last_seen": "2027-01-01T00:00:00"}})json");
    const auto run = check.run({"--format", "json"});
    const Json report = Json::parse(run.out);
    EXPECT_EQ(report["exit_code"], 0) << run.out;
    const Json& hidden = report["drives"][0];
    EXPECT_EQ(hidden["readable"], false);
    EXPECT_EQ(hidden["unreadable_reason"], std::string(kHiddenByRaidDriver));
    EXPECT_EQ(hidden["issues"], Json::array());
    EXPECT_EQ(report["drives"][2]["readable"], false);
    EXPECT_EQ(report["drives"][2]["unreadable_reason"], std::string(kHiddenByAmdRaid));
    EXPECT_EQ(report["drives"][2]["issues"], Json::array());
    EXPECT_EQ(report["summary"]["problem_count"], 0);
}

// A report reads like a dry run: it names the drive asked for (by name or serial), masks serials unless told,
// and leaves every file but the log as it was, the alert state included, though the drive has a problem.
TEST(CheckRun, AReportChangesNothingAndNamesTheDriveAskedFor) {
    CheckFixture check;
    check.fake.add_output("scan",
                          R"({"devices": [{"name": "/dev/sda", "type": "sat"}, {"name": "/dev/nvme0", "type": "nvme"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json"));
    ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"));
    check.write_config({{"thresholds", {{"max_media_errors", 0}}}});
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(check.dir.path()))
            if (entry.path().filename() != "korvane.log")
                names.insert(entry.path().filename().string() + ":" + read_text(entry.path()));
        return names;
    };
    const auto before = files();
    for (const char* which : {"/dev/nvme0", "S466NX0M776250H"}) {
        const auto run = check.run({"--report", which});
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_NE(run.out.find("=== Samsung SSD 970 EVO 500GB (/dev/nvme0) ==="), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("미디어 오류: 7  ← [CRITICAL]"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("***********250H"), std::string::npos);
        EXPECT_EQ(run.out.find("Micron"), std::string::npos);
    }
    EXPECT_NE(check.run({"--report", "--show-serials"}).out.find("S466NX0M776250H"), std::string::npos);
    const Json every = Json::parse(check.run({"--report", "--format", "json"}).out);
    EXPECT_EQ(every["reports"].size(), 2u);
    EXPECT_EQ(files(), before);
    const auto unknown = check.run({"--report", "/dev/sdz"});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.out.find("점검한 장치 중에 이 이름이나 시리얼이 없습니다: /dev/sdz"), std::string::npos);
}

// A serial with an escape sequence and a carriage return reaches the terminal escaped, as the log has it.
TEST(CheckRun, ControlCharactersReachTheTerminalEscaped) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}]})");
    Json drive = Json::parse(read_text(test::fixture_path("nvme-samsung-970-evo-500gb-media-errors.json")));
    drive["serial_number"] = "S466\x1b[2J\rFAKE\x07";
    check.fake.add_output("/dev/nvme0", drive.dump());
    check.write_config({{"thresholds", {{"max_media_errors", 0}}}});
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--dry-run"}, {"--report", "--show-serials"}}) {
        const auto run = check.run(arguments);
        EXPECT_EQ(run.out.find_first_of("\x1b\r\x07"), std::string::npos) << arguments[0];
        EXPECT_NE(run.out.find("S466\\x1b[2J\\rFAKE\\x07"), std::string::npos) << run.out;
    }
}

// A dead-man's switch: a check that ran says so to the heartbeat URL, one whose every channel failed says why to
// its "/fail" form; a dry run says nothing; the URL's token is in no output, log or state file.
TEST(CheckRun, TheHeartbeatHearsEveryCheckAndEveryFailure) {
    test::HttpMock receiver(test::HttpMock::Scheme::Http);
    const std::string token = "T0k3n-5ecret-77";
    receiver.set_script(Json{{"/ping/" + token, {{{"status", 200}, {"raw", "OK"}}}},
                             {"/ping/" + token + "/fail", {{{"status", 200}, {"raw", "OK"}}}},
                             {"/hook", {{{"status", 503}, {"raw", "down"}}}}});
    CheckFixture check;
    check.fake.add_output("scan",
                          R"({"devices": [{"name": "/dev/sda", "type": "sat"}, {"name": "/dev/nvme0", "type": "nvme"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json"));
    ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"));
    const Json heartbeat = {{"url", receiver.base_url() + "/ping/" + token}, {"timeout_seconds", 5}};
    check.write_config({{"heartbeat", heartbeat}});
    const auto paths = [&] {
        std::vector<std::string> seen;
        for (const Json& request : receiver.requests())
            if (request["path"].get<std::string>().starts_with("/ping"))
                seen.push_back(request["path"].get<std::string>() + " " + request["body"].get<std::string>());
        return seen;
    };
    std::string outputs = check.run().out;
    EXPECT_EQ(paths(), std::vector<std::string>{"/ping/" + token + " OK 2/2"});
    outputs += check.run({"--dry-run"}).out;
    EXPECT_EQ(paths().size(), 1u) << "a dry run pings nothing";

    // The only channel fails: exit 2, and the reason goes to the fail form.
    check.write_config({{"heartbeat", heartbeat},
                        {"thresholds", {{"warn_temp_c", 20}}},
                        {"webhook", {{"enabled", true}, {"url", receiver.base_url() + "/hook"}, {"timeout_seconds", 5}}}});
    const auto failed = check.run();
    outputs += failed.out;
    EXPECT_EQ(failed.exit_code, 2) << failed.out;
    ASSERT_EQ(paths().size(), 2u);
    EXPECT_TRUE(paths()[1].starts_with("/ping/" + token + "/fail 실행 실패: 웹 훅 실패: HTTP 503")) << paths()[1];

    for (const auto& entry : std::filesystem::directory_iterator(check.dir.path())) {
        if (entry.is_regular_file() && entry.path().filename() != "config.json") {
            EXPECT_EQ(read_text(entry.path()).find(token), std::string::npos) << entry.path();
        }
    }
    EXPECT_EQ(outputs.find(token), std::string::npos);
    EXPECT_NE(read_text(check.log).find("점검 하트비트를 보냈습니다 (127.0.0.1): OK 2/2"), std::string::npos);
}

// A drive's own settings: named "게임 SSD", warned at its own 60 °C and never for its media errors, it is judged by
// them, while a drive at the same readings is judged by the general ones; its name is in the JSON, the metrics and
// the alert; marked removable, it is only "not connected" when it is gone.
TEST(CheckRun, ADrivesOwnNameAndLimits) {
    CheckFixture check;
    Json drive = Json::parse(read_text(test::fixture_path("nvme-samsung-970-evo-500gb-media-errors.json")));
    drive["temperature"]["current"] = 62;
    drive["nvme_smart_health_information_log"]["temperature"] = 62;
    Json other = drive;
    other["serial_number"] = "OTHER-1";
    other["device"]["name"] = other["device"]["info_name"] = "/dev/nvme1";
    check.fake.add_output("scan",
                          R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}, {"name": "/dev/nvme1", "type": "nvme"}]})");
    check.fake.add_output("/dev/nvme0", drive.dump());
    check.fake.add_output("/dev/nvme1", other.dump());
    const Json own = {{"label", "게임 SSD"}, {"warn_temp_c", 60}, {"ignore", {"media_errors"}}, {"removable", true}};
    check.write_config({{"thresholds", {{"warn_temp_c", 70}, {"max_media_errors", 0}}},
                        {"drives", {{"S466NX0M776250H", own}, {"NOT-HERE", {{"label", "예전 디스크"}}}}}});
    const auto run = check.run({"--format", "json", "--dry-run", "--metrics-file", (check.dir / "korvane.prom").string()});
    const Json report = Json::parse(run.out);
    const Json& named = report["drives"][0];
    EXPECT_EQ(named["label"], "게임 SSD");
    EXPECT_EQ(named["severity"], "warning");
    EXPECT_EQ(
        named["issues"],
        Json::parse(
            R"([{"severity": "warning", "kind": "temperature", "message": "온도가 경고치 초과입니다. 현재 62°C / 기준 60°C"}])"));
    const Json& plain = report["drives"][1];
    EXPECT_FALSE(plain.contains("label"));
    EXPECT_EQ(plain["severity"], "critical");
    ASSERT_EQ(plain["issues"].size(), 1u);
    EXPECT_TRUE(plain["issues"][0]["message"].get<std::string>().starts_with("NVMe Media Errors가")) << plain["issues"];
    EXPECT_NE(report["alert"]["body"].get<std::string>().find("이름: 게임 SSD\n장치명: /dev/nvme0"), std::string::npos);
    EXPECT_NE(read_text(check.dir / "korvane.prom").find(R"(serial="S466NX0M776250H",protocol="NVMe",label="게임 SSD"})"),
              std::string::npos);

    // Read once, then gone: removable, it is not connected, and keeps the finding it left with (no all-clear).
    check.run();
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/nvme1", "type": "nvme"}]})");
    const Json after = Json::parse(check.run({"--format", "json", "--dry-run"}).out);
    ASSERT_EQ(after["drives"].size(), 2u);
    EXPECT_EQ(after["drives"][1]["present"], false);
    EXPECT_EQ(after["drives"][1]["label"], "게임 SSD");
    ASSERT_EQ(after["drives"][1]["issues"].size(), 1u);
    EXPECT_EQ(after["drives"][1]["issues"][0]["kind"], "temperature");
}

// A drive waiting for its replacement: the problem it has when muted is not alerted; once its media errors grow,
// the alert goes out and the mute is over.
TEST(CheckRun, AMutedDriveIsAlertedOnlyWhenItGetsWorse) {
    test::HttpMock receiver(test::HttpMock::Scheme::Http);
    receiver.set_script(Json{{"/hook", {{{"status", 200}, {"raw", "ok"}}}}});
    CheckFixture check;
    Json drive = Json::parse(read_text(test::fixture_path("nvme-samsung-970-evo-500gb-media-errors.json")));
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}]})");
    check.fake.add_output("/dev/nvme0", drive.dump());
    check.write_config({{"thresholds", {{"max_media_errors", 0}}},
                        {"webhook", {{"enabled", true}, {"url", receiver.base_url() + "/hook"}, {"timeout_seconds", 5}}},
                        {"drives", {{"S466NX0M776250H", {{"muted_until_worse", true}}}}}});
    const auto run = [&] { return Json::parse(check.run({"--format", "json"}).out); };
    for (int i = 0; i < 2; ++i) {
        const Json quiet = run();
        EXPECT_EQ(quiet["exit_code"], 1);
        EXPECT_EQ(quiet["drives"][0]["muted"], true);
        EXPECT_EQ(quiet["drives"][0]["severity"], "critical") << "still shown as it is";
    }
    // A dry run says why it shows no alert.
    EXPECT_TRUE(contains(check.run({"--dry-run"}).out,
                         "알림 보류 중인 장치의 문제만 있어 보낼 알림이 없습니다: Samsung SSD 970 EVO 500GB (/dev/nvme0)"));
    EXPECT_TRUE(receiver.requests().empty());
    drive["nvme_smart_health_information_log"]["media_errors"] = 9;
    check.fake.add_output("/dev/nvme0", drive.dump());
    const Json worse = run();
    EXPECT_FALSE(worse["drives"][0].contains("muted"));
    EXPECT_EQ(worse["alert"]["action"], "sent");
    EXPECT_EQ(receiver.requests().size(), 1u);
    const Json ended = run();
    EXPECT_EQ(ended["alert"]["action"], "held_back") << "the mute is over; the alert is held back as any other";
    EXPECT_EQ(ended["drives"][0]["mute_ended"], true) << "and shows as ended";
    // Set again (the dialog writes when), or unticked for a check and ticked again by hand, it mutes what the drive
    // has now.
    const auto mute = [&](const Json& entry) {
        check.write_config({{"thresholds", {{"max_media_errors", 0}}},
                            {"webhook", {{"enabled", true}, {"url", receiver.base_url() + "/hook"}, {"timeout_seconds", 5}}},
                            {"drives", {{"S466NX0M776250H", entry}}}});
    };
    mute({{"muted_until_worse", true}, {"muted_at", "2027-01-04T12:00:00"}});
    const Json again = run();
    EXPECT_EQ(again["drives"][0]["muted"], true);
    EXPECT_FALSE(again["drives"][0].contains("mute_ended"));
    drive["nvme_smart_health_information_log"]["media_errors"] = 12;
    check.fake.add_output("/dev/nvme0", drive.dump());
    EXPECT_EQ(run()["drives"][0]["mute_ended"], true);
    mute({{"label", "교체 대기"}});
    run();
    mute({{"muted_until_worse", true}});
    EXPECT_EQ(run()["drives"][0]["muted"], true) << "ticked again, a new mute";
}

TEST(CheckRun, RealSmartctlADriveItCannotOpenIsCriticalOnceItWasRead) {
    if (!std::filesystem::exists("/usr/sbin/smartctl"))
        GTEST_SKIP() << "smartmontools is not installed";
    // /dev/null read as NVMe stands for a drive smartctl cannot open (exit status 2), the same on every machine.
    // (Read as ATA, its power check fails, which smartctl reports as a disk in SLEEP mode: see the end.)
    TempDir dir;
    write_text(dir / "config.json", R"({"smartctl_path": "/usr/sbin/smartctl", "devices": [{"name": "/dev/null",
        "type": "nvme"}], "logging": {"log_file": "k.log"}, "dedupe": {"state_file": "state.json"}})");
    // Never read: a card reader or a RAID volume, not a failing drive; and with nothing readable, no healthy run.
    auto run = run_check_process({"--config", (dir / "config.json").string(), "--dry-run"});
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_TRUE(contains(run.out, "읽을 수 없는 장치: /dev/null - smartctl이 이 장치에서 SMART 정보를 읽지 못했습니다 (rc=2)"))
        << run.out;
    EXPECT_FALSE(contains(run.out, "[KORVANE][CRITICAL]")) << run.out;

    // Read before under that name: the same failure is a drive that stopped answering.
    write_text(dir / "korvane_drives.json", R"json({"S1 (Model)": {"name": "/dev/null", "model": "Model", "serial": "S1",
        "protocol": "ATA", "type": "sat", "last_seen": "2027-01-01T00:00:00"}})json");
    run = run_check_process({"--config", (dir / "config.json").string(), "--dry-run"});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_TRUE(contains(run.out, "smartctl 상세 읽기 실패: smartctl이 장치를 읽지 못했습니다. rc=2")) << run.out;
    EXPECT_TRUE(contains(run.out, "[KORVANE][CRITICAL]")) << run.out;

    // Read as ATA, the real smartctl answers "Device is in SLEEP mode, exit(2)", as for a drive whose power check gets
    // no answer: read well within a day, it is shown as it was last read and nothing is alerted; silent for longer, it
    // is read in full, and its failed read is critical.
    write_text(dir / "config.json", R"({"smartctl_path": "/usr/sbin/smartctl", "devices": [{"name": "/dev/null",
        "type": "sat"}], "logging": {"log_file": "k.log"}, "dedupe": {"state_file": "state.json"}})");
    const std::string just_read = format_iso_local(local_now() - std::chrono::hours(1));
    write_text(dir / "korvane_drives.json", R"json({"S1 (Model)": {"name": "/dev/null", "model": "Model", "serial": "S1",
        "protocol": "ATA", "type": "sat", "last_seen": ")json" +
                                                just_read + R"json("}})json");
    run = run_check_process({"--config", (dir / "config.json").string(), "--format", "json"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    const Json report = Json::parse(run.out);
    ASSERT_EQ(report["drives"].size(), 1u) << run.out;
    EXPECT_EQ(report["drives"][0]["asleep"], true);
    EXPECT_EQ(report["drives"][0]["power_state"], "sleep_or_silent");
    EXPECT_EQ(report["drives"][0]["serial"], "S1");
    EXPECT_EQ(report["drives"][0]["last_read_at"], just_read);
    write_text(dir / "korvane_drives.json", R"json({"S1 (Model)": {"name": "/dev/null", "model": "Model", "serial": "S1",
        "protocol": "ATA", "type": "sat", "last_seen": "2027-01-01T00:00:00"}})json");
    run = run_check_process({"--config", (dir / "config.json").string(), "--dry-run"});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_TRUE(contains(run.out, "[KORVANE][CRITICAL]")) << run.out;
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// Nothing a memory file holds stops a check or its alert: each file of the wrong shape, member by member, is a fresh
// start for that file with a warning, and the failing drive is alerted all the same.
TEST(CheckRun, AMemoryFileOfTheWrongShapeNeverSilencesTheAlert) {
    test::HttpMock receiver(test::HttpMock::Scheme::Http);
    receiver.set_script(Json{{"/hook", {{{"status", 200}, {"raw", "ok"}}}}});
    const std::string serial = "S466NX0M776250H", key = serial + " (Samsung SSD 970 EVO 500GB)";
    const std::vector<std::pair<std::string, std::vector<Json>>> files = {
        {"korvane_muted.json",
         {Json{{serial, {{"findings", Json::object()}, {"ended", "yes"}}}}, Json{{serial, Json::array()}},
          Json{{serial, {{"findings", "x"}, {"counters", 5}, {"since", 7}}}},
          Json{{serial, {{"findings", {{"5:", 3}}}, {"counters", {{"media_errors", "many"}}}}}}}},
        {"korvane_status_report.json",
         {Json{{"drives", {{key, 5}}}}, Json{{"drives", Json::array()}, {"sent_at", 20270101}},
          Json{{"checks", 9223372036854775807LL}, {"sent_at", "2027-01-01T00:00:00"}},
          Json{{"checks", "many"}, {"drives", {{key, {{"max_temperature_c", "hot"}, {"life_left_percent", Json::array()}}}}}}}},
        {"korvane_drives.json",
         {Json{{key, Json::array()}}, Json{{key, {{"serial", 5}, {"reading", "x"}}}},
          Json{{key, {{"name", "/dev/nvme0"}, {"serial", serial}, {"model", Json::array()}, {"reading", {{"issues", 3}}}}}}}},
        {"korvane_bridges.json", {Json{{"/dev/nvme0", Json::array()}}, Json{{"/dev/nvme0", {{"type", 5}, {"drive", true}}}}}},
        {"korvane_scan.json", {Json{{"/dev/nvme0", Json::array()}}, Json{{"/dev/nvme0", 5}}}},
        {"korvane_self_tests.json", {Json{{key, Json::array()}}, Json{{key, {{"started_on", 5}, {"outcome", Json::object()}}}}}},
        {"korvane_baseline.json",
         {Json{{key, Json::array()}}, Json{{key, {{"counters", Json::array()}}}},
          Json{{key, {{"counters", {{"media_errors", "x"}}}, {"name", 5}}}},
          Json{{key, {{"counters", {{"media_errors", {{"value", 9223372036854775807LL}}}}}}}}}},
        {"korvane_state.json",
         {Json{{"fingerprint", Json::array()}}, Json{{"fingerprint", "f"}, {"sent_at", Json::object()}, {"reminders", "x"}},
          Json{{"reminders", 9223372036854775807LL}, {"healthy_checks", -3}}}},
    };
    for (const auto& [file, shapes] : files) {
        for (const Json& shape : shapes) {
            CheckFixture check;
            check.fake.add_output("scan", R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}]})");
            ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"));
            check.write_config({{"thresholds", {{"max_media_errors", 0}}},
                                {"webhook", {{"enabled", true}, {"url", receiver.base_url() + "/hook"}, {"timeout_seconds", 5}}},
                                {"status_report", {{"every_days", 1}}},
                                {"self_test", {{"short_every_days", 7}}},
                                {"drives", {{serial, {{"label", "mine"}}}}}});
            write_text(check.dir / file, shape.dump());
            const std::size_t sent_before = receiver.requests().size();
            const auto run = check.run({"--format", "json"});
            EXPECT_EQ(run.exit_code, 1) << file << " " << shape.dump() << "\n" << run.out;
            const Json report = Json::parse(run.out);
            EXPECT_EQ(json_at(report, {"alert", "action"}), "sent") << file << " " << shape.dump();
            EXPECT_GE(receiver.requests().size(), sent_before + 1) << file << " " << shape.dump();
            // The next check holds it back: the file was written anew in a shape that reads.
            EXPECT_EQ(Json::parse(check.run({"--format", "json"}).out)["alert"]["action"], "held_back")
                << file << " " << shape.dump();
        }
    }
    // A mute the user set, whose record is of the wrong shape, mutes the drive's findings afresh from now, and says so.
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"));
    check.write_config({{"thresholds", {{"max_media_errors", 0}}}, {"drives", {{serial, {{"muted_until_worse", true}}}}}});
    write_text(check.dir / "korvane_muted.json", Json{{serial, {{"findings", Json::object()}, {"ended", "yes"}}}}.dump());
    const auto muted = check.run({"--format", "json"});
    EXPECT_EQ(muted.exit_code, 1) << muted.out;
    EXPECT_EQ(Json::parse(muted.out)["drives"][0]["muted"], true);
    EXPECT_TRUE(contains(read_text(check.log), "| WARNING | 알림 보류 기록의 S466NX0M776250H 항목을 읽지 못해"));
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// A clock that jumped ahead and back leaves stamps in the future: each counts as now, so reminders and status reports
// come again on time instead of on that date.
TEST(CheckRun, AStampInTheFutureCountsAsNow) {
    test::HttpMock receiver(test::HttpMock::Scheme::Http);
    receiver.set_script(Json{{"/hook", {{{"status", 200}, {"raw", "ok"}}}}});
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"));
    check.write_config({{"thresholds", {{"max_media_errors", 0}}},
                        {"webhook", {{"enabled", true}, {"url", receiver.base_url() + "/hook"}, {"timeout_seconds", 5}}},
                        {"status_report", {{"every_days", 1}, {"hour", 0}}}});
    const auto action = [](const ProcessResult& run) { return Json::parse(run.out)["alert"]["action"].get<std::string>(); };
    ASSERT_EQ(action(check.run({"--format", "json"})), "sent");
    for (const char* file : {"korvane_state.json", "korvane_status_report.json"}) {
        Json stored = Json::parse(read_text(check.dir / file));
        stored["sent_at"] = "2099-06-01T00:00:00";
        write_text(check.dir / file, stored.dump());
    }
    const auto now = check.run({"--format", "json"});
    EXPECT_EQ(action(now), "held_back") << "the alert counts as sent now";
    EXPECT_FALSE(Json::parse(now.out).contains("status_report")) << "the period begins now";
    // Both stamps are written back as now: the next reminder and report count from here, not from 2099. (The clock
    // is not played forward here: the sanitizer build's programs take no preloaded clock.)
    for (const char* file : {"korvane_state.json", "korvane_status_report.json"}) {
        const auto stamp = parse_iso_local(Json::parse(read_text(check.dir / file))["sent_at"].get<std::string>());
        ASSERT_TRUE(stamp) << file;
        EXPECT_LE(*stamp, local_now()) << file;
        EXPECT_GT(*stamp, local_now() - std::chrono::hours(1)) << file;
    }
    Json state = Json::parse(read_text(check.dir / "korvane_state.json"));
    state["sent_at"] = format_iso_local(local_now() - std::chrono::hours(7));
    write_text(check.dir / "korvane_state.json", state.dump());
    EXPECT_EQ(action(check.run({"--format", "json"})), "sent") << "the reminder comes after the resend interval";
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// Checks that meet decide the status report under one lock: one report for the period, and every check counted once.
TEST(CheckRun, ChecksAtOnceSendOneStatusReportAndCountEachCheck) {
    test::HttpMock receiver(test::HttpMock::Scheme::Http);
    receiver.set_script(Json{{"/hook", {{{"status", 200}, {"raw", "ok"}}}}});
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json"));
    check.write_config({{"webhook", {{"enabled", true}, {"url", receiver.base_url() + "/hook"}, {"timeout_seconds", 5}}},
                        {"status_report", {{"every_days", 1}, {"hour", 0}}}});
    write_text(check.dir / "korvane_status_report.json",
               Json{{"sent_at", format_iso_local(local_now() - std::chrono::hours(72))}, {"checks", 0}}.dump());
    constexpr int kChecks = 10;
    std::vector<std::thread> checks;
    std::vector<std::string> outputs(kChecks);
    for (int i = 0; i < kChecks; ++i)
        checks.emplace_back([&, i] {
            const auto run = check.run({"--format", "json"});
            EXPECT_EQ(run.exit_code, 0) << run.out;
            outputs[i] = run.out;
        });
    for (std::thread& each : checks)
        each.join();
    EXPECT_EQ(receiver.requests().size(), 1u) << "one status report";
    int in_report = 0;
    for (const std::string& out : outputs)
        if (const Json report = Json::parse(out); report.contains("status_report")) {
            const std::string body = report["status_report"]["body"];
            const auto at = body.find("감시: 점검 ");
            ASSERT_NE(at, std::string::npos) << body;
            in_report = std::stoi(body.substr(at + std::string("감시: 점검 ").size()));
        }
    const int since = Json::parse(read_text(check.dir / "korvane_status_report.json"))["checks"];
    EXPECT_EQ(in_report + since, kChecks) << "each check counted once";
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// smartctl says SLEEP also when a drive's power check gets no answer: such a drive is "응답 없음 또는 절전", and a day
// after its last good reading it is read in full, waking it; one that does not answer then is a failed read, alerted.
TEST(CheckRun, ADriveThatAnswersSleepIsReadAgainWithinADay) {
    test::HttpMock receiver(test::HttpMock::Scheme::Http);
    receiver.set_script(Json{{"/hook", {{{"status", 200}, {"raw", "ok"}}}}});
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat"}]})");
    Json report = Json::parse(read_text(test::fixture_path("sata-ssd-micron-5300-960gb.json")));
    report["device"]["name"] = "/dev/sda";
    check.fake.add_output("/dev/sda", report.dump());
    check.write_config({{"webhook", {{"enabled", true}, {"url", receiver.base_url() + "/hook"}, {"timeout_seconds", 5}}}});
    ASSERT_EQ(check.run().exit_code, 0);
    // It stops answering: the power check says SLEEP, and a full read gets nothing.
    check.fake.set_standby("/dev/sda", true, "SLEEP");
    check.fake.add_output("/dev/sda", "");
    check.fake.set_exit_code("/dev/sda", 2);
    const Json quiet = Json::parse(check.run({"--format", "json"}).out);
    EXPECT_EQ(quiet["exit_code"], 0) << quiet.dump();
    EXPECT_EQ(quiet["drives"][0]["power_state"], "sleep_or_silent");
    EXPECT_TRUE(receiver.requests().empty());
    // A day and an hour later (its last good reading moved back so: the sanitizer build takes no preloaded clock).
    Json seen = Json::parse(read_text(check.dir / "korvane_drives.json"));
    for (auto& [key, entry] : seen.items())
        entry["last_seen"] = format_iso_local(local_now() - std::chrono::hours(25));
    write_text(check.dir / "korvane_drives.json", seen.dump());
    const auto later = check.run({"--format", "json"});
    EXPECT_EQ(later.exit_code, 1) << later.out;
    const Json read_again = Json::parse(later.out);
    EXPECT_EQ(read_again["drives"][0]["power_state"], "active");
    EXPECT_EQ(read_again["drives"][0]["issues"][0]["kind"], "failed_read") << read_again.dump();
    EXPECT_EQ(read_again["alert"]["action"], "sent");
    EXPECT_EQ(receiver.requests().size(), 1u);
    // A disk in STANDBY is left asleep however long: that is what standby_max_hours is for.
    check.fake.add_output("/dev/sda", report.dump());
    check.fake.set_exit_code("/dev/sda", 0);
    check.fake.set_standby("/dev/sda", false);
    ASSERT_EQ(check.run().exit_code, 0);
    check.fake.set_standby("/dev/sda", true, "STANDBY");
    seen = Json::parse(read_text(check.dir / "korvane_drives.json"));
    for (auto& [key, entry] : seen.items())
        entry["last_seen"] = format_iso_local(local_now() - std::chrono::hours(50));
    write_text(check.dir / "korvane_drives.json", seen.dump());
    const auto standby = check.run({"--format", "json"});
    EXPECT_EQ(Json::parse(standby.out)["drives"][0]["power_state"], "standby") << standby.out;
    // Its report is its last reading, said to be one.
    const auto report_run = check.run({"--report", "/dev/sda"});
    EXPECT_EQ(report_run.exit_code, 0) << report_run.out;
    EXPECT_TRUE(contains(report_run.out, "\n절전 중 · 마지막 값 ")) << report_run.out;
    EXPECT_TRUE(contains(report_run.out, "Power-On Hours: 26409h")) << report_run.out;
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// A failing drive that comes and goes: unplugged it is no all-clear, and plugged back with the same finding it is the
// same situation; one alert in all.
TEST(CheckRun, AFailingDriveUnpluggedAndBackRaisesOneAlertAndNoAllClear) {
    test::HttpMock receiver(test::HttpMock::Scheme::Http);
    receiver.set_script(Json{{"/hook", {{{"status", 200}, {"raw", "ok"}}}}});
    CheckFixture check;
    ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-samsung-mzwll3t2-failed-critical-warning.json"));
    check.write_config({{"webhook", {{"enabled", true}, {"url", receiver.base_url() + "/hook"}, {"timeout_seconds", 5}}},
                        {"drives", {{"REDACTED", {{"removable", true}}}}}});
    const auto run = [&](bool plugged) {
        check.fake.add_output("scan",
                              plugged ? R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}]})" : R"({"devices": []})");
        return Json::parse(check.run({"--format", "json"}).out);
    };
    EXPECT_EQ(run(true)["alert"]["action"], "sent");
    for (int i = 0; i < 3; ++i) {
        const Json away = run(false);
        EXPECT_EQ(away["exit_code"], 1) << away.dump();
        EXPECT_EQ(away["drives"][0]["present"], false);
        EXPECT_EQ(away["drives"][0]["severity"], "critical");
        EXPECT_EQ(away["alert"]["action"], "held_back");
    }
    EXPECT_EQ(run(true)["alert"]["action"], "held_back");
    EXPECT_EQ(receiver.requests().size(), 1u) << "one alert, and no all-clear";
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// Each check adds its readings to the life record; --history gives every one back from the first day, as text, JSON
// and CSV, and neither it, --report nor a dry run adds any.
// Media errors that grew over the week are a finding of their own, unless the drive's settings tick the counter off:
// then neither its limit nor its growth is judged.
TEST(CheckRun, ATickedOffCounterIsNotJudgedByItsGrowthEither) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"));
    const LocalTime now = std::chrono::floor<std::chrono::seconds>(local_now());
    {
        const auto record = LifeRecord::open(check.dir / "korvane_life.db", true);
        Json document = load_json_file(test::fixture_path("nvme-samsung-970-evo-500gb-media-errors.json"));
        for (int day = 10; day >= 1; --day) {
            document["nvme_smart_health_information_log"]["media_errors"] = day > 5 ? 4 : 7 - day / 2;
            DeviceResult nvme = evaluate_device(document, {});
            nvme.smartctl_report = std::make_shared<const Json>(document);
            ASSERT_TRUE(record->add({nvme}, now - std::chrono::days(day)));
        }
    }
    const auto growth = [&](const Json& config) {
        check.write_config(config);
        const Json out = Json::parse(check.run({"--dry-run", "--format", "json"}).out);
        std::vector<std::string> said;
        for (const Json& issue : out["drives"][0]["issues"])
            if (issue["kind"] == "counter_growth")
                said.push_back(issue["message"]);
        return said;
    };
    const std::vector<std::string> judged = growth({{"thresholds", {{"max_media_errors", 100}}}});
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_TRUE(judged[0].find("미디어 오류 +3") != std::string::npos) << judged[0];
    EXPECT_TRUE(
        growth({{"thresholds", {{"max_media_errors", 100}}}, {"drives", {{"S466NX0M776250H", {{"ignore", {"media_errors"}}}}}}})
            .empty());
}

TEST(CheckRun, HistoryGivesBackEveryReadingFromTheFirstDay) {
    CheckFixture check;
    check.fake.add_output("scan",
                          R"({"devices": [{"name": "/dev/sda", "type": "sat"}, {"name": "/dev/nvme0", "type": "nvme"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json"));
    ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"));
    check.write_config({{"thresholds", {{"max_media_errors", 100}}}});
    // 130 days of one check a day, as those checks wrote them.
    const LocalTime now = std::chrono::floor<std::chrono::seconds>(local_now());
    {
        const auto record = LifeRecord::open(check.dir / "korvane_life.db", true);
        DeviceResult nvme = test::judged_fixture("nvme-samsung-970-evo-500gb-media-errors.json");
        for (int day = 130; day >= 1; --day) {
            nvme.power_on_hours = 12798 - day * 8;
            ASSERT_TRUE(record->add({nvme}, now - std::chrono::days(day)));
        }
    }
    check.run();
    check.run({"--dry-run"});
    check.run({"--report"});
    const auto history = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--history");
        return check.run(arguments);
    };
    const Json nvme = Json::parse(history({"/dev/nvme0", "--format", "json"}).out);
    ASSERT_EQ(nvme["drives"].size(), 1u);
    const Json& drive = nvme["drives"][0];
    EXPECT_EQ(drive["serial"], "***********250H");
    EXPECT_EQ(drive["model"], "Samsung SSD 970 EVO 500GB");
    ASSERT_EQ(drive["points"].size(), 131u);
    EXPECT_EQ(drive["points"][0]["at"], format_iso_local(now - std::chrono::days(130)));
    EXPECT_EQ(drive["points"][0]["values"]["power_on_hours"], 12798 - 130 * 8);
    EXPECT_EQ(drive["points"][130]["values"]["power_on_hours"], 12798);
    EXPECT_EQ(drive["points"][130]["values"]["media_errors"], 7);
    EXPECT_EQ(drive["points"][130]["values"]["temperature_c"], 35);
    EXPECT_EQ(drive["points"][130]["severity"], "ok");

    EXPECT_EQ(Json::parse(history({"--format", "json"}).out)["drives"].size(), 2u);
    const Json today =
        Json::parse(history({"S466NX0M776250H", "--since", format_iso_local(now).substr(0, 10), "--format", "json"}).out);
    EXPECT_EQ(today["drives"][0]["points"].size(), 1u);
    const auto csv = history({"--format", "csv", "--show-serials"});
    EXPECT_EQ(csv.exit_code, 0);
    EXPECT_TRUE(csv.out.starts_with("name,serial,model,label,at,severity,self_test,temperature_c,life_left_percent,")) << csv.out;
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 1 + 131 + 1);
    EXPECT_TRUE(contains(csv.out, "/dev/nvme0,S466NX0M776250H,Samsung SSD 970 EVO 500GB,,"));
    EXPECT_TRUE(
        contains(history({"/dev/nvme0"}).out, "=== Samsung SSD 970 EVO 500GB (/dev/nvme0) · ***********250H · 측정 131개 ==="));

    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--history", "/dev/sdz"}, {"--format", "csv"}, {"--history", "--since", "yesterday"}}) {
        const auto run = check.run(refused);
        EXPECT_EQ(run.exit_code, 2) << refused.back();
        EXPECT_FALSE(run.out.empty() && run.err.empty());
    }
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// A table of the user's own beside the configuration adds its entries; one that cannot be read is one warning.
TEST(CheckRun, TheUsersOwnAdvisoriesAddToTheTableAndABrokenFileIsOneWarning) {
    CheckFixture check;
    check.fake.add_output("scan", R"({"devices": [{"name": "/dev/nvme0", "type": "nvme"}]})");
    ASSERT_TRUE(check.fake.add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"));
    check.write_config({{"thresholds", {{"max_media_errors", 100}}}});
    const auto advisories = [&] {
        std::vector<std::string> found;
        const Json report = Json::parse(check.run({"--dry-run", "--format", "json"}).out);
        for (const Json& issue : report["drives"][0]["issues"])
            if (issue["kind"] == "firmware_advisory")
                found.push_back(issue["message"]);
        return found;
    };
    EXPECT_TRUE(advisories().empty());
    write_text(check.dir / "advisories.json", R"({"advisories": [{"models": ["Samsung SSD 970 EVO *"], "firmware": ["2B2QEXE7"],
        "fixed": "2B2QEXE8", "what": "시험용 결함", "source": "https://example.kr/advisory"}]})");
    EXPECT_EQ(advisories(),
              std::vector<std::string>{"펌웨어 2B2QEXE7에 알려진 결함: 시험용 결함. 펌웨어 2B2QEXE7을(를) 2B2QEXE8 이상으로 "
                                       "업데이트하세요 (출처: https://example.kr/advisory)"});
    write_text(check.dir / "advisories.json", "{\"advisories\": [");
    EXPECT_TRUE(advisories().empty());
    const std::string log = read_text(check.log);
    EXPECT_TRUE(contains(log, "펌웨어 결함 목록(")) << log;
}

} // namespace
} // namespace korvane

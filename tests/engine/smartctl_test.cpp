/*
 * Exercises the path from finding `smartctl` and listing drives to reading and judging them,
 * mostly against a `FakeSmartctl` whose executable is passed where the real program would go. A
 * test first sets what the fake prints, its exit code or a delay for one device name, then calls
 * the engine, then checks the returned data, the failure text or the fake's call log. The name
 * `scan` holds the answer to a device scan. Whole reading runs get their path and time-out through
 * `Settings` and report progress through the callbacks of `ReadingReport`. Error texts are
 * compared word for word in several places, so rewording a message means changing it here too.
 */
#include "engine/base/error.h"
#include "engine/judgement/device_reading.h"
#include "engine/log/log.h"
#include "engine/smartctl/smartctl.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace korvane {
namespace {

using test::FakeSmartctl;
using test::TempDir;

// Settings that read drives with `smartctl` and give each run `timeout`.
Settings reading_settings(const std::string& smartctl, std::chrono::milliseconds timeout) {
    // The other fields keep their defaults. The side-by-side test depends on that: its hard disk
    // is skipped under them.
    Settings settings;
    settings.smartctl_path = smartctl;
    settings.smartctl_timeout = timeout;
    return settings;
}

// Turns a throw into a string that can be compared. An action that does not throw gives "(no
// failure)", which matches no expected message, so the check fails with a readable text.
// Exceptions not derived from `std::exception` pass through.
std::string failure_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

TEST(ExtractFirstJsonBlock, TakesFirstOpeningToLastClosingBrace) {
    // The cut is made at the outermost braces, so the nested `{"b": 1}` stays whole and the text
    // on both sides goes.
    EXPECT_EQ(extract_first_json_block("  warning line\n{\"a\": {\"b\": 1}}\ntrailer "), "{\"a\": {\"b\": 1}}");
    EXPECT_EQ(extract_first_json_block("\xEF\xBB\xBF{}"), "{}");
    // An empty text, a text without braces and one with a single kind of brace all fail. "} before
    // {" has both kinds, but its last closing brace lies before its first opening one, so there is
    // no block between them.
    for (const char* text : {"", "no braces", "} before {", "{ only opening", "only closing }"})
        EXPECT_EQ(failure_text([&] { extract_first_json_block(text); }), "JSON 블록을 찾지 못했습니다.") << text;
}

TEST(FormatCommand, QuotesAsAShellReadsIt) {
    EXPECT_EQ(format_command({"smartctl", "--json", "--scan-open"}), "smartctl --json --scan-open");
    // A space or backslash puts the word in single quotes. A quote inside ends the quoting, adds
    // `\'` and starts it again, so it's becomes 'it'\''s'. An empty argument stays visible as ''.
    // A line feed is written as `\x0a`, which keeps the command on one line; the b after it is the
    // letter from the input.
    EXPECT_EQ(format_command({R"(C:\Program Files\smartctl.exe)", "it's", "", "a\nb"}),
              R"('C:\Program Files\smartctl.exe' 'it'\''s' '' 'a\x0ab')");
}

TEST(RunSmartctlJson, ParsesTheDocumentDespiteTextAroundItAndRecordsMeta) {
    FakeSmartctl fake;
    struct Case {
        std::string out, err;
        int rc;
    };
    // Text before the document, a byte order mark and text on the error stream do not disturb
    // parsing. Exit code 4 is recorded and is no failure. In the last case the normal output is
    // empty and the document is found in the error text.
    const std::vector<Case> cases = {
        {"=== warning: old drive database ===\n{\"a\": 1}\n", "", 0},
        {"{\"a\": 1}", "", 4},
        {"\xEF\xBB\xBF{\"a\": 1}", "", 0},
        {"{\"a\": 1}\r\n", "note without braces\n", 0},
        {"", "{\"a\": 1}", 0},
    };
    // Each round sets all three values, so nothing set for the previous case can reach this one.
    for (const auto& c : cases) {
        fake.add_output("/dev/sda", c.out);
        fake.set_stderr("/dev/sda", c.err);
        fake.set_exit_code("/dev/sda", c.rc);
        const Json doc = run_smartctl_json(fake.executable(), {"--json", "--all", "/dev/sda"});
        EXPECT_EQ(doc["a"], 1) << c.out;
        EXPECT_EQ(doc["_meta"]["returncode"], c.rc);
        // The recorded command is a list with the executable first and the arguments after it,
        // unquoted.
        EXPECT_EQ(doc["_meta"]["command"], Json::array({fake.executable(), "--json", "--all", "/dev/sda"}));
    }
}

TEST(RunSmartctlJson, FailsWithAPreview) {
    FakeSmartctl fake;
    const auto run = [&] { run_smartctl_json(fake.executable(), {"--all", "/dev/sda"}); };

    // Output made up of white space alone counts as empty, and the message still carries the exit
    // code.
    fake.add_output("/dev/sda", "  \n ");
    fake.set_exit_code("/dev/sda", 2);
    EXPECT_EQ(failure_text(run), "smartctl 출력이 비어 있습니다. rc=2"); // the command goes to the log alone

    // A closing brace in the error text after the document takes the block past the document.
    fake.add_output("/dev/sda", "{\"a\": 1}");
    fake.set_stderr("/dev/sda", "failed }");
    fake.set_exit_code("/dev/sda", 0);
    // The preview shows normal output and error text joined, with one space between them.
    EXPECT_EQ(failure_text(run), "smartctl JSON 파싱 실패. rc=0, output={\"a\": 1} failed }");

    std::string long_text;
    // A line is 13 bytes with its line feed, so the loop stops at 154 lines or 2002 bytes, well
    // past the preview's limit.
    while (long_text.size() < 2000)
        long_text += "line of text\n";
    fake.add_output("/dev/sda", long_text);
    fake.set_stderr("/dev/sda", "");
    const std::string message = failure_text(run);
    // The text holds no brace at all, yet the caller sees the parse failure message with its
    // preview, not the message of `extract_first_json_block`.
    const std::string prefix = "smartctl JSON 파싱 실패. rc=0, output=";
    ASSERT_EQ(message.substr(0, prefix.size()), prefix);
    const std::string preview = message.substr(prefix.size());
    // The limit is counted in bytes and leaves out the prefix.
    EXPECT_EQ(preview.size(), 500u);
    EXPECT_EQ(preview.find('\n'), std::string::npos);
    // 26 bytes are two lines of 12 characters, each followed by the space that took the place of
    // its line feed.
    EXPECT_EQ(preview.substr(0, 26), "line of text line of text ");

    // Truncated documents and invalid bytes are parse failures, never crashes.
    fake.add_output("/dev/sda", "{\"a\": [1, 2}");
    // This text has an opening and a closing brace, so a block can be cut out of it; the unclosed
    // array inside makes the parser refuse it.
    EXPECT_NE(failure_text(run).find("smartctl JSON 파싱 실패"), std::string::npos);
    fake.add_output("/dev/sda", "{\"a\": \"\xff\xfe\"}");
    // The bytes FF and FE cannot occur in UTF-8. Each is read as one replacement character, U+FFFD
    // or EF BF BD in bytes, and the rest of the document is kept.
    EXPECT_EQ(run_smartctl_json(fake.executable(), {"--all", "/dev/sda"})["a"], "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(RunSmartctlJson, KillsAHungSmartctlAfterTheTimeout) {
    FakeSmartctl fake;
    fake.add_output("/dev/sda", "{}");
    fake.set_delay_seconds("/dev/sda", 30);
    const auto started = std::chrono::steady_clock::now();
    const std::string message = failure_text([&] {
        run_smartctl_json(fake.executable(), {"--all", "/dev/sda"}, std::chrono::milliseconds(300));
    });
    // The fake would run for 30 seconds and the limit is 0.3. Ten seconds leaves room for a slow
    // machine and still proves that the run did not wait for the fake to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_NE(message.find("초 안에 끝나지 않아 강제로 종료했습니다"), std::string::npos) << message;
}

TEST(ReadAndEvaluateDevices, AHungDriveBecomesAFailureRecordAndTheOthersAreStillRead) {
    FakeSmartctl fake;
    fake.add_output("/dev/sda", "{}");
    fake.set_delay_seconds("/dev/sda", 30);
    ASSERT_TRUE(fake.add_fixture("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"));
    std::vector<std::string> failed;
    ReadingReport report;
    report.failed = [&](const ScanDevice& device, const std::exception&) { failed.push_back(device.name); };
    const auto started = std::chrono::steady_clock::now();
    const auto results = read_and_evaluate_devices(
        {ScanDevice{.name = "/dev/sda", .type = "sat"}, ScanDevice{.name = "/dev/nvme0", .type = "nvme"}},
        reading_settings(fake.executable(), std::chrono::milliseconds(300)), report);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_EQ(results.size(), 2u);
    // The failed read keeps its place in the results, so index 0 is still the first drive. Its
    // error text becomes the message of its first issue.
    EXPECT_EQ(results[0].severity, Severity::Critical);
    EXPECT_NE(results[0].issues.at(0).message.find("강제로 종료했습니다"), std::string::npos) << results[0].issues.at(0).message;
    EXPECT_EQ(results[1].identity.name, "/dev/nvme0");
    // Only the hung drive reaches the callback; the one read after it does not.
    EXPECT_EQ(failed, std::vector<std::string>{"/dev/sda"});
}

TEST(ReadAndEvaluateDevices, DrivesAreReadSideBySideAndReportedInOrder) {
    // The first drive hangs until its time-out; the others take the remaining places in turn meanwhile.
    // Reports and log records still come drive after drive, in the given order.
    FakeSmartctl fake;
    fake.add_output("/dev/sda", "{}");
    fake.set_delay_seconds("/dev/sda", 30);
    const std::vector<std::pair<std::string, std::string>> quick = {
        {"/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"},
        {"/dev/sdb", "hdd-seagate-barracuda-2tb-smartctl75.json"},
        {"/dev/nvme1", "nvme-intel-p4510-2tb-75pct-used.json"},
        {"/dev/sdc", "sata-ssd-micron-5300-960gb.json"},
        {"/dev/nvme2", "nvme-samsung-970-evo-500gb-media-errors.json"}};
    std::vector<ScanDevice> devices = {ScanDevice{.name = "/dev/sda"}};
    for (const auto& [name, fixture] : quick) {
        ASSERT_TRUE(fake.add_fixture(name, fixture));
        devices.push_back(ScanDevice{.name = name});
    }
    // Index 2 puts this drive between /dev/nvme0 and /dev/sdb. The scan could not open it, so it
    // gets no `smartctl` call, no event and no result, but it does appear in the log at its place.
    devices.insert(devices.begin() + 2, ScanDevice{.name = "/dev/sdz", .open_error = "No such device"});
    test::TempDir dir;
    // The DEBUG level and a file in the temporary folder let the order of the log records be
    // checked at the end.
    setup_logging(read_settings({{"logging", {{"log_file", (dir / "korvane.log").string()}, {"level", "DEBUG"}}}}).logging,
                  dir.path());

    std::vector<std::string> events;
    std::size_t calls_when_hung_drive_failed = 0;
    ReadingReport report;
    report.reading = [&](const ScanDevice& device) { events.push_back("reading " + device.name); };
    report.skipped = [&](const ScanDevice& device, const Json&) { events.push_back("skipped " + device.name); };
    report.failed = [&](const ScanDevice& device, const std::exception&) {
        events.push_back("failed " + device.name);
        const std::string calls = fake.calls();
        // The call log has one line for each call, so counting line feeds gives the number of
        // calls started by the time this failure is reported. Reading one drive after another
        // would give 1 here.
        calls_when_hung_drive_failed = static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n'));
    };
    // The five quick drives must all be started within these three seconds, while the first one
    // holds its place.
    const auto results = read_and_evaluate_devices(devices, reading_settings(fake.executable(), std::chrono::seconds(3)), report);

    // Six is the hung drive plus the five in `quick`.
    EXPECT_EQ(calls_when_hung_drive_failed, 6u) << "every other drive was read while the first one hung";
    // A drive's outcome comes directly after its "reading" event. /dev/sdb is read before it is
    // skipped, since it takes its report to tell that it is a hard disk.
    EXPECT_EQ(events,
              (std::vector<std::string>{"reading /dev/sda", "failed /dev/sda", "reading /dev/nvme0", "reading /dev/sdb",
                                        "skipped /dev/sdb", "reading /dev/nvme1", "reading /dev/sdc", "reading /dev/nvme2"}));
    std::vector<std::string> models, expected_models = {"UNKNOWN"}; // the hung drive's failure record
    for (const DeviceResult& result : results)
        models.push_back(result.identity.model);
    // The expected models come from the fixtures themselves, in the order of `quick`. The skipped
    // hard disk has no result, so five results remain from seven drives.
    for (const auto& [name, fixture] : quick)
        if (name != "/dev/sdb")
            expected_models.push_back(get_device_identity(Json::parse(test::read_text(test::fixture_path(fixture)))).model);
    EXPECT_EQ(models, expected_models);
    std::vector<std::string> logged;
    std::istringstream log(test::read_text(dir / "korvane.log"));
    // A name counts only with a space on both sides. The space added to the line lets a name at
    // its very end match too.
    for (std::string line; std::getline(log, line);)
        for (const std::string name : {"/dev/sda", "/dev/sdz", "/dev/nvme0", "/dev/sdb", "/dev/nvme1", "/dev/sdc", "/dev/nvme2"})
            if ((line + " ").find(" " + name + " ") != std::string::npos)
                logged.push_back(name);
    // A drive may have several lines (the hung one: its call, then the command that failed); they stay together.
    logged.erase(std::unique(logged.begin(), logged.end()), logged.end());
    EXPECT_EQ(logged, (std::vector<std::string>{"/dev/sda", "/dev/nvme0", "/dev/sdz", "/dev/sdb", "/dev/nvme1", "/dev/sdc",
                                                "/dev/nvme2"}));
}

TEST(ReadAndEvaluateDevices, OutputWithoutEndIsCutAndFailsThatDriveOnly) {
    FakeSmartctl fake;
    fake.add_output("/dev/sda", "{");
    fake.set_endless("/dev/sda");
    ASSERT_TRUE(fake.add_fixture("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"));
    const auto results = read_and_evaluate_devices(
        {ScanDevice{.name = "/dev/sda", .type = "sat"}, ScanDevice{.name = "/dev/nvme0", .type = "nvme"}},
        reading_settings(fake.executable(), std::chrono::seconds(60)), {});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].severity, Severity::Critical);
    EXPECT_NE(results[0].issues.at(0).message.find("smartctl 출력이 8MB를 넘어 읽기를 중단했습니다."), std::string::npos)
        << results[0].issues.at(0).message.substr(0, 500);
    EXPECT_EQ(results[1].severity, Severity::Ok);
}

TEST(ReadDeviceDetail, ANameThatLooksLikeAnOptionIsNeverPassed) {
    FakeSmartctl fake;
    // The second entry shows that a known type does not make such a name acceptable.
    for (const ScanDevice& device : {ScanDevice{.name = "--smart=off"}, ScanDevice{.name = "-t", .type = "long"}}) {
        try {
            read_device_detail(fake.executable(), device);
            // Reached only if the call returns. An exception of another type is not caught here
            // and fails the test by itself.
            ADD_FAILURE() << device.name;
        } catch (const KorvaneError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "장치 이름이 '-'로 시작하여 smartctl 옵션으로 읽힐 수 있으므로 읽지 않습니다: " + device.name);
        }
    }
    // An empty call log proves that the name was refused before any process was started.
    EXPECT_EQ(fake.calls(), "");
}

TEST(RunSmartctlJson, PassesTheSystemErrorWhenSmartctlCannotStart) {
    // A program that cannot be started is not reported as empty or unreadable output; the
    // `std::system_error` reaches the caller as it is.
    EXPECT_THROW(run_smartctl_json("/nonexistent/smartctl", {"--json"}), std::system_error);
}

TEST(RunSmartctlJson, HandlesHugeOutput) {
    FakeSmartctl fake;
    // The numbers 0 to 199999 with their commas make about 1.3 MB. That is large, but below the
    // 8MB at which reading is cut off.
    std::string big = "{\"rows\": [";
    for (int i = 0; i < 200000; ++i)
        big += (i ? "," : "") + std::to_string(i);
    big += "]}";
    fake.add_output("/dev/sda", big);
    EXPECT_EQ(run_smartctl_json(fake.executable(), {"--all", "/dev/sda"})["rows"].size(), 200000u);
}

TEST(GetScanDevices, UsesUsableConfiguredEntriesWithoutScanning) {
    FakeSmartctl fake;
    // A plain string or an object with a non-empty text as `name` is usable. The other four
    // entries lack a name, are no object, or have a number or an empty text as name; they are
    // dropped and the rest of the list still counts.
    const Json config = Json::parse(R"({"devices": ["/dev/sda", {"name": "/dev/sdb", "type": "sat"},
                                                   {"type": "nvme"}, 5, {"name": 0}, {"name": ""}]})");
    const auto devices = get_scan_devices(read_settings(config).devices, fake.executable());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], ScanDevice{.name = "/dev/sda"});
    EXPECT_EQ(devices[1], (ScanDevice{.name = "/dev/sdb", .type = "sat"}));
    EXPECT_EQ(fake.calls(), "");

    fake.add_fixture("/dev/sdb", "sata-ssd-micron-5300-960gb.json");
    read_device_detail(fake.executable(), devices[1]);
    // The SSD statistics and the SCT temperature status are asked for too, a disk in standby is left so, and
    // the device name comes before its type.
    EXPECT_EQ(
        fake.calls(),
        "--json=o --all --get=all --log=devstat --log=scttempsts --log=directory --nocheck=standby /dev/sdb --device sat\n");
}

TEST(ReadDeviceDetail, TheRealSmartctlTakesTheArgumentList) {
    if (!std::filesystem::exists("/usr/sbin/smartctl"))
        GTEST_SKIP() << "smartctl is not installed";
    // /dev/null cannot be opened as a drive (exit bit 1); a refused argument would set bit 0 instead.
    const std::string message =
        failure_text([] { read_device_detail("/usr/sbin/smartctl", ScanDevice{.name = "/dev/null", .type = "sat"}); });
    // Bit 1 alone is the value 2, so a refused argument, giving 1 or 3, would not match. The text
    // after the prefix is left open.
    EXPECT_TRUE(message.starts_with("smartctl이 장치를 읽지 못했습니다. rc=2, 메시지: ")) << message;
}

TEST(GetScanDevices, ScansWhenNoListIsConfigured) {
    FakeSmartctl fake;
    ASSERT_TRUE(fake.add_fixture("scan", "scan-3-scsi-nvme-smartctl75.json"));
    // No key, an empty list and a value that is no list all lead to a scan.
    for (const char* config : {R"({})", R"({"devices": []})", R"({"devices": "/dev/sda"})"}) {
        const auto devices = get_scan_devices(read_settings(Json::parse(config)).devices, fake.executable());
        ASSERT_EQ(devices.size(), 3u) << config;
        EXPECT_EQ(devices[2], (ScanDevice{"/dev/nvme0", "/dev/nvme0", "nvme", "NVMe"}));
    }
    // The first 19 characters are the first logged call with its line feed. The log goes on with
    // the calls of the later rounds.
    EXPECT_EQ(fake.calls().substr(0, 19), "--json --scan-open\n");

    // A scan answer without `devices` means that no drive was found. One whose `devices` is an
    // object and not a list, as set next, is an error.
    fake.add_output("scan", R"({"smartctl": {"exit_status": 0}})");
    EXPECT_TRUE(get_scan_devices({}, fake.executable()).empty());
    fake.add_output("scan", R"({"devices": {"name": "/dev/sda"}})");
    EXPECT_EQ(failure_text([&] { get_scan_devices({}, fake.executable()); }), "smartctl 스캔 결과 형식이 올바르지 않습니다.");
    // A hung scan ends at the configured time-out like a hung read.
    fake.set_delay_seconds("scan", 30);
    EXPECT_TRUE(failure_text([&] {
                    get_scan_devices({}, fake.executable(), std::chrono::seconds(1));
                }).starts_with("smartctl이 1초 안에 끝나지 않아 강제로 종료했습니다."));
}

TEST(ReadDeviceDetail, FailsWhenSmartctlCouldNotOpenTheDevice) {
    FakeSmartctl fake;
    fake.add_output("/dev/sda", R"({"smartctl": {"messages": [{"string": "/dev/sda: Unable to detect device type"}],
                                                 "exit_status": 1}})");
    // The document itself parses, so the failure comes from the exit code. The message carries
    // both the code and the text `smartctl` gave.
    fake.set_exit_code("/dev/sda", 1);
    const std::string message = failure_text([&] { read_device_detail(fake.executable(), ScanDevice{.name = "/dev/sda"}); });
    EXPECT_NE(message.find("smartctl이 장치를 읽지 못했습니다. rc=1"), std::string::npos) << message;
    EXPECT_NE(message.find("Unable to detect device type"), std::string::npos) << message;

    // Exit status 4 (some SMART command failed) still yields the document.
    ASSERT_TRUE(fake.add_fixture("/dev/sdb", "sata-ssd-kingston-a400-m2-120gb-exit4.json"));
    EXPECT_EQ(read_device_detail(fake.executable(), ScanDevice{.name = "/dev/sdb"})["_meta"]["returncode"], 4);
}

// A drive refused for lack of rights is listed as unreadable, never judged as failing; the run names the rights.
TEST(ReadAndEvaluateDevices, ADriveRefusedForLackOfRightsIsNotAFailingDrive) {
    FakeSmartctl fake;
    if (!fake.add_fixture("/dev/sda", "error-windows-open-failed-crlf.json") ||
        !fake.add_fixture("/dev/sdb", "error-open-permission-denied-exit2.json"))
        GTEST_SKIP() << "fixture missing";
    fake.set_exit_code("/dev/sda", 2);
    fake.set_exit_code("/dev/sdb", 2);
    ASSERT_TRUE(fake.add_fixture("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"));
    std::vector<std::string> refused, failed;
    ReadingReport report;
    // A refusal goes to this callback and not to `failed`, which must stay empty in this test.
    report.access_denied = [&](const ScanDevice& device) { refused.push_back(device.name); };
    report.failed = [&](const ScanDevice& device, const std::exception&) { failed.push_back(device.name); };
    const auto results = read_and_evaluate_devices(
        {ScanDevice{.name = "/dev/sda"}, ScanDevice{.name = "/dev/sdb"}, ScanDevice{.name = "/dev/nvme0"}},
        reading_settings(fake.executable(), kSmartctlTimeout), report);
    ASSERT_EQ(results.size(), 3u);
    for (const DeviceResult& unread : {results[0], results[1]}) {
        EXPECT_FALSE(unread.readable());
        EXPECT_TRUE(unread.issues.empty());
        EXPECT_EQ(unread.severity, Severity::Ok);
        // The search starts at this word, so whatever the reason says before it is not checked.
        // Each drive's own reason counts one drive, while the message for the whole run, built
        // below from both names, counts two.
        EXPECT_NE(unread.unreadable_reason->find("권한이 없어 장치 1개를 읽지 못했습니다: " + unread.identity.name),
                  std::string::npos)
            << *unread.unreadable_reason;
    }
    EXPECT_EQ(results[2].identity.name, "/dev/nvme0");
    EXPECT_EQ(refused, (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(access_denied_message(refused),
              "root 권한이 없어 장치 2개를 읽지 못했습니다: /dev/sda, /dev/sdb. root 권한으로(sudo) 실행해 주세요.");
}

TEST(FindSmartctl, TheConfiguredFileThenTheProgramsFolderTheInstallFolderAndThePath) {
    TempDir dir;
    const auto program = dir / "program", install = dir / "install", on_path = dir / "bin", elsewhere = dir / "own";
    for (const auto& folder : {program, install, on_path, elsewhere})
        std::filesystem::create_directories(folder);
    // Puts a small script named `smartctl` into the folder, gives its owner the right to execute
    // it, and returns its path.
    const auto place = [](const std::filesystem::path& folder) {
        test::write_text(folder / "smartctl", "#!/bin/sh\n");
        std::filesystem::permissions(folder / "smartctl", std::filesystem::perms::owner_all);
        return (folder / "smartctl").string();
    };
    const std::string own = place(elsewhere);
    const std::string missing = (dir / "gone" / "smartctl").string();
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH now holds a single folder, so a `smartctl` installed on the machine cannot be found.
    // The change applies to the whole process and is undone at the end; the checks in between are
    // EXPECTs because a failed ASSERT would return before that.
    setenv("PATH", on_path.c_str(), 1);
    struct Case {
        std::string configured;
        std::vector<std::filesystem::path> present; // folders holding a smartctl
        std::string expected;
        bool warned;
    };
    // A configured file that exists wins, even with spaces around its path. One that is gone gives
    // a warning and the search goes on. An empty setting or the bare word `smartctl` searches
    // without a warning, and an empty path means nothing was found.
    const std::vector<Case> cases = {
        {own, {program, install, on_path}, own, false},
        {"  " + own + " ", {}, own, false},
        {missing, {program, install, on_path}, (program / "smartctl").string(), true},
        {"", {program, install, on_path}, (program / "smartctl").string(), false},
        {"smartctl", {install, on_path}, (install / "smartctl").string(), false},
        {"", {on_path}, (on_path / "smartctl").string(), false},
        {missing, {}, "", true},
        {"smartctl", {}, "", false},
    };
    for (const Case& c : cases) {
        // Starts each case with empty folders; removing a file that is not there is no error.
        for (const auto& folder : {program, install, on_path})
            std::filesystem::remove(folder / "smartctl");
        for (const auto& folder : c.present)
            place(folder);
        const SmartctlLocation found = find_smartctl(c.configured, {program, install});
        EXPECT_EQ(found.path, c.expected) << "configured: " << c.configured;
        EXPECT_EQ(!found.warning.empty(), c.warned) << "configured: " << c.configured;
        if (c.warned) {
            EXPECT_NE(found.warning.find(missing), std::string::npos) << found.warning;
        }
    }
    setenv("PATH", saved_path.c_str(), 1);
}

TEST(IsSsdLike, NvmeProtocolZeroRotationOrSsdWords) {
    // One sign is enough, even against a rotation rate: the NVMe protocol in any of these
    // spellings wins over 7200, and "M.2" in the model over 5400. A rate of zero counts as a
    // number or as the text "0 rpm". No rate at all is not taken as zero.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"device": {"protocol": "nvme"}, "rotation_rate": 7200})", true},
        {R"({"device": {"protocol": "SCSI"}, "rotation_rate": 0})", true},
        {R"({"model_name": "WDC WD10EZEX", "rotation_rate": 7200})", false},
        {R"({"model_name": "Generic M.2 2280", "rotation_rate": 5400})", true},
        {R"({"model_family": "Samsung based SSDs", "rotation_rate": 1})", true},
        {R"({"model_name": "WDC WD10EZEX"})", false},
        {R"({"rotation_rate": "0 rpm"})", true},
        {R"({})", false},
    };
    for (const auto& [doc, expected] : cases)
        EXPECT_EQ(is_ssd_like(Json::parse(doc)), expected) << doc;
}

TEST(GetDeviceIdentity, BuildsTheDisplayedModelAndDashesForUnknowns) {
    const DeviceIdentity both = get_device_identity(Json::parse(R"({
        "device": {"name": "/dev/sda", "info_name": "/dev/sda [SAT]", "type": "sat", "protocol": "ATA"},
        "model_family": " Samsung based SSDs ", "model_name": "Samsung SSD 860 EVO 500GB",
        "serial_number": "S1", "firmware_version": 0})"));
    // Family and model name are trimmed and joined with " / ". The firmware version is the number
    // 0 and not a text, so it shows as a dash.
    EXPECT_EQ(both, (DeviceIdentity{"/dev/sda", "/dev/sda [SAT]", "sat", "ATA", "Samsung based SSDs / Samsung SSD 860 EVO 500GB",
                                    "S1", "-"}));
    EXPECT_EQ(get_device_identity(Json::parse(R"({"model_family": "Fam"})")).model, "Fam");
    // With neither family nor model name, the device name serves as the model. If that cannot be
    // had either, as in the next check where `device` is no object, the model is "Unknown Device"
    // and the other fields are dashes.
    EXPECT_EQ(get_device_identity(Json::parse(R"({"device": {"name": "/dev/sdc"}})")).model, "/dev/sdc");
    EXPECT_EQ(get_device_identity(Json::parse(R"({"device": "odd", "model_name": null})")),
              (DeviceIdentity{"-", "-", "-", "-", "Unknown Device", "-", "-"}));
}

} // namespace
} // namespace korvane

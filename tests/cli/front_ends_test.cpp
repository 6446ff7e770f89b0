#include "cli/check_run.h"
#include "engine/base/local_time.h"
#include "tests/support/test_servers.h"
#include "tests/support/test_support.h"
#include "view/monitor_job.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane {
namespace {

// What a run did, as either front end says it.
struct Said {
    int code = 0;       ///< korvane-check's exit code; for the window, 2 when the job failed
    std::string action; ///< what the alert pass did: "sent", "held_back", "cleared", "checked_only", or "" for none
    bool status_report = false;
    std::vector<std::string> pings; ///< the heartbeat's paths
    bool operator==(const Said&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Said& said) {
    out << "code " << said.code << ", action '" << said.action << "', status report " << said.status_report << ", pings";
    for (const std::string& ping : said.pings)
        out << " " << ping;
    return out;
}

struct Situation {
    const char* what;
    std::function<void(test::FakeSmartctl&, const std::filesystem::path& dir)> set_up;
    Json config;
    Said expected;
    /// Where the window is right to differ, and why; empty when both say the same.
    std::optional<Said> window_differs{};
};

// One run of each front end on the same drives, files and settings, each in a folder of its own.
class FrontEnds : public ::testing::Test {
protected:
    void SetUp() override {
        receiver_.set_script(Json{{"/hook", {{{"status", 200}, {"raw", "ok"}}}},
                                  {"/ping", {{{"status", 200}, {"raw", "OK"}}}},
                                  {"/ping/fail", {{{"status", 200}, {"raw", "OK"}}}}});
    }

    Json config_for(const Situation& situation, const test::FakeSmartctl& fake) const {
        Json config = situation.config;
        config["smartctl_path"] = fake.executable();
        config["logging"] = {{"log_file", "korvane.log"}};
        config["dedupe"] = {{"state_file", "korvane_state.json"}};
        config["thresholds"] = {{"max_media_errors", 0}};
        config["heartbeat"] = {{"url", receiver_.base_url() + "/ping"}, {"timeout_seconds", 5}};
        if (config.contains("webhook"))
            config["webhook"]["url"] = receiver_.base_url() + "/hook";
        return config;
    }

    std::vector<std::string> pings_since(std::size_t before) const {
        std::vector<std::string> pings;
        const auto requests = receiver_.requests();
        for (std::size_t i = before; i < requests.size(); ++i)
            if (const std::string path = requests[i]["path"]; path.starts_with("/ping"))
                pings.push_back(path);
        return pings;
    }

    Said command_line(const Situation& situation) {
        test::TempDir dir;
        test::FakeSmartctl fake;
        situation.set_up(fake, dir.path());
        test::write_text(dir / "config.json", config_for(situation, fake).dump());
        const std::size_t before = receiver_.requests().size();
        const std::string config = (dir / "config.json").string();
        const char* argv[] = {"korvane-check", "--config", config.c_str(), "--format", "json"};
        std::ostringstream out, err;
        Said said;
        said.code = run_check_command(5, argv, out, err);
        const Json report = Json::parse(out.str());
        said.action = report.contains("alert") ? report["alert"]["action"].get<std::string>() : "";
        said.status_report = report.contains("status_report") && report["status_report"].contains("subject");
        said.pings = pings_since(before);
        return said;
    }

    Said window(const Situation& situation) {
        test::TempDir dir;
        test::FakeSmartctl fake;
        situation.set_up(fake, dir.path());
        const Json config = config_for(situation, fake);
        test::write_text(dir / "config.json", config.dump());
        const std::size_t before = receiver_.requests().size();
        std::vector<std::string> progress;
        Said said;
        try {
            const JobResult job = run_monitor_logic(read_settings(config), dir / "config.json", JobKind::Monitor,
                                                    [&](const std::string& text) { progress.push_back(text); });
            const std::string& status = job.status_message;
            said.code = status.starts_with("실행 실패") ? 2 : job.overall.problem_count > 0 ? 1 : 0;
            for (const auto& [opening, action] :
                 std::vector<std::pair<std::string, std::string>>{{"문제 감지 알림 발송 완료", "sent"},
                                                                  {"동일한 알림 상태", "held_back"},
                                                                  {"문제 없음", "cleared"},
                                                                  {"알림 채널이 없어", "checked_only"}})
                if (status.starts_with(opening))
                    said.action = action;
            said.status_report = std::any_of(progress.begin(), progress.end(),
                                             [](const std::string& line) { return line.starts_with("상태 보고를 보냈습니다"); });
        } catch (const std::exception&) {
            said.code = 2;
        }
        said.pings = pings_since(before);
        return said;
    }

    test::HttpMock receiver_{test::HttpMock::Scheme::Http};
};

void scan(test::FakeSmartctl& fake, const std::vector<std::pair<std::string, std::string>>& drives) {
    Json devices = Json::array();
    for (const auto& [name, fixture] : drives) {
        devices.push_back({{"name", name}, {"type", name.starts_with("/dev/nvme") ? "nvme" : "sat"}});
        ASSERT_TRUE(fake.add_fixture(name, fixture)) << fixture;
    }
    fake.add_output("scan", Json{{"devices", devices}}.dump());
}

const Json kWebhook = {{"webhook", {{"enabled", true}, {"timeout_seconds", 5}}}};

// Both front ends run the one check sequence: the same situation ends the same way, whichever runs it.
TEST_F(FrontEnds, EachSituationEndsTheSameWayFromEither) {
    const std::vector<Situation> situations = {
        {"every drive unreadable",
         [](test::FakeSmartctl& fake, const std::filesystem::path&) {
             scan(fake, {{"/dev/sda", "windows-nvme-behind-intel-rst-exit2.json"}});
         },
         kWebhook,
         {2, "", false, {"/ping/fail"}}},
        {"only refused drives",
         [](test::FakeSmartctl& fake, const std::filesystem::path&) {
             scan(fake, {{"/dev/sdd", "error-open-permission-denied-exit2.json"}});
             fake.set_exit_code("/dev/sdd", 2);
         },
         kWebhook,
         {2, "", false, {"/ping/fail"}}},
        // The window shows the drives itself: with no channel it reads and tells nobody. A scheduled check has
        // nobody else to tell, so it fails and says so.
        {"no channel",
         [](test::FakeSmartctl& fake, const std::filesystem::path&) {
             scan(fake, {{"/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"}});
         },
         Json::object(),
         {2, "", false, {"/ping/fail"}},
         Said{1, "checked_only", false, {"/ping"}}},
        {"a problem drive alerted",
         [](test::FakeSmartctl& fake, const std::filesystem::path&) {
             scan(fake, {{"/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"}});
         },
         kWebhook,
         {1, "sent", false, {"/ping"}}},
        {"a status report due",
         [](test::FakeSmartctl& fake, const std::filesystem::path& dir) {
             scan(fake, {{"/dev/sda", "sata-ssd-micron-5300-960gb.json"}});
             test::write_text(
                 dir / "korvane_status_report.json",
                 Json{{"sent_at", format_iso_local(local_now() - std::chrono::hours(24 * 3))}, {"checks", 4}}.dump());
         },
         [] {
             Json config = kWebhook;
             config["status_report"] = {{"every_days", 1}, {"hour", 0}};
             return config;
         }(),
         {0, "cleared", true, {"/ping"}}},
        {"a muted drive",
         [](test::FakeSmartctl& fake, const std::filesystem::path&) {
             scan(fake, {{"/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"}});
         },
         [] {
             Json config = kWebhook;
             config["drives"] = {{"S466NX0M776250H", {{"muted_until_worse", true}}}};
             return config;
         }(),
         {1, "cleared", false, {"/ping"}}},
    };
    for (const Situation& situation : situations) {
        EXPECT_EQ(command_line(situation), situation.expected) << situation.what << ": korvane-check";
        EXPECT_EQ(window(situation), situation.window_differs.value_or(situation.expected)) << situation.what << ": the window";
    }
}

} // namespace
} // namespace korvane

#include "engine/platform/platform.h"
#include "pipeline/drive_check.h"

namespace korvane {
namespace {

// Which disks sit on USB the system says: a SATA SSD that speaks SAT natively over USB is scanned as "sat" and
// carries no bridge's mark, yet unplugged it is away, not vanished.
TEST(RemovableBus, ADiskTheSystemPutsOnUsbIsAwayWhenUnplugged) {
    test::TempDir sys;
    const auto usb_device = sys / "devices" / "pci0000:00" / "0000:00:14.0" / "usb2" / "2-1" / "2-1:1.0" / "host6" / "6:0:0:0";
    const auto sata_device = sys / "devices" / "pci0000:00" / "0000:00:17.0" / "ata1" / "host0" / "0:0:0:0";
    for (const auto& [name, device, removable] :
         {std::tuple{"sdb", usb_device, "0\n"}, std::tuple{"sda", sata_device, "0\n"}, std::tuple{"sdc", sata_device, "1\n"}}) {
        std::filesystem::create_directories(device);
        std::filesystem::create_directories(sys / "block" / name);
        std::filesystem::create_directory_symlink(device, sys / "block" / name / "device");
        test::write_text(sys / "block" / name / "removable", removable);
    }
    EXPECT_TRUE(on_removable_bus("/dev/sdb", sys.path())) << "over USB";
    EXPECT_FALSE(on_removable_bus("/dev/sda", sys.path()));
    EXPECT_TRUE(on_removable_bus("/dev/sdc", sys.path())) << "marked removable";
    for (const char* odd : {"/dev/sdz", "/dev/../block/sdb", "sdb", "/dev/"})
        EXPECT_FALSE(on_removable_bus(odd, sys.path())) << odd;
    on_removable_bus("/dev/sda"); // the machine's own /sys, where there is one: read without fault
    // Windows says it by the storage bus type: SATA (11), NVMe (17), SAS (10), RAID (8) stay; USB, 1394, SD, MMC go.
    for (const auto& [bus, removable] :
         {std::pair{7u, true}, std::pair{4u, true}, std::pair{12u, true}, std::pair{13u, true}, std::pair{11u, false},
          std::pair{17u, false}, std::pair{10u, false}, std::pair{8u, false}})
        EXPECT_EQ(removable_bus_type(bus), removable) << bus;

    test::TempDir dir;
    test::FakeSmartctl fake;
    Json report = Json::parse(test::read_text(test::fixture_path("sata-ssd-samsung-860-evo-500gb-xall.json")));
    report["device"]["name"] = "/dev/sdb";
    fake.add_output("/dev/sdb", report.dump());
    fake.add_output("scan", R"({"devices": [{"name": "/dev/sdb", "type": "sat"}]})");
    Settings settings = read_settings(Json{{"smartctl_path", fake.executable()},
                                           {"logging", {{"log_file", "k.log"}}},
                                           {"dedupe", {{"state_file", "korvane_state.json"}}}});
    settings.sysfs_root = sys.path();
    const StatePaths paths = StatePaths::of(settings, dir / "config.json");
    ASSERT_TRUE(check_drives(settings, paths, false).results.at(0).present);
    fake.add_output("scan", R"({"devices": []})");
    const DriveCheck away = check_drives(settings, paths, false);
    ASSERT_EQ(away.results.size(), 1u);
    EXPECT_FALSE(away.results[0].present);
    EXPECT_EQ(away.results[0].severity, Severity::Ok);
    EXPECT_TRUE(away.results[0].issues.empty()) << away.results[0].issues.at(0).message;
}

} // namespace
} // namespace korvane

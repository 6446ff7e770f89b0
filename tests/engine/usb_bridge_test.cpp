#include "engine/judgement/assessment.h"
#include "engine/judgement/device_reading.h"
#include "engine/smartctl/usb_bridge.h"
#include "engine/state/bridge_memory.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace korvane {
namespace {

using test::FakeSmartctl;

Json fixture(std::string_view name) { return Json::parse(test::read_text(test::fixture_path(name))); }

// A real drive's report as smartctl prints it through a bridge: the same data under the bridge's device block.
std::string through_bridge(std::string_view name, const std::string& drive, const std::string& type, const std::string& info) {
    Json document = fixture(name);
    document["device"] = {
        {"name", drive}, {"info_name", drive + " [" + info + "]"}, {"type", type}, {"protocol", document["device"]["protocol"]}};
    return document.dump();
}

std::string unknown_bridge(const std::string& drive, const std::string& id) {
    Json document = fixture("usb-unknown-bridge-error-compact.json");
    document["smartctl"]["messages"][0]["string"] = drive + ": Unknown USB bridge [" + id + " (0x100)]";
    return document.dump();
}

// What a bridge answers a type it does not pass through.
std::string refused(const std::string& drive) {
    return Json{{"smartctl",
                 {{"exit_status", 2},
                  {"messages",
                   {{{"string", drive + ": Read NVMe Identify Controller failed: "
                                        "scsi error unsupported field in scsi command"},
                     {"severity", "error"}}}}}}}
        .dump();
}

// A SCSI answer without SMART data, as a bridge smartctl does not know gives to `-d scsi`.
std::string scsi_without_smart(const std::string& drive) {
    return Json{{"smartctl", {{"exit_status", 0}}},
                {"device", {{"name", drive}, {"info_name", drive}, {"type", "scsi"}, {"protocol", "SCSI"}}},
                {"model_name", "USB3.1 Enclosure"},
                {"smart_support", {{"available", false}}}}
        .dump();
}

std::vector<std::string> calls_for(const FakeSmartctl& fake, const std::string& drive) {
    std::vector<std::string> lines;
    std::istringstream calls(fake.calls());
    for (std::string line; std::getline(calls, line);)
        if (line.find(" " + drive) != std::string::npos)
            lines.push_back(line.substr(line.find(drive) + drive.size()));
    return lines;
}

Settings settings_for(const FakeSmartctl& fake) {
    Settings settings = read_settings(Json::object());
    settings.smartctl_path = fake.executable();
    settings.only_ssd = false;
    return settings;
}

TEST(UsbBridge, TheBridgeIdAndTheTypesItAllows) {
    EXPECT_EQ(usb_bridge_in(fixture("usb-unknown-bridge-error-compact.json"))->id(), "0x0781:0x5571");
    EXPECT_FALSE(usb_bridge_in(fixture("nvme-sabrent-rocket4-1tb.json")));
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {{"0x174c", {"sat", "sntasmedia"}},
                                                                                 {"0x152d", {"sat", "sntjmicron"}},
                                                                                 {"0x0bda", {"sat", "sntrealtek"}},
                                                                                 {"0x0781", {"sat"}},
                                                                                 {"0x04e8", {"sat"}}};
    for (const auto& [vendor, types] : cases)
        EXPECT_EQ(bridge_types_for(UsbBridge{vendor, "0x1234"}), types) << vendor;
    EXPECT_EQ(bridge_types_for(std::nullopt), std::vector<std::string>{"sat"});
    EXPECT_FALSE(asks_for_bridge_type(fixture("scsi-intel-raid1-volume-no-smart-status-crlf.json")))
        << "a RAID volume that reports a temperature is read as it is";
    EXPECT_TRUE(asks_for_bridge_type(Json::parse(scsi_without_smart("/dev/sdb"))));
    EXPECT_TRUE(asks_for_bridge_type(fixture("usb-unknown-bridge-error-compact.json")));
    EXPECT_FALSE(asks_for_bridge_type(fixture("usb-sandisk-pssd-sat-no-temperature.json")));
}

TEST(UsbBridge, DrivesBehindBridgesReadAsDirectlyAndTheTypeIsRemembered) {
    FakeSmartctl fake;
    // Each bridge: the types that fail and the one that reads it. No other type is ever answered, so a
    // call with another maker's type would show in the calls below.
    struct Bridged {
        std::string drive, scan_type, fixture, working_type, info;
        std::vector<std::string> first_calls;
    };
    const std::vector<Bridged> drives = {
        {"/dev/sdb",
         "",
         "nvme-wd-black-sn850x-1tb-smartctl75.json",
         "sntasmedia",
         "USB NVMe ASMedia",
         {"", " --device sat", " --device sntasmedia"}},
        {"/dev/sdc", "", "sata-ssd-samsung-860-evo-500gb-xall.json", "sat", "SAT", {"", " --device sat"}},
        {"/dev/sdd",
         "",
         "nvme-sabrent-rocket4-1tb.json",
         "sntrealtek",
         "USB NVMe Realtek",
         {"", " --device sat", " --device sntrealtek"}},
        // As Windows lists a USB drive: typed scsi, no bridge named until smartctl detects it itself.
        {"/dev/sde",
         "scsi",
         "nvme-samsung-970-evo-500gb-media-errors.json",
         "sntjmicron",
         "USB NVMe JMicron",
         {" --device scsi", "", " --device sat", " --device sntjmicron"}},
    };
    const std::map<std::string, std::string> bridge_of = {{"/dev/sdb", "0x174c:0x2362"},
                                                          {"/dev/sdc", "0x152d:0x0578"},
                                                          {"/dev/sdd", "0x0bda:0x9210"},
                                                          {"/dev/sde", "0x152d:0x0583"}};
    std::vector<ScanDevice> devices;
    for (const Bridged& bridged : drives) {
        fake.add_output(bridged.drive, unknown_bridge(bridged.drive, bridge_of.at(bridged.drive)));
        if (!bridged.scan_type.empty())
            fake.add_typed_output(bridged.drive, bridged.scan_type, scsi_without_smart(bridged.drive));
        for (const char* type : {"sat", "sntasmedia", "sntjmicron", "sntrealtek"})
            fake.add_typed_output(bridged.drive, type,
                                  type == bridged.working_type
                                      ? through_bridge(bridged.fixture, bridged.drive, type, bridged.info)
                                      : refused(bridged.drive));
        ASSERT_TRUE(fake.add_fixture("/dev/direct" + bridged.drive.substr(5), bridged.fixture));
        devices.push_back(bridged.scan_type.empty() ? ScanDevice{.name = bridged.drive}
                                                    : ScanDevice{.name = bridged.drive, .type = bridged.scan_type});
    }
    // A bridge smartctl cannot read with any safe type: unreadable, never failing.
    fake.add_output("/dev/sdf", unknown_bridge("/dev/sdf", "0x0781:0x5571"));
    fake.add_typed_output("/dev/sdf", "sat", refused("/dev/sdf"));
    devices.push_back(ScanDevice{.name = "/dev/sdf"});

    test::TempDir dir;
    const auto memory_path = dir / "korvane_bridges.json";
    const Settings settings = settings_for(fake);
    std::vector<DeviceResult> results;
    {
        BridgeMemory dry_run(memory_path, true);
        read_and_evaluate_devices(devices, settings, {}, nullptr, &dry_run);
        EXPECT_FALSE(std::filesystem::exists(memory_path)) << "a dry run writes nothing";
        BridgeMemory bridges(memory_path);
        std::filesystem::remove(fake.dir() / "calls.log");
        results = read_and_evaluate_devices(devices, settings, {}, nullptr, &bridges);
    }
    ASSERT_EQ(results.size(), 5u);
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const Bridged& bridged = drives[i];
        EXPECT_EQ(calls_for(fake, bridged.drive), bridged.first_calls) << bridged.drive;
        const DeviceResult direct =
            read_and_evaluate_devices({ScanDevice{.name = "/dev/direct" + bridged.drive.substr(5)}}, settings, {}).at(0);
        const DeviceResult& read = results[i];
        EXPECT_EQ(read.identity.model, direct.identity.model);
        EXPECT_EQ(read.identity.serial, direct.identity.serial);
        EXPECT_EQ(read.temperature_c, direct.temperature_c);
        EXPECT_EQ(read.life_left_percent, direct.life_left_percent);
        EXPECT_EQ(read.severity, direct.severity);
        EXPECT_EQ(read.issues, direct.issues);
        EXPECT_EQ(read.identity.type, bridged.working_type);
        EXPECT_EQ(read.identity.info_name, bridged.drive + " [" + bridged.info + "]");
        EXPECT_EQ(read.bridge_type, bridged.working_type);
        EXPECT_TRUE(read.readable());
    }
    const DeviceResult& unreadable = results[4];
    EXPECT_FALSE(unreadable.readable());
    EXPECT_EQ(unreadable.severity, Severity::Ok);
    EXPECT_TRUE(unreadable.issues.empty());
    EXPECT_EQ(
        *unreadable.unreadable_reason,
        "USB 브리지(0x0781:0x5571)를 smartctl이 지원하지 않습니다. 설정의 장치 목록에서 형식을 지정해 보세요 (예: -d sat).");
    EXPECT_EQ(calls_for(fake, "/dev/sdf"), (std::vector<std::string>{"", " --device sat"}));
    const OverallSummary summary = build_overall_summary(results);
    EXPECT_EQ(summary.unreadable_count, 1);
    EXPECT_EQ(summary.total_count, 5);

    // The next check reads each drive with one call, the type it learned: a SATA bridge's and a maker's own NVMe type
    // alike.
    std::filesystem::remove(fake.dir() / "calls.log");
    BridgeMemory bridges(memory_path);
    const auto again = read_and_evaluate_devices(devices, settings, {}, nullptr, &bridges);
    for (std::size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(calls_for(fake, drives[i].drive), std::vector<std::string>{" --device " + drives[i].working_type});
        EXPECT_EQ(again[i].issues, results[i].issues);
    }

    // A remembered type that stops working runs the ladder again; a drive read before that now gives
    // nothing is a failed read, not an unreadable drive.
    fake.add_typed_output("/dev/sdc", "sat", refused("/dev/sdc"));
    fake.add_typed_output("/dev/sdb", "sntasmedia", refused("/dev/sdb"));
    fake.add_typed_output("/dev/sdb", "sat", through_bridge(drives[0].fixture, "/dev/sdb", "sat", "SAT"));
    std::filesystem::remove(fake.dir() / "calls.log");
    const auto later = read_and_evaluate_devices(devices, settings, {}, nullptr, &bridges);
    EXPECT_EQ(calls_for(fake, "/dev/sdb"), (std::vector<std::string>{" --device sntasmedia", "", " --device sat"}));
    EXPECT_EQ(later[0].bridge_type, "sat");
    EXPECT_EQ(BridgeMemory(memory_path).find("/dev/sdb")->type, "sat");
    EXPECT_EQ(later[1].severity, Severity::Critical);
    EXPECT_TRUE(later[1].readable());
    EXPECT_TRUE(is_failed_read(later[1])) << later[1].issues.at(0).message;
}

// A type that smartctl could not open the device with is no type that read it, whatever else its answer holds
// (a stale report, a half answer): the ladder goes on, and only the type that opened and read it is learned.
TEST(UsbBridge, ATypeThatCouldNotOpenTheDeviceIsNeverLearned) {
    FakeSmartctl fake;
    fake.add_output("/dev/sdb", unknown_bridge("/dev/sdb", "0x174c:0x2362"));
    Json unopened = Json::parse(through_bridge("nvme-sabrent-rocket4-1tb.json", "/dev/sdb", "sat", "SAT"));
    unopened["smartctl"]["exit_status"] = 2; // the device open failed
    fake.add_typed_output("/dev/sdb", "sat", unopened.dump());
    fake.add_typed_output("/dev/sdb", "sntasmedia",
                          through_bridge("nvme-sabrent-rocket4-1tb.json", "/dev/sdb", "sntasmedia", "USB NVMe ASMedia"));
    Settings settings = settings_for(fake);
    test::TempDir dir;
    BridgeMemory bridges(dir / "korvane_bridges.json");
    const auto results = read_and_evaluate_devices({ScanDevice{.name = "/dev/sdb"}}, settings, {}, nullptr, &bridges);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].bridge_type, "sntasmedia");
    ASSERT_TRUE(bridges.find("/dev/sdb"));
    EXPECT_EQ(bridges.find("/dev/sdb")->type, "sntasmedia");
}

TEST(UsbBridge, ATypeTheUserGaveIsTheOnlyOneTried) {
    FakeSmartctl fake;
    fake.add_output("/dev/sdb", unknown_bridge("/dev/sdb", "0x174c:0x2362"));
    fake.add_typed_output("/dev/sdb", "sat", refused("/dev/sdb"));
    fake.add_typed_output("/dev/sdb", "sntasmedia",
                          through_bridge("nvme-sabrent-rocket4-1tb.json", "/dev/sdb", "sntasmedia", "USB"));
    Settings settings = settings_for(fake);
    const std::vector<ScanDevice> listed = {ScanDevice{.name = "/dev/sdb", .type = "sat"}};
    settings.devices = listed;
    test::TempDir dir;
    BridgeMemory bridges(dir / "korvane_bridges.json");
    bridges.remember("/dev/sdb", {"sntasmedia", "0x174c:0x2362"});
    const auto results = read_and_evaluate_devices(listed, settings, {}, nullptr, &bridges);
    EXPECT_EQ(calls_for(fake, "/dev/sdb"), std::vector<std::string>{" --device sat"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(is_failed_read(results[0]));
}

// A remembered type belongs to the drive and the bridge it was learned for: another enclosure at the same name
// is never sent the old maker's pass-through, and one no type reads is unreadable, not the old drive failing.
TEST(UsbBridge, AnotherEnclosureAtTheSameNameIsReadAsNew) {
    FakeSmartctl fake;
    for (const char* type : {"sat", "sntjmicron", "sntrealtek"})
        fake.add_typed_output("/dev/sdb", type, refused("/dev/sdb"));
    fake.add_output("/dev/sdb", unknown_bridge("/dev/sdb", "0x174c:0x2362")); // ASMedia now, JMicron before
    fake.add_typed_output("/dev/sdb", "sntasmedia",
                          through_bridge("nvme-sabrent-rocket4-1tb.json", "/dev/sdb", "sntasmedia", "USB NVMe ASMedia"));
    fake.add_output("/dev/sdc", unknown_bridge("/dev/sdc", "0x0781:0x5571")); // SanDisk now, Realtek before
    fake.add_typed_output("/dev/sdc", "sat", refused("/dev/sdc"));
    fake.add_typed_output("/dev/sdc", "sntrealtek", refused("/dev/sdc"));
    // A SATA enclosure whose remembered sat now reads another drive.
    fake.add_typed_output("/dev/sdd", "sat",
                          through_bridge("sata-ssd-samsung-860-evo-500gb-xall.json", "/dev/sdd", "sat", "SAT"));
    test::TempDir dir;
    const auto path = dir / "korvane_bridges.json";
    {
        BridgeMemory bridges(path);
        bridges.remember("/dev/sdb", {"sntjmicron", "0x152d:0x0583", "OLD1 (Old NVMe)"});
        bridges.remember("/dev/sdc", {"sntrealtek", "0x0bda:0x9210", "OLD2 (Old NVMe)"});
        bridges.remember("/dev/sdd", {"sat", "0x152d:0x0578", "OLD3 (Old SATA)"});
    }
    const std::vector<ScanDevice> devices = {ScanDevice{.name = "/dev/sdb"}, ScanDevice{.name = "/dev/sdc"},
                                             ScanDevice{.name = "/dev/sdd"}};
    BridgeMemory bridges(path);
    const auto results = read_and_evaluate_devices(devices, settings_for(fake), {}, nullptr, &bridges);
    ASSERT_EQ(results.size(), 3u);

    // The type it learned first, in one call; the ladder when that no longer reads it.
    EXPECT_EQ(calls_for(fake, "/dev/sdb"),
              (std::vector<std::string>{" --device sntjmicron", "", " --device sat", " --device sntasmedia"}));
    EXPECT_EQ(results[0].bridge_type, "sntasmedia");
    EXPECT_EQ(BridgeMemory(path).find("/dev/sdb")->type, "sntasmedia");

    EXPECT_EQ(calls_for(fake, "/dev/sdc"), (std::vector<std::string>{" --device sntrealtek", "", " --device sat"}));
    EXPECT_FALSE(results[1].readable());
    EXPECT_EQ(results[1].severity, Severity::Ok);
    EXPECT_EQ(BridgeMemory(path).find("/dev/sdc"), nullptr);

    EXPECT_EQ(calls_for(fake, "/dev/sdd"), std::vector<std::string>{" --device sat"});
    EXPECT_EQ(results[2].severity, Severity::Ok);
    EXPECT_EQ(BridgeMemory(path).find("/dev/sdd")->drive, *drive_memory_key(results[2].identity));

    // Forgotten with its drive, by serial as --forget takes it.
    EXPECT_TRUE(bridges.forget(results[2].identity.serial));
    EXPECT_EQ(BridgeMemory(path).find("/dev/sdd"), nullptr);
}

// A type learned while smartctl named no bridge (a typed scan entry) stays the drive's once smartctl names one: a drive
// read so before that now gives nothing is a failed read, not an unreadable drive of an unknown bridge.
TEST(UsbBridge, ATypeLearnedWithoutABridgeIdIsKeptWhenTheBridgeIsNamed) {
    FakeSmartctl fake;
    fake.add_output("/dev/sdb", unknown_bridge("/dev/sdb", "0x174c:0x2362"));
    fake.add_typed_output("/dev/sdb", "sat", refused("/dev/sdb"));
    fake.add_typed_output("/dev/sdb", "sntasmedia", refused("/dev/sdb"));
    test::TempDir dir;
    const auto path = dir / "korvane_bridges.json";
    BridgeMemory(path).remember("/dev/sdb", {"sntasmedia", "-", "6D1107091C9583054511 (Sabrent Rocket 4.0 1TB)"});
    BridgeMemory bridges(path);
    const auto results =
        read_and_evaluate_devices({ScanDevice{.name = "/dev/sdb", .type = "scsi"}}, settings_for(fake), {}, nullptr, &bridges);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(is_failed_read(results[0])) << (results[0].issues.empty() ? "no finding" : results[0].issues[0].message);
    EXPECT_EQ(results[0].severity, Severity::Critical);
    ASSERT_NE(BridgeMemory(path).find("/dev/sdb"), nullptr) << "still the type that read it";
}

// --forget names one drive: a serial that begins another drive's forgets only its own.
TEST(BridgeMemory, ForgettingASerialKeepsADriveWhoseSerialBeginsWithIt) {
    test::TempDir dir;
    const auto path = dir / "korvane_bridges.json";
    BridgeMemory bridges(path);
    bridges.remember("/dev/sdb", {"sntasmedia", "174c:2362", "S123 (Drive A)"});
    bridges.remember("/dev/sdc", {"sntjmicron", "152d:0583", "S1234 (Drive B)"});
    EXPECT_TRUE(bridges.forget("S123"));
    EXPECT_EQ(BridgeMemory(path).find("/dev/sdb"), nullptr);
    ASSERT_NE(BridgeMemory(path).find("/dev/sdc"), nullptr);
    EXPECT_EQ(BridgeMemory(path).find("/dev/sdc")->drive, "S1234 (Drive B)");
}

} // namespace
} // namespace korvane

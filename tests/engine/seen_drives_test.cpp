#include "engine/judgement/assessment.h"
#include "engine/judgement/self_test.h"
#include "engine/log/log.h"
#include "engine/state/bridge_memory.h"
#include "engine/state/seen_drives.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

DeviceResult drive(const std::string& name, const std::string& model, const std::string& serial) {
    DeviceResult result;
    result.identity = {name, name, "sat", "ATA", model, serial, "1"};
    return result;
}

std::vector<std::string> vanished(const std::vector<DeviceResult>& results) {
    std::vector<std::string> names;
    for (const DeviceResult& result : results)
        if (!result.present)
            names.push_back(result.identity.name + " " + result.issues.at(0).message);
    return names;
}

// Serials alone repeat (redacted reports, drives that all say "0000"): a drive is its model and serial.
TEST(SeenDrives, DrivesSharingASerialAreToldApartAndAFailedReadIsTheDriveItWas) {
    test::TempDir dir;
    const auto path = dir.path() / "korvane_drives.json";
    std::vector<DeviceResult> first = {drive("/dev/sda", "Model A", "0000"), drive("/dev/sdb", "Model B", "0000")};
    SeenDrives(path).account_for(first);
    EXPECT_TRUE(vanished(first).empty());

    std::vector<DeviceResult> second = {drive("/dev/sda", "Model A", "0000")};
    SeenDrives(path).account_for(second);
    EXPECT_EQ(vanished(second), std::vector<std::string>{"/dev/sdb 이전에 있던 Model B (0000)이(가) 보이지 않습니다"});
    EXPECT_EQ(second.back().severity, Severity::Warning);

    // The drive answers again, but its read fails: it is there, under its own model.
    std::vector<DeviceResult> third = {drive("/dev/sda", "Model A", "0000"),
                                       build_failed_result(ScanDevice{.name = "/dev/sdb"}, std::runtime_error("rc=2"))};
    SeenDrives(path).account_for(third);
    EXPECT_TRUE(vanished(third).empty());
    EXPECT_EQ(third[1].identity.model, "Model B");
    // Refused for lack of rights, it is there too.
    std::vector<DeviceResult> refused = {drive("/dev/sda", "Model A", "0000")};
    SeenDrives(path).account_for(refused, {"/dev/sdb"});
    EXPECT_TRUE(vanished(refused).empty());

    // Forgotten by serial: both drives of that serial go; a damaged file is a fresh start, not a failure.
    EXPECT_TRUE(SeenDrives(path).forget("0000"));
    EXPECT_TRUE(SeenDrives(path).drives().empty());
    test::write_text(path, "{ damaged");
    std::vector<DeviceResult> fourth = {drive("/dev/sda", "Model A", "0000")};
    EXPECT_NO_THROW(SeenDrives(path).account_for(fourth));
    EXPECT_EQ(SeenDrives(path).drives().size(), 1u);
}

// Two drives that report the same model and serial are two drives: either one vanishing is said.
TEST(SeenDrives, TwinsAreToldApartByNameAndADriveTakenOffTheListIsForgotten) {
    test::TempDir dir;
    const auto path = dir.path() / "korvane_drives.json";
    std::vector<DeviceResult> both = {drive("/dev/sda", "Cheap SSD", "0000"), drive("/dev/sdb", "Cheap SSD", "0000")};
    SeenDrives(path).account_for(both);
    EXPECT_EQ(SeenDrives(path).drives().size(), 2u);

    std::vector<DeviceResult> one = {drive("/dev/sda", "Cheap SSD", "0000")};
    SeenDrives(path).account_for(one);
    EXPECT_EQ(vanished(one), std::vector<std::string>{"/dev/sdb 이전에 있던 Cheap SSD (0000)이(가) 보이지 않습니다"});
    // The card's 목록에서 제거 forgets that one; the other stays, and moving to another name is no vanishing.
    EXPECT_TRUE(SeenDrives(path).forget(one.back().identity));
    std::vector<DeviceResult> moved = {drive("/dev/sdc", "Cheap SSD", "0000")};
    SeenDrives(path).account_for(moved);
    EXPECT_TRUE(vanished(moved).empty());
    EXPECT_EQ(SeenDrives(path).drives().size(), 1u);

    // With a device list: a drive whose name the user took off it is let go; a listed name that does not
    // answer is still missing.
    std::vector<DeviceResult> listed = {drive("/dev/sdc", "Cheap SSD", "0000"), drive("/dev/sdd", "Other SSD", "1111")};
    SeenDrives(path).account_for(listed);
    std::vector<DeviceResult> after = {};
    SeenDrives(path).account_for(after, {}, std::vector<std::string>{"/dev/sdd"});
    EXPECT_EQ(vanished(after), std::vector<std::string>{"/dev/sdd 이전에 있던 Other SSD (1111)이(가) 보이지 않습니다"});
    EXPECT_EQ(SeenDrives(path).drives().size(), 1u) << "/dev/sdc is forgotten";
}

// What checks learn is never worth a check: a file that cannot be written is one warning each, and the
// check goes on with what it learned.
TEST(MemoryFiles, OneThatCannotBeWrittenIsAWarningNotAFailure) {
    test::TempDir dir;
    for (const char* name : {"korvane_drives.json", "korvane_bridges.json", "korvane_self_tests.json"})
        std::filesystem::create_directory(dir.path() / name); // a folder in the file's place
    const auto log = dir.path() / "korvane.log";
    setup_logging({log.string(), LogLevel::Info, false}, dir.path());

    std::vector<DeviceResult> results = {drive("/dev/sda", "Model A", "1111")};
    SeenDrives seen(dir.path() / "korvane_drives.json");
    EXPECT_NO_THROW(seen.account_for(results));
    EXPECT_NO_THROW(seen.forget("1111"));
    BridgeMemory bridges(dir.path() / "korvane_bridges.json");
    EXPECT_NO_THROW(bridges.remember("/dev/sdb", {"sat", "-", "2222 (Model B)"}));
    EXPECT_NO_THROW(bridges.remember("/dev/sdc", {"sat", "-", "3333 (Model C)"}));
    EXPECT_EQ(bridges.find("/dev/sdc")->type, "sat") << "kept in memory for this check";
    SelfTestMemory self_tests(dir.path() / "korvane_self_tests.json");
    EXPECT_FALSE(self_tests.save()) << "no test may start that cannot be remembered";

    const std::string written = test::read_text(log);
    for (const char* what : {"이전에 본 장치 목록", "USB 브리지 형식", "자가 진단 기록"}) {
        const std::string line = std::string("| WARNING | ") + what + " 파일을 쓰지 못했습니다";
        const auto first = written.find(line);
        EXPECT_NE(first, std::string::npos) << what << "\n" << written;
        EXPECT_EQ(written.find(line, first + 1), std::string::npos) << "said once: " << what;
    }
}

} // namespace
} // namespace korvane

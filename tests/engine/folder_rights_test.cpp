#include "engine/base/error.h"
#include "engine/platform/folder_rights.h"
#include "engine/platform/platform.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace korvane {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kUser = "S-1-5-21-1-2-3-1001";
const std::string kAuthenticatedUsers = "S-1-5-11";
const FileRights kUnderRoot = {"S-1-5-21-1-2-3-1001",
                               {{"S-1-5-18", 0x1f01ff}, {"S-1-5-32-544", 0x1f01ff}, {kAuthenticatedUsers, 0x1301bf}}};
const FileRights kGuarded = {"S-1-5-32-544", {{"S-1-5-18", 0x1f01ff}, {"S-1-5-32-544", 0x1f01ff}, {"S-1-5-32-545", 0x1200a9}}};

/// A file system as the Windows security functions see it: one that keeps what is set, or one that keeps
/// nothing (FAT, exFAT, a share, Wine), each file starting as a folder made under C:\ leaves it.
class StandInRights : public RightsStore {
public:
    explicit StandInRights(bool keeps) : keeps_(keeps) {}
    void reset_tree(const std::filesystem::path& folder, std::string_view sddl) override {
        calls.push_back("reset " + folder.filename().string() + " " + std::string(sddl));
        if (keeps_)
            for (auto& [path, rights] : rights_)
                rights = kGuarded;
        resets_ = true;
    }
    void set(const std::filesystem::path& file, std::string_view sddl) override {
        calls.push_back("set " + file.filename().string() + " " + std::string(sddl));
        if (keeps_)
            rights_[file] = {"S-1-5-32-544", {{"S-1-5-18", 0x1f01ff}, {"S-1-5-32-544", 0x1f01ff}}};
    }
    FileRights read(const std::filesystem::path& file) override {
        if (!rights_.contains(file))
            rights_[file] = resets_ && keeps_ ? kGuarded : kUnderRoot;
        return rights_[file];
    }
    std::map<std::filesystem::path, FileRights> rights_;
    std::vector<std::string> calls;

private:
    bool keeps_;
    bool resets_ = false;
};

struct ProgramFolder {
    test::TempDir dir;
    // Each folder above, as C:\Program Files is: Administrators' and SYSTEM's to change.
    void above_guarded(StandInRights& store) const {
        for (auto above = dir.path().parent_path(); above != above.root_path(); above = above.parent_path())
            store.rights_[above] = kGuarded;
        store.rights_[dir.path().root_path()] = kGuarded;
    }
    // As the settings name them: a log in a folder of its own is guarded as the user's too.
    std::vector<std::filesystem::path> data_files = {dir / "config.json", dir / "korvane_state.json", dir / "logs" / "disk.log"};
    ProgramFolder() {
        for (const char* name :
             {"korvane.exe", "korvane-check.exe", "smartctl.exe", "config.json", "logs/disk.log", "logs/disk.log.1",
              "korvane_state.json.lock", "korvane_state_notes.txt", "platforms/qwindows.dll"}) {
            std::filesystem::create_directories((dir / name).parent_path());
            test::write_text(dir / name, "x");
        }
    }
};

TEST(FolderRights, AFolderThatKeepsRightsIsGuardedAndItsDataFilesAreTheAdministratorsOnly) {
    ProgramFolder folder;
    StandInRights store(true);
    folder.above_guarded(store);
    guard_program_folder(folder.dir.path(), folder.data_files, store);
    EXPECT_EQ(store.calls.front(), "reset " + folder.dir.path().filename().string() + " " + std::string(kProgramFolderRights));
    std::vector<std::string> private_files;
    for (const std::string& call : store.calls)
        if (call.starts_with("set "))
            private_files.push_back(call.substr(4, call.find(' ', 4) - 4));
    std::sort(private_files.begin(), private_files.end());
    EXPECT_EQ(private_files, (std::vector<std::string>{"config.json", "disk.log", "disk.log.1", "korvane_state.json.lock"}));
    // While SYSTEM runs from it, the settings SYSTEM reads are the administrators' only: no process of the user's
    // without administrator rights can set the smartctl it runs.
    EXPECT_EQ(store.calls.back().substr(store.calls.back().rfind(' ') + 1), std::string(kAdministratorsOnlyFileRights));
}

// A folder above that its user may change (the desktop, a folder made under C:\) lets that user rename the program
// folder away and put another in its place: refused, naming it.
TEST(FolderRights, AFolderAboveThatAUserMayChangeRefusesTheSystemTask) {
    ProgramFolder folder;
    StandInRights store(true);
    folder.above_guarded(store);
    const auto desktop = folder.dir.path().parent_path();
    store.rights_[desktop] = {std::string(kUser), {{std::string(kUser), 0x1f01ff}}};
    try {
        guard_program_folder(folder.dir.path(), folder.data_files, store);
        FAIL() << "a folder under the user's own was accepted";
    } catch (const KorvaneError& error) {
        EXPECT_THAT(error.what(), HasSubstr("상위 폴더 " + desktop.string() + "을(를) " + std::string(kUser) + "도 바꿀 수"));
        EXPECT_THAT(error.what(), HasSubstr("C:\\Program Files 아래에 설치"));
    }
    EXPECT_TRUE(store.calls.empty()) << "nothing changed before the refusal";
    // Creating a folder of one's own under C:\, as every user may, replaces nothing.
    store.rights_[desktop] = {"S-1-5-32-544",
                              {{"S-1-5-18", 0x1f01ff}, {kAuthenticatedUsers, 0x4}, {kAuthenticatedUsers, 0x1301bf, true, true}}};
    EXPECT_NO_THROW(guard_program_folder(folder.dir.path(), folder.data_files, store));
}

TEST(FolderRights, RightsThatDidNotTakeRefuseTheSystemTask) {
    ProgramFolder folder;
    {
        StandInRights keeps_nothing(false);
        folder.above_guarded(keeps_nothing);
        try {
            guard_program_folder(folder.dir.path(), folder.data_files, keeps_nothing);
            FAIL() << "a folder any user can change was accepted";
        } catch (const KorvaneError& error) {
            EXPECT_THAT(error.what(), HasSubstr("SYSTEM 점검 작업을 등록하지 않습니다"));
            EXPECT_THAT(error.what(), HasSubstr(kAuthenticatedUsers));
        }
    }
    // One program file the reset did not reach (a user's own entry kept) is enough to refuse.
    struct MissesOneFile : StandInRights {
        std::filesystem::path missed;
        MissesOneFile() : StandInRights(true) {}
        void reset_tree(const std::filesystem::path& at, std::string_view sddl) override {
            StandInRights::reset_tree(at, sddl);
            rights_[missed] = {"S-1-5-32-544", {{std::string(kUser), 0x1f01ff}}};
        }
    } misses;
    misses.missed = folder.dir / "smartctl.exe";
    folder.above_guarded(misses);
    EXPECT_THROW(guard_program_folder(folder.dir.path(), folder.data_files, misses), KorvaneError);
    struct Refusing : StandInRights {
        Refusing() : StandInRights(true) {}
        void reset_tree(const std::filesystem::path&, std::string_view) override { throw KorvaneError("오류 5"); }
    } refusing;
    folder.above_guarded(refusing);
    EXPECT_THROW(guard_program_folder(folder.dir.path(), folder.data_files, refusing), KorvaneError);
}

TEST(WindowsDisks, SmartctlsNamesAreDiskNumbers) {
    const std::pair<const char*, std::optional<int>> cases[] = {{"/dev/sda", 0},           {"/dev/sdz", 25},
                                                                {"/dev/sdaa", 26},         {"/dev/sdbc", 54},
                                                                {"/dev/pd3", 3},           {"/dev/nvme0", std::nullopt},
                                                                {"/dev/sd", std::nullopt}, {"/dev/sdA", std::nullopt},
                                                                {"/dev/pdx", std::nullopt}};
    for (const auto& [name, number] : cases)
        EXPECT_EQ(windows_disk_number(name), number) << name;
}

TEST(FolderRights, WhoElseCanChangeAFile) {
    struct Case {
        FileRights rights;
        std::vector<std::string> others;
    };
    const Case cases[] = {
        {kGuarded, {}},
        {kUnderRoot, {std::string(kUser), kAuthenticatedUsers}},
        // Denying, inherit-only (CREATOR OWNER in Program Files) and reading entries change nothing.
        {{"S-1-5-18", {{"S-1-1-0", 0x1f01ff, false}, {"S-1-3-0", 0x10000000, true, true}, {"S-1-5-32-545", 0x1200a9}}}, {}},
        {{"S-1-5-32-544", {{"S-1-5-32-545", 0x40000}}}, {"S-1-5-32-545"}}, // may change the rights
        {{"S-1-5-32-544", {{"S-1-1-0", 0x10000000}}}, {"S-1-1-0"}},        // generic all
    };
    for (const Case& each : cases)
        EXPECT_EQ(others_who_can_change(each.rights), each.others) << each.rights.owner;
    EXPECT_TRUE(others_who_can_change({std::string(kUser), {{std::string(kUser), 0x1f01ff}}}, kUser).empty());
}

} // namespace
} // namespace korvane

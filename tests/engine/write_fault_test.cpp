// Files the program writes survive the process being killed at any moment, and a save that cannot
// happen leaves the old file as it was.
#include "engine/base/error.h"
#include "engine/config/config_document.h"
#include "engine/platform/json_file.h"
#include "engine/state/alert_state.h"
#include "tests/support/test_support.h"
#include "view/history_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane {
namespace {

const LocalTime kNow = *parse_iso_local("2026-12-15T09:00:00");

/// One kind of file the program keeps, in two versions that differ.
struct Document {
    std::string name;
    std::function<void(const std::filesystem::path&, int version)> write;
};

Json config_version(int version) {
    Json config = build_default_config();
    config["smtp"]["host"] = "smtp" + std::to_string(version) + ".example.com";
    config["devices"] = Json::array();
    for (int i = 0; i < 2000; ++i) // large enough that a write takes several system calls
        config["devices"].push_back("/dev/disk-" + std::to_string(version) + "-" + std::to_string(i));
    return config;
}

/// A month of readings every 5 minutes for 8 drives, about 12 MB on disk.
DeviceHistory history_version(int version) {
    DeviceHistory history;
    for (int drive = 0; drive < 8; ++drive) {
        HistoryEntries& entries = history.edit("drive-" + std::to_string(drive));
        for (int n = 8928; n > 0; --n)
            entries.push_back({.when = kNow - std::chrono::minutes(5) * n,
                               .temperature_c = static_cast<float>(30 + version),
                               .life_left_percent = 90,
                               .severity = Severity::Ok});
    }
    return history;
}

const std::vector<Document>& documents() {
    static const std::vector<Document> all = [] {
        std::vector<Document> list;
        list.push_back({"configuration",
                        [configs = std::make_shared<std::vector<Json>>(std::vector<Json>{config_version(0), config_version(1)})](
                            const std::filesystem::path& path, int v) { save_json_file(path, (*configs)[v]); }});
        list.push_back(
            {"alert state", [](const std::filesystem::path& path, int v) {
                 save_alert_state(path, {"fingerprint-" + std::to_string(v), kNow + std::chrono::minutes(v), Severity::Critical});
             }});
        list.push_back({"history", [histories = std::make_shared<std::vector<DeviceHistory>>(std::vector<DeviceHistory>{
                                        history_version(0), history_version(1)})](const std::filesystem::path& path, int v) {
                            save_history_store(path, (*histories)[v], kNow);
                        }});
        return list;
    }();
    return all;
}

TEST(WriteFaults, AProcessKilledWhileSavingLeavesTheOldOrTheNewDocument) {
    std::mt19937 random(20261215);
    for (const Document& document : documents()) {
        test::TempDir dir;
        // The two complete documents, as the program writes them.
        std::vector<std::string> versions;
        for (int v : {0, 1}) {
            document.write(dir / "reference.json", v);
            versions.push_back(test::read_text(dir / "reference.json"));
        }
        const auto path = dir / "target.json";
        const auto started = std::chrono::steady_clock::now();
        document.write(path, 0);
        const auto one_write = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

        int seen[2] = {0, 0};
#ifdef __SANITIZE_ADDRESS__
        constexpr int kRounds = 12; // each instrumented save of the history takes seconds
#else
        constexpr int kRounds = 30;
#endif
        for (int round = 0; round < kRounds; ++round) {
            // The child reports each completed save on a pipe, so kills land before the first save, inside
            // one and between two whatever the speed of this machine or of an instrumented build.
            int report[2];
            ASSERT_EQ(::pipe(report), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(report[0]);
                for (int i = 1;; ++i) {
                    document.write(path, i % 2);
                    (void)!::write(report[1], "s", 1);
                }
            }
            ::close(report[1]);
            const int saves_to_wait_for = round % 4;
            for (int saved = 0; saved < saves_to_wait_for; ++saved) {
                char byte;
                ASSERT_EQ(::read(report[0], &byte, 1), 1) << document.name << ": the saving child ended early";
            }
            // Right after the first save the new document must be on disk; otherwise anywhere in the next two.
            std::uniform_int_distribution<long> delay(0, 2 * one_write.count());
            if (saves_to_wait_for != 1)
                ::usleep(static_cast<useconds_t>(delay(random)));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            ::close(report[0]);
            const std::string now_on_disk = test::read_text(path);
            const auto match = std::find(versions.begin(), versions.end(), now_on_disk);
            ASSERT_NE(match, versions.end()) << document.name << ": a torn file of " << now_on_disk.size() << " bytes";
            ++seen[match - versions.begin()];
        }
        EXPECT_GT(seen[0] + seen[1], 0);
        EXPECT_GT(seen[1], 0) << document.name << ": no kill landed after a completed write";
        std::cout << document.name << ": one write " << one_write.count() << " us, " << kRounds << " kills, old " << seen[0]
                  << " / new " << seen[1] << "\n";
    }
}

TEST(WriteFaults, AReadOnlyFolderFailsTheSaveAndKeepsTheOldFile) {
    test::TempDir dir;
    const auto folder = dir / "locked";
    std::filesystem::create_directories(folder);
    const auto path = folder / "config.json";
    save_json_file(path, config_version(0));
    const std::string before = test::read_text(path);
    // Root ignores permission bits, so as root the folder becomes a read-only mount of itself.
    bool mounted = false;
    if (::geteuid() == 0) {
        const std::string where = folder.string();
        mounted = std::system(("mount --bind '" + where + "' '" + where + "' 2>/dev/null && mount -o remount,ro,bind '" + where +
                               "' '" + where + "' 2>/dev/null")
                                  .c_str()) == 0;
        if (!mounted) {
            std::system(("umount '" + where + "' 2>/dev/null").c_str());
            GTEST_SKIP() << "cannot make a read-only mount here";
        }
    } else {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    for (const Document& document : documents()) {
        try {
            document.write(path, 1);
            ADD_FAILURE() << document.name << ": saved into a read-only folder";
        } catch (const KorvaneError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("파일을 저장하지 못했습니다: " + path.string())) << error.what();
        }
        EXPECT_EQ(test::read_text(path), before) << document.name;
    }
    if (mounted)
        std::system(("umount '" + folder.string() + "'").c_str());
    else
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

} // namespace
} // namespace korvane

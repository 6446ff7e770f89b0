#include "engine/base/error.h"
#include "engine/config/settings.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace korvane {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

TEST(LoadJsonFile, ReadsObjectsAndRejectsEverythingElse) {
    TempDir dir;
    struct Case {
        std::string content;
        bool loads;
        std::string error_part;
    };
    const std::vector<Case> cases = {
        {R"({"a": 1, "한글": "값"})", true, ""},
        {"\xEF\xBB\xBF{\"a\": 1}", true, ""},
        {"[1, 2]", false, "설정 파일 형식이 올바르지 않습니다: "},
        {"\"text\"", false, "설정 파일 형식이 올바르지 않습니다: "},
        {"", false, "JSON 구문 오류: 1번째 줄 1번째 글자: "},
        {"{\"a\": ", false, "JSON 구문 오류: 1번째 줄 7번째 글자: "},
        {"{\n \"한글\": x}", false, "JSON 구문 오류: 2번째 줄 8번째 글자: "},
        {R"({"a": 9e999999})", false, "JSON 구문 오류: 표현할 수 없을 만큼 큰 숫자가 있습니다: "},
        {std::string(65, '[') + std::string(65, ']'), false, "JSON이 너무 깊게 중첩되어 있습니다 (최대 64단계)."},
        // Exactly 64 levels (the object and 63 arrays) are read; one more is refused.
        {"{\"a\": 1, \"b\": " + std::string(63, '[') + std::string(63, ']') + "}", true, ""},
        {"{\"a\": 1, \"b\": " + std::string(64, '[') + std::string(64, ']') + "}", false,
         "JSON이 너무 깊게 중첩되어 있습니다 (최대 64단계)."},
    };
    for (const auto& c : cases) {
        const auto path = dir / "file.json";
        write_text(path, c.content);
        if (c.loads) {
            EXPECT_EQ(load_json_file(path)["a"], 1) << c.content;
            continue;
        }
        try {
            load_json_file(path);
            ADD_FAILURE() << "loaded: " << c.content;
        } catch (const KorvaneError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error_part), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(load_json_file(dir / "missing.json"), KorvaneError);
}

TEST(LoadJsonFile, KeepsMemberOrder) {
    TempDir dir;
    write_text(dir / "c.json", R"({"z": 1, "a": 2, "m": 3})");
    const Json data = load_json_file(dir / "c.json");
    std::vector<std::string> keys;
    for (const auto& item : data.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
}

// Objects of many members are read by a builder of our own (linear, see bench/): a repeated name keeps its
// first place and takes its last value, as the library's own reader does, for small objects and large ones.
TEST(LoadJsonFile, RepeatedNamesInSmallAndLargeObjects) {
    for (const int members : {3, 100}) {
        std::string text = "{";
        for (int i = 0; i < members; ++i)
            text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
        text += R"("k1": "last", "nested": {"a": [1, {"b": null}], "a": 2}})";
        const Json read = parse_json_text(text);
        EXPECT_EQ(read, Json::parse(text)) << members;
        EXPECT_EQ(read.dump(), Json::parse(text).dump()) << members;
        EXPECT_EQ(read["k1"], "last");
        EXPECT_EQ(std::next(read.begin()).key(), "k1");
    }
}

TEST(SaveJsonFile, WritesTheExactBytesAndCreatesFolders) {
    TempDir dir;
    const auto path = dir / "nested" / "deeper" / "state.json";
    Json data;
    data["zeta"] = "온도";
    data["list"] = Json::array({1, "a"});
    data["empty"] = Json::object();
    save_json_file(path, data);
    EXPECT_EQ(read_text(path), "{\n  \"zeta\": \"온도\",\n  \"list\": [\n    1,\n    \"a\"\n  ],\n  \"empty\": {}\n}");

    save_json_file(path, Json::object());
    EXPECT_EQ(read_text(path), "{}");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1) << "no temporary left";
}

TEST(SaveJsonFile, NewFilesAreOwnerOnlyAndExistingFilesKeepTheirMode) {
    TempDir dir;
    const auto fresh = dir / "config.json";
    save_json_file(fresh, Json{{"password", "secret"}});
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    const auto shared = dir / "shared.json";
    write_text(shared, "{}");
    ::chmod(shared.c_str(), 0644);
    save_json_file(shared, Json{{"a", 1}});
    ASSERT_EQ(::stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644);
}

TEST(SaveJsonFile, AFailedWriteLeavesTheOldFileAsItWas) {
    TempDir dir;
    const auto path = dir / "config.json";
    test::write_text(path, R"({"old": true})");
    Json big;
    big["payload"] = std::string(100000, 'x');

    // A full disk: the file size limit stops the write part-way.
    test::with_file_size_limit(4096, [&] { EXPECT_THROW(save_json_file(path, big), KorvaneError); });
    EXPECT_EQ(read_text(path), R"({"old": true})");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file removed";

    // A target that is a folder is not replaced.
    std::filesystem::create_directory(dir / "folder.json");
    test::write_text(dir / "folder.json" / "keep", "x");
    EXPECT_THROW(save_json_file(dir / "folder.json", big), KorvaneError);
    EXPECT_EQ(read_text(dir / "folder.json" / "keep"), "x");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(SpecialFiles, AreNeverReadWrittenRotatedOrLocked) {
    TempDir dir;
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::filesystem::path> nodes = {fifo, dir.path()};
    // A stand-in for /dev/null; making one needs root, which the CI has.
    if (const auto device = dir / "null"; ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        nodes.push_back(device);
    else
        std::cout << "[ NOTE ] not root: no character device row\n";
    for (const auto& node : nodes) {
        const std::string refused = "일반 파일이 아니므로 읽거나 쓰지 않습니다: " + node.string();
        const auto refuses = [&](const std::function<void()>& action, const char* what) {
            try {
                action();
                ADD_FAILURE() << what << " accepted " << node;
            } catch (const KorvaneError& error) {
                EXPECT_NE(std::string(error.what()).find(refused), std::string::npos) << what << ": " << error.what();
            }
        };
        refuses([&] { load_json_file(node); }, "load");
        refuses([&] { save_json_file(node, Json::object(), true); }, "save");
        refuses(
            [&] {
                setup_logging(read_settings(Json{{"logging", {{"log_file", node.string()}}}}).logging, dir.path());
            },
            "log");
        const auto status = std::filesystem::status(node);
        EXPECT_FALSE(std::filesystem::is_regular_file(status)) << node << " was replaced";
    }
    EXPECT_THROW(FileLock::acquire(fifo, std::chrono::milliseconds(0)), KorvaneError);

    // Rotation moves regular files only: a node under a backup's name stays where it is.
    const auto log = dir / "run.log";
    write_text(log, std::string(kLogMaxBytes, 'a'));
    std::filesystem::rename(fifo, dir / "run.log.1");
    setup_logging(read_settings(Json{{"logging", {{"log_file", log.string()}}}}).logging, dir.path());
    log_info("rotated");
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "run.log.1"));
    EXPECT_NE(read_text(log).find("rotated"), std::string::npos);
}

TEST(ResolvePath, DefaultsAbsoluteAndRelativeValues) {
    TempDir dir;
    const auto base = dir.path();
    const std::filesystem::path fallback = "/opt/korvane/korvane.log";
    EXPECT_EQ(resolve_path(base, std::nullopt, fallback), fallback);
    EXPECT_EQ(resolve_path(base, std::string(), fallback), fallback);
    EXPECT_EQ(resolve_path(base, std::string("/var/log/k.log"), fallback), "/var/log/k.log");
    EXPECT_EQ(resolve_path(base, std::string("logs/../logs/run.log"), fallback),
              std::filesystem::weakly_canonical(base) / "logs" / "run.log");

    // Symbolic links on the way are resolved; one in the file's own place is not, so opening it can refuse it.
    std::filesystem::create_directories(base / "real");
    std::filesystem::create_directory_symlink(base / "real", base / "link");
    EXPECT_EQ(resolve_path(base, std::string("link/a.json"), fallback),
              std::filesystem::weakly_canonical(base) / "real" / "a.json");
    std::filesystem::create_symlink(base / "real" / "a.json", base / "real" / "b.json");
    EXPECT_EQ(resolve_path(base, std::string("link/b.json"), fallback),
              std::filesystem::weakly_canonical(base) / "real" / "b.json");
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// A write cut short (the check killed while it wrote) leaves its temporary file; the next write of that file
// removes it once it is a minute old, and never one a write running now may still rename.
TEST(SaveJsonFile, TheNextWriteRemovesWhatAnInterruptedOneLeft) {
    test::TempDir dir;
    const auto path = dir / "korvane_drives.json";
    for (const char* name : {"korvane_drives.json.tmpAb12Cd", "korvane_drives.json.tmpNew123", "korvane_scan.json.tmpAb12Cd"})
        test::write_text(dir / name, "{");
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    std::filesystem::last_write_time(dir / "korvane_drives.json.tmpAb12Cd", old);
    std::filesystem::last_write_time(dir / "korvane_scan.json.tmpAb12Cd", old);
    save_json_file(path, Json::object());
    EXPECT_FALSE(std::filesystem::exists(dir / "korvane_drives.json.tmpAb12Cd"));
    EXPECT_TRUE(std::filesystem::exists(dir / "korvane_drives.json.tmpNew123")) << "perhaps another run's, being written";
    EXPECT_TRUE(std::filesystem::exists(dir / "korvane_scan.json.tmpAb12Cd")) << "another file's";
}

} // namespace
} // namespace korvane

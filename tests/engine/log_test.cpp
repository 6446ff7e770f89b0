#include "engine/config/settings.h"
#include "engine/log/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace korvane {
namespace {

using test::read_text;
using test::TempDir;

LoggingSettings logging_config(const std::string& file, const Json& level) {
    return read_settings(Json{{"logging", {{"log_file", file}, {"level", level}}}}).logging;
}

TEST(Log, WritesTimeLevelAndMessageLines) {
    TempDir dir;
    const auto path = setup_logging(logging_config("logs/run.log", "info"), dir.path());
    EXPECT_EQ(path, std::filesystem::weakly_canonical(dir.path()) / "logs" / "run.log");
    log_info("점검 완료: 전체 {}개", 2);
    log_warning("경고");
    const std::string text = read_text(path);
    const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \| INFO \| 점검 완료: 전체 2개\n)"
                          R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \| WARNING \| 경고\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(Log, TextFromOutsideCannotStartARecordOfItsOwn) {
    TempDir dir;
    const auto path = setup_logging(logging_config("a.log", "INFO"), dir.path());
    log_info("[OK] {} | temp=40", "Evil\r\n2020-01-01 00:00:00 | INFO | forged\x1b[2J");
    log_exception("장치 읽기 실패: /dev/sda", std::runtime_error("bad\n2020-01-01 00:00:00 | INFO | forged"));
    log_info("{}", std::string(100 * 1024, 'x'));
    const std::string text = read_text(path);
    EXPECT_NE(text.find("| INFO | [OK] Evil\\r\\n2020-01-01 00:00:00 | INFO | forged\\x1b[2J | temp=40\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  std::runtime_error: bad\\n2020-01-01"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n2020-01-01"), std::string::npos) << text;
    EXPECT_LT(text.size(), 20u * 1024) << "an endless field is cut";
    EXPECT_NE(text.find(" …(86016바이트 생략)\n"), std::string::npos);
}

TEST(Log, ALogThatCannotBeWrittenSaysSoOnceOnStandardError) {
    TempDir dir;
    test::write_text(dir / "a.log", std::string(4096, 'a'));
    const auto path = setup_logging(logging_config("a.log", "INFO"), dir.path());
    // A full disk: the file size limit (the log's size already) stops every write.
    std::string said;
    test::with_file_size_limit(4096, [&] {
        testing::internal::CaptureStderr();
        log_info("first line that does not fit");
        log_info("second");
        said = testing::internal::GetCapturedStderr();
    });
    EXPECT_EQ(said, "로그 파일에 쓰지 못했습니다: " + path.string() + " (File too large)\n");
}

TEST(Log, LevelNamesInAnyCaseAndEverythingElseMeansInfo) {
    const std::vector<std::pair<Json, LogLevel>> cases = {
        {"debug", LogLevel::Debug},  {"Warning", LogLevel::Warning}, {"ERROR", LogLevel::Error}, {"critical", LogLevel::Critical},
        {"verbose", LogLevel::Info}, {10, LogLevel::Info},           {nullptr, LogLevel::Info},
    };
    for (const auto& [value, level] : cases)
        EXPECT_EQ(parse_log_level(value), level) << value.dump();

    TempDir dir;
    const auto path = setup_logging(logging_config("a.log", "error"), dir.path());
    log_info("dropped");
    log_exception("프로그램 실행 중 치명적 오류", std::runtime_error("boom"));
    const std::string text = read_text(path);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("| ERROR | 프로그램 실행 중 치명적 오류\n  std::runtime_error: boom\n"), std::string::npos) << text;
}

TEST(Log, SetupReplacesTheEarlierFile) {
    TempDir dir;
    const auto first = setup_logging(logging_config("first.log", "INFO"), dir.path());
    const auto second = setup_logging(logging_config("second.log", "INFO"), dir.path());
    log_info("only in the second");
    EXPECT_EQ(read_text(first).find("only in the second"), std::string::npos);
    EXPECT_NE(read_text(second).find("only in the second"), std::string::npos);
}

TEST(Log, RotatesBeforeTheLineThatWouldReachTheLimitAndKeepsFiveOldFiles) {
    TempDir dir;
    const auto path = dir / "korvane.log";
    for (int n = 1; n <= 5; ++n)
        test::write_text(dir / ("korvane.log." + std::to_string(n)), "old " + std::to_string(n));
    // One byte short of the limit once a line is added: no rotation yet.
    const std::string line_tail = "0000-00-00 00:00:00 | INFO | x\n";
    test::write_text(path, std::string(kLogMaxBytes - line_tail.size() - 1, 'a'));
    setup_logging(logging_config(path.string(), "INFO"), dir.path());
    log_info("x");
    EXPECT_EQ(std::filesystem::file_size(path), kLogMaxBytes - 1);

    log_info("x");
    EXPECT_EQ(read_text(path).size(), line_tail.size());
    EXPECT_EQ(std::filesystem::file_size(dir / "korvane.log.1"), kLogMaxBytes - 1);
    EXPECT_EQ(read_text(dir / "korvane.log.2"), "old 1");
    EXPECT_EQ(read_text(dir / "korvane.log.5"), "old 4");
    EXPECT_FALSE(std::filesystem::exists(dir / "korvane.log.6"));
}

} // namespace
} // namespace korvane

/*
 * Pins, row by row, how loosely typed JSON values become integers, names, flags and display text,
 * how control characters are escaped or refused, and what the settings reader does with odd
 * values. Most tests loop over a table of inputs and expected results and stream the input into
 * the assertion, so that a failure names its row. The settings tests hand a small document to
 * read_settings and then look at the resulting field, and some of them at the warnings list too.
 * The tests share no state and may run in any order.
 */
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/config/settings.h"
#include "engine/judgement/device_reading.h"

#include <gtest/gtest.h>

#include <functional>

#include <limits>

namespace korvane {
namespace {

// Text yields its first run of digits and ignores what follows, with grouping commas skipped: "38
// (Min/Max 21/52)" gives 38 and "1,024" gives 1024. A minus counts when it touches the digits, so
// "-5" is -5 but "  -  5" is 5. Fractions are cut towards zero, so -3.7 becomes -3, not -4. Text
// without digits, arrays and objects give no value rather than 0.
TEST(ToInt, ReadsNumbersTruthValuesAndTexts) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The large rows reach the limits by different routes: an unsigned integer, a double and a
    // long text. The last row, 12884541110758725, is odd and above 2^53, where doubles are at
    // least 2 apart, so it would come back changed if whole numbers took a detour through double.
    const std::vector<std::pair<Json, std::optional<std::int64_t>>> cases = {
        {nullptr, std::nullopt},
        {true, 1},
        {false, 0},
        {42, 42},
        {12.9, 12},
        {-3.7, -3},
        {"38", 38},
        {"38 (Min/Max 21/52)", 38},
        {"12345h+07m+03.500s", 12345},
        {"1,024", 1024},
        {"-5", -5},
        {"A7", 7},
        {"n/a", std::nullopt},
        {"", std::nullopt},
        {"  -  5", 5},
        {Json::array({1}), std::nullopt},
        {Json::object(), std::nullopt},
        // Beyond 64 bits: clamped rather than wrapped.
        {Json::parse("18446744073709551615"), max},
        {Json::parse("1e30"), max},
        {Json::parse("-1e30"), min},
        {"123456789012345678901234567890", max},
        {"-123456789012345678901234567890", min},
        {"9223372036854775807", max},
        {"-9223372036854775808", min},
        {Json::parse("12884541110758725"), 12884541110758725},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(to_int(input), expected) << input.dump();
}

// Letters are lowered and each run of other characters becomes a single underscore, with none kept
// at either end. Korean letters count as separators too, so "온도 Temperature" ends up as plain
// "temperature".
TEST(NormalizeName, MakesAttributeNamesComparable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Reallocated_Sector_Ct", "reallocated_sector_ct"},
        {"Percentage Used Endurance Indicator", "percentage_used_endurance_indicator"},
        {"  Wear-Leveling Count  ", "wear_leveling_count"},
        {"__Avg_Block-Erase__Count!!", "avg_block_erase_count"},
        {"온도 Temperature", "temperature"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalize_name(input), expected) << input;
}

TEST(SafeGet, WalksObjectsOnly) {
    const Json data = Json::parse(R"({"a": {"b": [1, 2], "c": null}, "d": 5})");
    EXPECT_EQ(json_at(data, {"a", "b"}), Json::array({1, 2}));
    EXPECT_TRUE(json_at(data, {"a", "c"}).is_null());
    // The path is sound up to "b", but that is an array, and a key cannot be looked up in it. The
    // result is null instead of an exception, so a caller cannot tell a stored null, a missing key
    // and a wrong type apart.
    EXPECT_TRUE(json_at(data, {"a", "b", "x"}).is_null());
    EXPECT_TRUE(json_at(data, {"d", "x"}).is_null());
    EXPECT_TRUE(json_at(data, {"missing"}).is_null());
    // An empty path takes no step and returns the document itself.
    EXPECT_EQ(json_at(data, {}), data);
}

TEST(ReadFlag, AbsentTakesDefaultAndPresentCountsAsOnUnlessEmptyFalseOrAWordForOff) {
    // A null that is present reads as off, whereas a missing key takes the default. Words for off
    // are matched whole, after trimming and without regard to case: " 0 " and "FALSE" are off, but
    // "offline" is on. An array holding a 0 is on because it is not empty.
    const std::vector<std::pair<Json, bool>> present = {
        {true, true},     {false, false},    {nullptr, false},         {0, false},
        {0.0, false},     {"", false},       {Json::array(), false},   {Json::object(), false},
        {"false", false}, {1, true},         {Json::array({0}), true}, {"no", false},
        {"Off", false},   {" 0 ", false},    {"FALSE", false},         {"true", true},
        {"yes", true},    {"offline", true},
    };
    for (const auto& [value, expected] : present) {
        // The default passed in is the opposite of the expected result, so a row can pass only
        // when the value itself decides.
        EXPECT_EQ(read_flag(Json{{"flag", value}}, "flag", !expected), expected) << value.dump();
    }
    EXPECT_TRUE(read_flag(Json::object(), "flag", true));
    EXPECT_FALSE(read_flag(Json::object(), "flag", false));
    // A document that is not an object counts as one without the key, so the default applies here
    // too.
    EXPECT_TRUE(read_flag(Json("not a map"), "flag", true));
}

TEST(PythonStr, ShowsValuesLikeTheLogLines) {
    EXPECT_EQ(display_text(nullptr), "None");
    EXPECT_EQ(display_text(true), "True");
    EXPECT_EQ(display_text(false), "False");
    EXPECT_EQ(display_text(-12), "-12");
    // Text is shown bare, without the quotes that dump() would put around it.
    EXPECT_EQ(display_text("온도"), "온도");
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

TEST(EscapeControlCharacters, EveryByteBelowSpaceAndDelete) {
    // Carriage return, line feed and tab get their short escapes; the other control bytes become
    // \x and two hex digits. Of the sequence that begins with 0x1b only that byte changes, and the
    // printable "[2J" stays readable.
    EXPECT_EQ(escape_control_characters(std::string("a\r\n\tb\x1b[2J\x7f\x01", 11)), "a\\r\\n\\tb\\x1b[2J\\x7f\\x01");
    // The bytes of multi-byte UTF-8 characters are all 0x80 or above and must pass untouched, or
    // Korean text would be broken up. The tilde, 0x7e, sits just below the escaped 0x7f.
    EXPECT_EQ(escape_control_characters("한글 é ~"), "한글 é ~");
}

TEST(RefuseControlCharacters, EveryByteBelowSpaceAndDelete) {
    // The character is added to a std::string, which keeps the '\0' and the "b" behind it; a C
    // string would end there and the row would test nothing. 0x1f and 0x7f are the edges of the
    // refused ranges.
    for (const char c : {'\0', '\x01', '\t', '\n', '\r', '\x1b', '\x1f', '\x7f'})
        EXPECT_THROW(refuse_control_characters(std::string("a") + c + "b", "필드"), std::exception) << int(c);
    for (const std::string text : {"a b", "~", "한글", "é"})
        EXPECT_NO_THROW(refuse_control_characters(text, "필드")) << text;
}

// Settings read in whole units with their fallbacks: a wrong unit or default would change every run.
TEST(SettingUnits, ResendIntervalAndSmartctlTimeOut) {
    // Zero and text without a number fall back to 360 minutes, so the interval can't be switched
    // off this way. Grouped digits are understood: "1,440" is 1440.
    for (const auto& [dedupe, minutes] : std::vector<std::pair<Json, std::int64_t>>{{Json::object(), 360},
                                                                                    {{{"resend_after_minutes", 0}}, 360},
                                                                                    {{{"resend_after_minutes", "x"}}, 360},
                                                                                    {{{"resend_after_minutes", 45}}, 45},
                                                                                    {{{"resend_after_minutes", "1,440"}}, 1440}})
        EXPECT_EQ(read_settings({{"dedupe", dedupe}}).dedupe.resend_after_minutes, minutes) << dedupe.dump();
    // 3600 seconds is the largest value taken. One more falls back to the default of 120 and is
    // not cut down to 3600, unlike the smtp and kakao time-outs in the next test.
    for (const auto& [value, timeout] :
         std::vector<std::pair<Json, std::chrono::milliseconds>>{{Json(), std::chrono::seconds(120)},
                                                                 {3, std::chrono::seconds(3)},
                                                                 {"5", std::chrono::seconds(5)},
                                                                 {3600, std::chrono::seconds(3600)},
                                                                 {0, std::chrono::seconds(120)},
                                                                 {3601, std::chrono::seconds(120)}})
        EXPECT_EQ(read_settings({{"smartctl_timeout_seconds", value}}).smartctl_timeout, timeout) << value.dump();
}

// What a run judges and when it alerts again, for the values people write by hand: a limit written as a
// truth value is not set (never 0 °C or 1 °C), a negative interval or a time-out out of range is refused
// with a warning naming the field.
TEST(SettingUnits, OddValuesAreNotSetOrRefusedWithAWarning) {
    // Each row carries its own reader, which widens its field to 64 bits, so that one table can
    // cover fields of different sections.
    struct Case {
        Json document;
        std::function<std::int64_t(const Settings&)> read;
        std::int64_t expected;
        std::string warning; ///< empty: none
    };
    // The -1 stands for "not set" and keeps that apart from a real limit of 0, which one row
    // expects to be kept.
    const auto warn = [](const Settings& s) { return s.thresholds.warn_temp_c.value_or(-1); };
    const auto crit = [](const Settings& s) { return s.thresholds.crit_temp_c.value_or(-1); };
    const auto resend = [](const Settings& s) { return s.dedupe.resend_after_minutes; };
    const auto smtp_timeout = [](const Settings& s) { return s.smtp.timeout_seconds; };
    const auto kakao_timeout = [](const Settings& s) { return s.kakao.timeout_seconds; };
    const auto life_floor = [](const Settings& s) { return s.thresholds.life_floor_percent(); };
    // Limits are read more strictly than by to_int: "65 °C" is 65, but "6.5" is refused and the
    // default 70 used, not 6. Time-outs below the range go to the default and those above it to
    // the upper bound, so -5 gives 30 and 601 gives 600. A time-out of 0 gives 30 without a
    // warning.
    const std::vector<Case> cases = {
        {{{"thresholds", {{"warn_temp_c", false}}}}, warn, -1, ""},
        {{{"thresholds", {{"crit_temp_c", true}}}}, crit, -1, ""},
        {{{"thresholds", {{"crit_temp_c", nullptr}}}}, crit, -1, ""},
        {{{"thresholds", {{"warn_temp_c", 0}}}}, warn, 0, ""},
        {{{"thresholds", {{"warn_temp_c", "65 °C"}}}}, warn, 65, ""},
        {{{"thresholds", {{"warn_temp_c", "6.5"}}}},
         warn,
         70,
         "설정 thresholds.warn_temp_c의 값 \"6.5\"은(는) 정수가 아니어서 기본값 70을(를) 씁니다"},
        {{{"thresholds", {{"warn_temp_c", {1}}}}},
         warn,
         70,
         "설정 thresholds.warn_temp_c의 값 [1]은(는) 정수가 아니어서 기본값 70을(를) 씁니다"},
        {{{"dedupe", {{"resend_after_minutes", "1 440"}}}}, resend, 1440, ""},
        {{{"dedupe", {{"resend_after_minutes", -360}}}},
         resend,
         360,
         "설정 dedupe.resend_after_minutes의 값 -360분는 1~525600분 범위 밖이어서 360분를 씁니다"},
        {{{"smtp", {{"timeout_seconds", -5}}}},
         smtp_timeout,
         30,
         "설정 smtp.timeout_seconds의 값 -5초는 1~600초 범위 밖이어서 30초를 씁니다"},
        {{{"smtp", {{"timeout_seconds", 10000000000000000}}}},
         smtp_timeout,
         600,
         "설정 smtp.timeout_seconds의 값 10000000000000000초는 1~600초 범위 밖이어서 600초를 씁니다"},
        {{{"smtp", {{"timeout_seconds", 600}}}}, smtp_timeout, 600, ""},
        {{{"kakao", {{"timeout_seconds", -1}}}},
         kakao_timeout,
         30,
         "설정 kakao.timeout_seconds의 값 -1초는 1~600초 범위 밖이어서 30초를 씁니다"},
        {{{"kakao", {{"timeout_seconds", 601}}}},
         kakao_timeout,
         600,
         "설정 kakao.timeout_seconds의 값 601초는 1~600초 범위 밖이어서 600초를 씁니다"},
        {{{"kakao", {{"timeout_seconds", 0}}}}, kakao_timeout, 30, ""},
        // The forecast counts down to the life limit, never below 0 %.
        {{{"thresholds", {{"min_life_left_percent", -5}}}}, life_floor, 0, ""},
        {{{"thresholds", {{"min_life_left_percent", 12}}}}, life_floor, 12, ""},
    };
    for (const auto& c : cases) {
        const Settings settings = read_settings(c.document);
        EXPECT_EQ(c.read(settings), c.expected) << c.document.dump();
        // The whole list is compared, so an extra warning fails a row just as a missing or
        // reworded one does.
        EXPECT_EQ(settings.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
            << c.document.dump();
    }
}

// A listed drive is read as written: its type is passed to smartctl, and its protocol stands for the drive
// when smartctl cannot read it.
TEST(ReadSettings, ListedDrivesKeepTheirNameTypeAndProtocol) {
    // A bare string is a drive with a name and nothing else. The unknown key "other" is ignored,
    // and the entries without a name, the object with only a type and the number 5, are dropped.
    const Settings settings = read_settings(Json::parse(R"({"devices": [
        {"name": "/dev/nvme0", "type": "nvme", "protocol": "NVMe", "other": 1}, "/dev/sda", {"type": "sat"}, 5]})"));
    // The list is optional, and the test must stop here if it is unset because the next line
    // dereferences it.
    ASSERT_TRUE(settings.devices);
    EXPECT_EQ(*settings.devices,
              (std::vector<ScanDevice>{{.name = "/dev/nvme0", .type = "nvme", .protocol = "NVMe"}, {.name = "/dev/sda"}}));
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// Every number of the configuration has a maximum: one past it is refused in words, not taken to mean "always".
TEST(SettingUnits, NumbersBeyondTheirMaximumAreRefused) {
    // An empty expected value means the setting stays unset, which is what a refused period or
    // number of hours leads to.
    struct Case {
        Json document;
        std::function<std::optional<std::int64_t>(const Settings&)> read;
        std::optional<std::int64_t> expected;
        std::string warning;
    };
    // The limits are inclusive: 3650 days is taken and 3651 is not. A refused temperature differs
    // from the other settings here in that it returns to its default of 70. The first row gives
    // only the beginning of its warning, so the way 1e300 is printed is left open.
    const std::vector<Case> cases = {
        {{{"status_report", {{"every_days", 1e300}}}},
         [](const Settings& s) { return s.status_report_every_days; },
         std::nullopt,
         "설정 status_report.every_days의 값 "},
        {{{"status_report", {{"every_days", 3650}}}}, [](const Settings& s) { return s.status_report_every_days; }, 3650, ""},
        {{{"standby_max_hours", 9223372036854775807LL}},
         [](const Settings& s) { return s.standby_max_hours; },
         std::nullopt,
         "설정 standby_max_hours의 값 9223372036854775807시간은(는) 1~87600시간 범위 밖이어서 쓰지 않습니다"},
        {{{"standby_max_hours", 1000}}, [](const Settings& s) { return s.standby_max_hours; }, 1000, ""},
        {{{"self_test", {{"short_every_days", 3651}}}},
         [](const Settings& s) { return s.self_test_short_every_days; },
         std::nullopt,
         "설정 self_test.short_every_days의 값 3651일은(는) 1~3650일 범위 밖이어서 쓰지 않습니다"},
        {{{"thresholds", {{"warn_temp_c", 500}}}},
         [](const Settings& s) { return s.thresholds.warn_temp_c; },
         70,
         "설정 thresholds.warn_temp_c의 값 500°C은(는) 0~200°C 범위 밖이어서 기본값 70을(를) 씁니다"},
    };
    for (const Case& c : cases) {
        const Settings settings = read_settings(c.document);
        EXPECT_EQ(c.read(settings), c.expected) << c.document.dump();
        // The size is tested before the first element is read, so a row that produced no warning
        // fails cleanly instead of reading past the end of an empty vector.
        if (c.warning.empty())
            EXPECT_TRUE(settings.warnings.empty()) << c.document.dump();
        else
            EXPECT_TRUE(settings.warnings.size() == 1 && settings.warnings[0].starts_with(c.warning))
                << c.document.dump() << ": " << (settings.warnings.empty() ? "(none)" : settings.warnings[0]);
    }
}

} // namespace
} // namespace korvane

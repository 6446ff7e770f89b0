#include "engine/base/error.h"
#include "engine/base/text.h"
#include "engine/config/settings.h"
#include "engine/judgement/assessment.h"
#include "notify/kakao_text.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

const LocalTime kNow = std::chrono::local_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{9};

DeviceResult drive(const std::string& name, const std::string& severity, std::optional<std::int64_t> temp,
                   std::optional<std::int64_t> life) {
    DeviceResult item;
    item.identity.name = name;
    item.identity.model = "Model " + name;
    item.severity = severity_from_word(severity).value_or(Severity::Ok);
    item.temperature_c = temp;
    item.life_left_percent = life;
    return item;
}

std::string render(const std::string& template_text, const std::vector<DeviceResult>& results) {
    return build_kakao_text(read_settings(Json{{"kakao", {{"template", template_text}}}}).kakao, results,
                            build_overall_summary(results), "OFFICE-PC", MessageKind::Alert, kNow);
}

TEST(KakaoText, DefaultTemplateSpeaksOfThePrimaryDrive) {
    DeviceResult hot = drive("/dev/nvme1", "critical", 82, 97);
    hot.issues = {{Severity::Critical, " 온도가 임계치 초과입니다. "}, {Severity::Warning, ""}, {Severity::Warning, "셋째"}};
    const std::vector<DeviceResult> results = {drive("/dev/sda", "ok", 40, 98), hot,
                                               drive("/dev/sdb", "ok", std::nullopt, std::nullopt)};
    EXPECT_EQ(build_kakao_text(read_settings(Json::object()).kakao, results, build_overall_summary(results), "OFFICE-PC",
                               MessageKind::Alert, kNow),
              "[ALERT] OFFICE-PC | Model /dev/nvme1 | 82°C | 수명 97% | 문제 1개");
    const auto context =
        build_kakao_template_context(results, build_overall_summary(results), "OFFICE-PC", MessageKind::Test, kNow);
    const KakaoTemplateContext expected = {
        {"hostname", "OFFICE-PC"},
        {"severity", "CRITICAL"},
        {"problem_count", "1"},
        {"total_count", "3"},
        {"checked_at", "2025-03-01 09:00:00"},
        {"device", "Model /dev/nvme1"},
        {"device_name", "/dev/nvme1"},
        {"model", "Model /dev/nvme1"},
        {"serial", "-"},
        {"temperature", "82°C"},
        {"life", "97%"},
        {"power_on_hours", "-"},
        {"issues", "온도가 임계치 초과입니다."},
        {"self_test", "-"},
        {"hottest_temp", "82°C"},
        {"lowest_life", "97%"},
        {"average_life", "97.5%"},
        {"mode", "TEST"},
    };
    EXPECT_EQ(context, expected);
}

TEST(KakaoText, DesktopAlertHasALinePerProblemDriveUpToThree) {
    std::vector<DeviceResult> results = {drive("/dev/sda", "ok", 40, 98)};
    for (int i = 1; i <= 5; ++i)
        results.push_back(drive("/dev/nvme" + std::to_string(i), i == 1 ? "critical" : "warning", 70 + i, std::nullopt));
    results[1].issues = {{Severity::Critical, "온도가 임계치 초과입니다."}};
    const DesktopAlert alert = build_desktop_alert(results, build_overall_summary(results), "OFFICE-PC");
    EXPECT_EQ(alert.title, "[KORVANE][CRITICAL] OFFICE-PC - 문제 장치 5개");
    EXPECT_EQ(alert.severity, Severity::Critical);
    EXPECT_EQ(alert.text, "[CRITICAL] Model /dev/nvme1 (/dev/nvme1) | 71°C | 온도가 임계치 초과입니다.\n"
                          "[WARNING] Model /dev/nvme2 (/dev/nvme2) | 72°C | 이슈 없음\n"
                          "[WARNING] Model /dev/nvme3 (/dev/nvme3) | 73°C | 이슈 없음\n"
                          "외 2개");
    results[2].muted = results[3].muted = true; // their findings raised nothing: not listed
    EXPECT_EQ(build_desktop_alert(results, build_overall_summary(results), "OFFICE-PC").text,
              "[CRITICAL] Model /dev/nvme1 (/dev/nvme1) | 71°C | 온도가 임계치 초과입니다.\n"
              "[WARNING] Model /dev/nvme4 (/dev/nvme4) | 74°C | 이슈 없음\n"
              "[WARNING] Model /dev/nvme5 (/dev/nvme5) | 75°C | 이슈 없음");

    const std::vector<DeviceResult> healthy = {drive("/dev/sda", "ok", 40, 98), drive("/dev/sdb", "ok", 45, 90)};
    const DesktopAlert clear = build_desktop_alert(healthy, build_overall_summary(healthy), "OFFICE-PC", MessageKind::Recovery);
    EXPECT_EQ(clear.title, "[KORVANE][OK] OFFICE-PC - 모든 장치 정상");
    EXPECT_EQ(clear.severity, Severity::Ok);
    EXPECT_EQ(clear.text, "전체 2개 장치 정상 | 최고 온도 45°C | 최저 수명 90%");
}

TEST(KakaoText, ContextEdgeCases) {
    const auto context_of = [](const std::vector<DeviceResult>& results) {
        return build_kakao_template_context(results, build_overall_summary(results), " ", MessageKind::Alert, kNow);
    };
    auto empty = context_of({});
    EXPECT_EQ(empty["device"], "-");
    EXPECT_EQ(empty["issues"], "이슈 없음");
    EXPECT_EQ(empty["hostname"], "-");
    EXPECT_EQ(empty["problem_count"], "0");
    EXPECT_EQ(empty["average_life"], "-");
    EXPECT_EQ(empty["severity"], "OK");

    auto halves = context_of({drive("a", "ok", std::nullopt, 97), drive("b", "ok", std::nullopt, 97),
                              drive("c", "ok", std::nullopt, 97), drive("d", "ok", std::nullopt, 98)});
    EXPECT_EQ(halves["average_life"], "97.2%") << "97.25 rounds to the even tenth";
    EXPECT_EQ(halves["hottest_temp"], "-");
    EXPECT_EQ(context_of({drive("a", "ok", 1, 97), drive("b", "ok", 2, 98), drive("c", "ok", 3, 98),
                          drive("d", "ok", 4, 98)})["average_life"],
              "97.8%");

    DeviceResult nameless = drive("X", "warning", 50, std::nullopt);
    nameless.identity.model = "";
    EXPECT_EQ(context_of({nameless})["device"], "X");
    const DeviceResult failed = build_failed_result(ScanDevice{.name = "/dev/sdz"}, std::runtime_error("e"));
    EXPECT_EQ(context_of({drive("a", "ok", 30, 90), failed})["device"], "/dev/sdz") << "named as the window names it";
}

TEST(KakaoText, TemplateFilling) {
    const std::vector<DeviceResult> results = {drive("/dev/sda", "warning", 45, 12)};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{nosuchname} {mode}", "- ALERT"},
        {"{{mode}}", "{mode}"},
        {"   ", "[ALERT] OFFICE-PC | Model /dev/sda | 45°C"},
        {"\n {severity}:{problem_count}/{total_count} \n", "WARNING:1/1"},
        {"[{temperature:>6}] [{mode:<7}]", "[  45°C] [ALERT  ]"},
        {"{ mode }", "-"},
        {"{mode:<1000}|", "ALERT..."}, // padded to 1000, then cut to 200 and trimmed
    };
    for (const auto& [template_text, expected] : cases)
        EXPECT_EQ(render(template_text, results), expected) << template_text;

    for (const char* broken : {"{mode", "mode}", "{}", "{0}", "{mode!r}", "{mode:{width}}", "{mode:=10}", "{mode:d}", "{a.b}",
                               // found by fuzzing: a width of millions built the whole padded text first
                               "{mode:>1001}", "{mode:>122222222}", "{mode:^00000000000000000009}"}) {
        EXPECT_THROW(render(broken, results), KorvaneError) << broken;
    }
}

TEST(KakaoText, LongTextsAreCutInCharacters) {
    const std::vector<DeviceResult> results = {drive("/dev/sda", "warning", 45, 12)};
    const std::string hangul_200 = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "가";
        return text;
    }();
    EXPECT_EQ(render(hangul_200, results), hangul_200);
    const std::string long_text = render(hangul_200 + "{mode}" + std::string(44, 'x'), results);
    EXPECT_EQ(count_code_points(long_text), 200u);
    EXPECT_EQ(long_text, take_code_points(hangul_200, 197) + "...");

    // Blanks before the cut are dropped.
    const std::string spaced = render(std::string(195, 'a') + "     " + std::string(50, 'b'), results);
    EXPECT_EQ(spaced, std::string(195, 'a') + "...");

    DeviceResult long_issue = drive(std::string(300, 'n'), "critical", 90, 1);
    long_issue.issues = {{Severity::Critical, std::string(500, 'i')}};
    EXPECT_LE(count_code_points(render("{device_name} {issues}", {long_issue})), 200u);
}

TEST(KakaoText, SectionThatIsNotAnObjectReadsAsTheDefaults) {
    const Json config = {{"kakao", "text"}};
    EXPECT_EQ(render("{mode}", {}), "ALERT");
    EXPECT_EQ(build_kakao_text(read_settings(config).kakao, {}, build_overall_summary({}), "H", MessageKind::Test, kNow),
              "[TEST] H | - | - | 수명 - | 문제 0개");
}

} // namespace
} // namespace korvane

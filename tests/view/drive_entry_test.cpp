#include "view/drive_entry.h"

#include "engine/config/settings.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The dialog changes what the user changed and nothing else: limits written as text or as 75.0, members it does not
// show and values it cannot read all come back as they were.
TEST(DriveEntry, AnEditKeepsWhatTheFormDoesNotShowOrWasNotTouched) {
    const Json stored = Json::parse(R"({"label": "게임", "warn_temp_c": "65", "crit_temp_c": 75.0, "note": "mine",
                                        "min_life_left_percent": false, "ignore": "Media_Errors", "removable": true})");
    const DriveEntryForm shown = drive_entry_form(stored);
    EXPECT_EQ(shown.limits.at("warn_temp_c"), "65");
    EXPECT_EQ(shown.limits.at("crit_temp_c"), "75");
    EXPECT_EQ(shown.limits.at("min_life_left_percent"), "false") << "what the check refuses is shown as written";
    EXPECT_EQ(shown.ignore, std::vector<std::string>{"media_errors"});
    EXPECT_EQ(edit_drive_entry(stored, shown, shown), stored) << "untouched, byte for byte";
    EXPECT_FALSE(drive_entry_refusal(shown, shown)) << "a value left as shown is not judged again";

    struct Case {
        const char* what;
        std::function<void(DriveEntryForm&)> change;
        Json expected; // the members that differ from `stored`; null removes one
    };
    const std::vector<Case> cases = {
        {"renamed", [](DriveEntryForm& form) { form.label = " 백업 "; }, {{"label", "백업"}}},
        {"name cleared", [](DriveEntryForm& form) { form.label = ""; }, {{"label", nullptr}}},
        {"limit typed", [](DriveEntryForm& form) { form.limits["crit_temp_c"] = "80"; }, {{"crit_temp_c", 80}}},
        {"limit cleared", [](DriveEntryForm& form) { form.limits["warn_temp_c"] = ""; }, {{"warn_temp_c", nullptr}}},
        {"counter ticked",
         [](DriveEntryForm& form) { form.ignore.push_back("reallocated_sector_ct"); },
         {{"ignore", {"media_errors", "reallocated_sector_ct"}}}},
        {"unticked", [](DriveEntryForm& form) { form.removable = false; }, {{"removable", nullptr}}},
        {"muted",
         [](DriveEntryForm& form) { form.muted_until_worse = true; },
         {{"muted_until_worse", true}, {"muted_at", "2027-01-04T12:00:00"}}},
    };
    for (const Case& c : cases) {
        DriveEntryForm edited = shown;
        c.change(edited);
        Json expected = stored;
        for (const auto& [key, value] : c.expected.items())
            value.is_null() ? (void)expected.erase(key) : (void)(expected[key] = value);
        EXPECT_EQ(edit_drive_entry(stored, shown, edited, "2027-01-04T12:00:00"), expected) << c.what;
    }

    // A name is one line.
    DriveEntryForm forged = shown;
    forged.label = "evil\nBcc: x";
    ASSERT_TRUE(drive_entry_refusal(shown, forged));
    EXPECT_EQ(drive_entry_refusal(shown, forged)->key, "label");

    // A mute that ended shows unticked; ticking it again sets a new one, which the check starts afresh.
    const Json muted = {{"muted_until_worse", true}, {"muted_at", "2026-12-01T08:00:00"}};
    EXPECT_TRUE(drive_entry_form(muted).muted_until_worse);
    DriveEntryForm ended = drive_entry_form(muted, true);
    EXPECT_FALSE(ended.muted_until_worse);
    EXPECT_EQ(edit_drive_entry(muted, ended, ended), muted) << "left alone, it stays as it was";
    DriveEntryForm again = ended;
    again.muted_until_worse = true;
    EXPECT_EQ(edit_drive_entry(muted, ended, again, "2027-01-04T12:00:00"),
              (Json{{"muted_until_worse", true}, {"muted_at", "2027-01-04T12:00:00"}}));
}

// One rule for a drive's limits in the reader and the dialog: the general reader's kinds and ranges.
TEST(DriveEntry, ADrivesLimitsAreReadByTheGeneralRules) {
    struct Case {
        Json value;
        std::optional<std::int64_t> read;
        bool refused;
    };
    for (const auto& [key, value, read, refused] : std::vector<std::tuple<const char*, Json, std::optional<std::int64_t>, bool>>{
             {"crit_temp_c", 60, 60, false},
             {"crit_temp_c", "61", 61, false},
             {"crit_temp_c", 75.0, 75, false},
             {"crit_temp_c", nullptr, std::nullopt, false},
             {"crit_temp_c", " ", std::nullopt, false},
             {"crit_temp_c", false, std::nullopt, true},
             {"crit_temp_c", true, std::nullopt, true},
             {"crit_temp_c", "12.5", std::nullopt, true},
             {"crit_temp_c", 12.5, std::nullopt, true},
             {"crit_temp_c", 201, std::nullopt, true},
             {"crit_temp_c", -1, std::nullopt, true},
             {"min_life_left_percent", 100, 100, false},
             {"min_life_left_percent", 150, std::nullopt, true},
         }) {
        std::string refusal;
        EXPECT_EQ(read_drive_limit(key, value, refusal), read) << key << " " << value.dump();
        EXPECT_EQ(!refusal.empty(), refused) << key << " " << value.dump() << " " << refusal;
        // The check reads the section by the same rule, and says what it refused.
        const Settings settings = read_settings(Json{{"drives", {{"S1", {{key, value}}}}}});
        const DriveSettings& own = settings.drives.at("S1");
        EXPECT_EQ(std::string(key) == "crit_temp_c" ? own.crit_temp_c : own.min_life_left_percent, read) << value.dump();
        EXPECT_EQ(settings.warnings.size(), refused ? 1u : 0u) << value.dump();
        // And the dialog refuses what was typed so.
        if (value.is_string() || value.is_number_integer()) {
            DriveEntryForm typed;
            typed.limits[key] = value.is_string() ? value.get<std::string>() : value.dump();
            EXPECT_EQ(drive_entry_refusal({}, typed).has_value(), refused) << value.dump();
        }
    }
    // Counters named in any case, alone or in a list.
    for (const Json& ignore : {Json::array({"Media_Errors"}), Json("MEDIA_ERRORS ")})
        EXPECT_EQ(read_settings(Json{{"drives", {{"S1", {{"ignore", ignore}}}}}}).drives.at("S1").ignore,
                  std::vector<std::string>{"media_errors"})
            << ignore.dump();
    std::string refusal;
    read_drive_limit("min_life_left_percent", 150, refusal);
    EXPECT_EQ(refusal, "값 150%은(는) 0~100% 범위 밖이어서");
    // The general limit keeps its maximum too: a standing "기준 150%" finding is no setting.
    const Settings general = read_settings(Json{{"thresholds", {{"min_life_left_percent", 150}}}});
    EXPECT_EQ(general.thresholds.min_life_left_percent, 15);
    ASSERT_EQ(general.warnings.size(), 1u);
    EXPECT_EQ(general.warnings[0],
              "설정 thresholds.min_life_left_percent의 값 150%은(는) 0~100% 범위 밖이어서 기본값 15을(를) 씁니다");
}

} // namespace
} // namespace korvane

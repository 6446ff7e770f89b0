/*
 * Pins how one configuration travels between three shapes: the JSON tree in the file, the flat
 * text and flag values of the settings form, and the typed settings the check works from.
 * apply_config_to_form turns a tree into form values keyed by dotted path. Going back,
 * collect_config_from_form writes the whole form, optionally over a stored document, while
 * merge_form_changes writes only what differs from the values first shown. read_settings gives the
 * check's own reading, which several tests compare with what a save would produce. The tests share
 * no state, and those that touch files each use their own temporary directory.
 */
#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/config/config_document.h"
#include "engine/config/config_schema.h"
#include "engine/config/settings.h"
#include "engine/platform/json_file.h"
#include "engine/smartctl/smartctl.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// The saved file is compared as text, so member order, the two-space indentation, the unescaped
// Korean and the ending right after the last brace are all part of the expectation. Adding a
// member to the default tree or moving one means changing this text too.
TEST(DefaultConfig, IsWrittenAsTheWholeTreeInOrder) {
    TempDir dir;
    save_json_file(dir / "config.json", build_default_config());
    // An empty list prints as [] on one line, while a filled one is spread over lines, the element
    // indented by six spaces and the closing bracket by four. The preset address is pasted in
    // without JSON escaping, so it must hold no quote or backslash.
    const std::string to_addrs = preset_recipient().empty() ? "[]" : "[\n      \"" + preset_recipient() + "\"\n    ]";
    const std::string expected = R"({
  "smartctl_path": "",
  "only_ssd": true,
  "devices": [],
  "thresholds": {
    "warn_temp_c": 70,
    "crit_temp_c": 80,
    "min_life_left_percent": 15,
    "max_media_errors": 0,
    "require_smart_passed": true,
    "check_available_spare": true
  },
  "smtp": {
    "host": "smtp.naver.com",
    "port": 465,
    "use_ssl": true,
    "starttls": false,
    "username": "",
    "password": "",
    "from_addr": "",
    "to_addrs": )" + to_addrs + R"(,
    "cc_addrs": [],
    "timeout_seconds": 30
  },
  "dedupe": {
    "state_file": "korvane_state.json",
    "resend_after_minutes": 360,
    "notify_recovery": true,
    "ignore_reading_changes": false
  },
  "logging": {
    "log_file": "korvane.log",
    "level": "INFO"
  },
  "kakao": {
    "enabled": false,
    "rest_api_key": "",
    "client_secret": "",
    "redirect_uri": "http://127.0.0.1:38765/kakao/callback",
    "link_url": "",
    "button_title": "상세 보기",
    "scope": "talk_message",
    "access_token": "",
    "refresh_token": "",
    "access_token_expires_at": "",
    "refresh_token_expires_at": "",
    "last_authorized_at": "",
    "last_sent_at": "",
    "timeout_seconds": 30,
    "template": "[{mode}] {hostname} | {device} | {temperature} | 수명 {life} | 문제 {problem_count}개"
  },
  "desktop_notify": true
})";
    EXPECT_EQ(read_text(dir / "config.json"), expected);
}

// With no stored document passed, the result is built from the form alone. That is why
// console_enabled and extra vanish here, and why the custom state_file falls back to
// korvane_state.json: none of them has a form field to travel in.
TEST(ConfigForm, SavingFromTheFormKeepsOnlyWhatTheFormCarries) {
    Json document = build_default_config();
    document["logging"]["console_enabled"] = true;
    // Three shapes of device entry: a plain path, an object with a padded name and an object with
    // no name. The form shows one name per line, trimmed, and skips the nameless entry, which
    // gives "/dev/sda" and "X".
    document["devices"] = Json::parse(R"(["/dev/sda", {"name": " X ", "type": "nvme"}, {"type": "sat"}])");
    document["dedupe"]["state_file"] = "custom/state.json";
    document["extra"] = "dropped";
    document["smtp"]["username"] = "me@example.com";
    document["smtp"]["password"] = "  pass word  ";
    document["smtp"]["to_addrs"] = Json::parse(R"([" a@x.kr ", "", "b@y.kr"])");

    const FormValues form = apply_config_to_form(document);
    EXPECT_EQ(form["devices"], "/dev/sda\nX");
    EXPECT_EQ(form["smtp.to_addrs"], "a@x.kr, b@y.kr");
    EXPECT_EQ(form["kakao.access_token_expires_at"], "-");
    EXPECT_EQ(form["smtp.from_addr"], "");

    const Json written = collect_config_from_form(form);
    // The form's text carries only names, so the nvme type of X is lost and the entry comes back
    // as a plain string. Keeping it needs the stored document, as the next test shows.
    EXPECT_EQ(written["devices"], Json::parse(R"(["/dev/sda", "X"])"));
    EXPECT_FALSE(written["logging"].contains("console_enabled"));
    EXPECT_FALSE(written.contains("extra"));
    EXPECT_EQ(written["dedupe"]["state_file"], "korvane_state.json");
    EXPECT_EQ(written["smtp"]["from_addr"], "me@example.com") << "the user name stands in for an empty sender";
    EXPECT_EQ(written["smtp"]["password"], "  pass word  ") << "passwords are kept exactly";
    EXPECT_EQ(written["smtp"]["to_addrs"], Json::parse(R"(["a@x.kr", "b@y.kr"])"));
    // The dash is written literally, so a time that is not set can stand in a file either as an
    // empty string, as in a new file, or as "-" after a save from the form.
    for (const char* key : {"access_token_expires_at", "refresh_token_expires_at", "last_authorized_at", "last_sent_at"})
        EXPECT_EQ(written["kakao"][key], "-") << key;

    std::vector<std::string> order;
    for (const auto& item : written.items())
        order.push_back(item.key());
    // This order is not that of a new file: here kakao comes straight after smtp, while the
    // default tree puts it between logging and desktop_notify.
    EXPECT_EQ(order, (std::vector<std::string>{"smartctl_path", "only_ssd", "devices", "thresholds", "smtp", "kakao", "dedupe",
                                               "logging", "desktop_notify"}));
    std::vector<std::string> kakao_order;
    for (const auto& item : written["kakao"].items())
        kakao_order.push_back(item.key());
    EXPECT_EQ(kakao_order.front(), "enabled");
    EXPECT_EQ(kakao_order.back(), "template");

    // A second round trip changes nothing more.
    EXPECT_EQ(collect_config_from_form(apply_config_to_form(written)), written);
}

// A save writes the form over the document that was loaded: what the form does not show stays as it was and
// where it was, and members the form adds go where the default tree puts them.
TEST(ConfigForm, SavingOverTheLoadedDocumentKeepsWhatTheFormDoesNotShow) {
    // The stored tree mixes what a save over it must cope with: members the form does not know at
    // the top, inside sections and between known members, sections with most of their members
    // missing, device objects with extra details, and no kakao section at all.
    const Json stored = Json::parse(R"({
        "smartctl_timeout_seconds": 600,
        "smartctl_path": "/usr/sbin/smartctl",
        "devices": [{"name": "/dev/nvme0", "type": "nvme", "protocol": "NVMe"}, "/dev/sda", {"name": "/dev/sdb", "type": "sat"}],
        "thresholds": {"warn_temp_c": 60, "my_note": "kept"},
        "smtp": {"host": "mail.example.kr", "x_relay": {"via": "here"}, "port": 25},
        "dedupe": {"state_file": "st/korvane_state.json", "resend_after_minutes": 30},
        "logging": {"console_enabled": true, "log_file": "/var/log/korvane/korvane.log", "level": "DEBUG"},
        "user_member": [1, 2]})");
    FormValues form = apply_config_to_form(stored);
    // Lines are matched to stored devices by name, not by position. /dev/nvme0 gets its whole
    // object back, /dev/sdc is new and becomes a plain string, /dev/sda is found again although it
    // moved from second to third place, and /dev/sdb goes because its line is gone.
    form["devices"] = "/dev/nvme0\n/dev/sdc\n/dev/sda";
    form["thresholds.warn_temp_c"] = "58";
    const Json written = collect_config_from_form(form, stored);

    EXPECT_EQ(written["smartctl_timeout_seconds"], 600);
    EXPECT_EQ(written["devices"],
              Json::parse(R"([{"name": "/dev/nvme0", "type": "nvme", "protocol": "NVMe"}, "/dev/sdc", "/dev/sda"])"));
    EXPECT_EQ(written["thresholds"]["warn_temp_c"], 58);
    EXPECT_EQ(written["thresholds"]["my_note"], "kept");
    EXPECT_EQ(written["smtp"]["x_relay"], stored["smtp"]["x_relay"]);
    // Neither state_file nor log_file has a form field, so the stored values must win over the
    // defaults that a collect without a document would write.
    EXPECT_EQ(written["dedupe"]["state_file"], "st/korvane_state.json");
    EXPECT_EQ(written["logging"]["log_file"], "/var/log/korvane/korvane.log");
    EXPECT_EQ(written["logging"]["console_enabled"], true);
    EXPECT_EQ(written["user_member"], stored["user_member"]);

    // Lists the member names in the order the object holds them. It is a check on placement, which
    // looking members up by name cannot give.
    const auto keys = [](const Json& object) {
        std::vector<std::string> order;
        for (const auto& item : object.items())
            order.push_back(item.key());
        return order;
    };
    // Stored order first; only_ssd goes after smartctl_path, and the missing kakao section before dedupe, as
    // in the form's tree.
    EXPECT_EQ(keys(written),
              (std::vector<std::string>{"smartctl_timeout_seconds", "smartctl_path", "only_ssd", "devices", "thresholds", "smtp",
                                        "kakao", "dedupe", "logging", "desktop_notify", "user_member"}));
    // The missing limits are slotted in behind warn_temp_c, ahead of my_note, which followed it
    // directly in the stored section. A note of the user's own is therefore pushed back and not
    // left between two limits.
    EXPECT_EQ(keys(written["thresholds"]),
              (std::vector<std::string>{"warn_temp_c", "crit_temp_c", "min_life_left_percent", "max_media_errors",
                                        "require_smart_passed", "check_available_spare", "my_note"}));
    // x_relay stood between host and port in the stored section and keeps its place right behind
    // host, even though members the form adds go into the same section.
    EXPECT_EQ(keys(written["smtp"]).front(), "host");
    EXPECT_EQ(keys(written["smtp"])[1], "x_relay");
    EXPECT_EQ(keys(written["logging"]), (std::vector<std::string>{"console_enabled", "log_file", "level"}));
    // The file had no kakao section: the form's defaults are written, off and without any key or token.
    EXPECT_EQ(written["kakao"], Json::parse(R"({"enabled": false, "rest_api_key": "", "client_secret": "",
        "redirect_uri": "http://127.0.0.1:38765/kakao/callback", "link_url": "", "button_title": "상세 보기",
        "scope": "talk_message", "access_token": "", "refresh_token": "", "access_token_expires_at": "-",
        "refresh_token_expires_at": "-", "last_authorized_at": "-", "last_sent_at": "-", "timeout_seconds": 30,
        "template": "[{mode}] {hostname} | {device} | {temperature} | 수명 {life} | 문제 {problem_count}개"})"));

    // Saving again changes nothing; with no stored document the form's own tree is written.
    EXPECT_EQ(collect_config_from_form(apply_config_to_form(written), written).dump(), written.dump());
    // An empty object counts as having no document: both calls must give the same text. Comparing
    // dumps makes the member order count as well as the values.
    EXPECT_EQ(collect_config_from_form(form, Json::object()).dump(), collect_config_from_form(form).dump());
}

// Every field holds a value no other field holds, and the whole result is compared: a field wired to the
// wrong member, which a round trip cannot notice, shows here.
TEST(ConfigForm, EveryFieldMapsToItsOwnMemberBothWays) {
    // Starts from empty form values and not from a default tree, so each value compared below was
    // put there by hand or is a default of the code under test. Text fields are reached by path
    // with [], check boxes with flag().
    FormValues form;
    form["smartctl_path"] = "/opt/sc";
    form.flag("only_ssd") = false;
    form["devices"] = "/dev/sda\n/dev/nvme0";
    form["thresholds.warn_temp_c"] = "61";
    form["thresholds.crit_temp_c"] = "72";
    form["thresholds.min_life_left_percent"] = "13";
    form["thresholds.max_media_errors"] = "4";
    // A new file has no member for the forecast months. A value typed into the field makes it
    // appear, at the end of the thresholds section.
    form["thresholds.min_life_forecast_months"] = "7";
    form.flag("thresholds.require_smart_passed") = false;
    form.flag("thresholds.check_available_spare") = true;
    form["smtp.host"] = "mail.example.kr";
    form["smtp.port"] = "587";
    form.flag("smtp.use_ssl") = false;
    form.flag("smtp.starttls") = true;
    form["smtp.username"] = "user@example.kr";
    form["smtp.password"] = "pw";
    form["smtp.from_addr"] = "from@example.kr";
    form["smtp.to_addrs"] = "to@example.kr";
    form["smtp.cc_addrs"] = "cc@example.kr";
    form["smtp.timeout_seconds"] = "31";
    form.flag("kakao.enabled") = true;
    form["kakao.rest_api_key"] = "rest";
    form["kakao.client_secret"] = "secret";
    form["kakao.redirect_uri"] = "https://r.example.kr/cb";
    form["kakao.link_url"] = "https://l.example.kr";
    form["kakao.button_title"] = "보기";
    form["kakao.scope"] = "scope-x";
    form["kakao.access_token"] = "access";
    form["kakao.refresh_token"] = "refresh";
    // The four times differ by one second each, so two of them swapped by mistake would still make
    // the comparison fail.
    form["kakao.access_token_expires_at"] = "2026-01-01 00:00:01";
    form["kakao.refresh_token_expires_at"] = "2026-01-01 00:00:02";
    form["kakao.last_authorized_at"] = "2026-01-01 00:00:03";
    form["kakao.last_sent_at"] = "2026-01-01 00:00:04";
    form["kakao.timeout_seconds"] = "32";
    form["kakao.template"] = "{device}";
    form["dedupe.resend_after_minutes"] = "33";
    form.flag("dedupe.notify_recovery") = false;
    form.flag("dedupe.ignore_reading_changes") = true;
    form["logging.level"] = "DEBUG";
    form.flag("desktop_notify") = false;

    // Written out by hand and not produced by either function, so each direction is judged on its
    // own. state_file and log_file are the two members no form value above supplies; they come
    // from the defaults.
    const Json document = Json::parse(R"({
        "smartctl_path": "/opt/sc", "only_ssd": false, "devices": ["/dev/sda", "/dev/nvme0"],
        "thresholds": {"warn_temp_c": 61, "crit_temp_c": 72, "min_life_left_percent": 13, "max_media_errors": 4,
                       "require_smart_passed": false, "check_available_spare": true, "min_life_forecast_months": 7},
        "smtp": {"host": "mail.example.kr", "port": 587, "use_ssl": false, "starttls": true,
                 "username": "user@example.kr", "password": "pw", "from_addr": "from@example.kr",
                 "to_addrs": ["to@example.kr"], "cc_addrs": ["cc@example.kr"], "timeout_seconds": 31},
        "kakao": {"enabled": true, "rest_api_key": "rest", "client_secret": "secret",
                  "redirect_uri": "https://r.example.kr/cb", "link_url": "https://l.example.kr", "button_title": "보기",
                  "scope": "scope-x", "access_token": "access", "refresh_token": "refresh",
                  "access_token_expires_at": "2026-01-01 00:00:01", "refresh_token_expires_at": "2026-01-01 00:00:02",
                  "last_authorized_at": "2026-01-01 00:00:03", "last_sent_at": "2026-01-01 00:00:04",
                  "timeout_seconds": 32, "template": "{device}"},
        "dedupe": {"state_file": "korvane_state.json", "resend_after_minutes": 33, "notify_recovery": false,
                   "ignore_reading_changes": true},
        "logging": {"log_file": "korvane.log", "level": "DEBUG"}, "desktop_notify": false})");
    EXPECT_EQ(collect_config_from_form(form), document);
    EXPECT_EQ(apply_config_to_form(document), form);

    // The flags the other way round: a field that copies its neighbour's flag shows in one of the two.
    FormValues flipped = form;
    // Each of the nine flags is the opposite of its value in the first pass. A flag hard-wired to
    // on or off, or left at its default, can match in one pass but not in both.
    flipped.flag("only_ssd") = true;
    flipped.flag("thresholds.require_smart_passed") = true;
    flipped.flag("thresholds.check_available_spare") = false;
    flipped.flag("smtp.use_ssl") = true;
    flipped.flag("smtp.starttls") = false;
    flipped.flag("kakao.enabled") = false;
    flipped.flag("dedupe.notify_recovery") = true;
    flipped.flag("dedupe.ignore_reading_changes") = false;
    flipped.flag("desktop_notify") = true;
    Json flipped_document = document;
    flipped_document["only_ssd"] = true;
    flipped_document["thresholds"]["require_smart_passed"] = true;
    flipped_document["thresholds"]["check_available_spare"] = false;
    flipped_document["smtp"]["use_ssl"] = true;
    flipped_document["smtp"]["starttls"] = false;
    flipped_document["kakao"]["enabled"] = false;
    flipped_document["dedupe"]["notify_recovery"] = true;
    flipped_document["dedupe"]["ignore_reading_changes"] = false;
    flipped_document["desktop_notify"] = true;
    EXPECT_EQ(collect_config_from_form(flipped), flipped_document);
    EXPECT_EQ(apply_config_to_form(flipped_document), flipped);
}

TEST(ConfigForm, ShowsFallbacksForMissingAndWrongKindsOfMembers) {
    // Each member here is present but of an unexpected kind or empty: null for a flag, a string
    // for the device list, text for a number, a string and an array where sections belong, false
    // for a number, and an empty log level.
    const Json odd = Json::parse(R"({"smartctl_path": "", "only_ssd": null, "devices": "sda",
        "thresholds": {"warn_temp_c": 0, "crit_temp_c": "75°C", "require_smart_passed": null},
        "smtp": "smtp.example.com", "kakao": [], "dedupe": {"resend_after_minutes": false},
        "logging": {"level": ""}})");
    const FormValues form = apply_config_to_form(odd);
    EXPECT_EQ(form["smartctl_path"], "") << "a blank path is searched for at each run, never pinned";
    EXPECT_FALSE(form.flag("only_ssd")) << "a present null turns a check box off";
    EXPECT_EQ(form["devices"], "");
    EXPECT_EQ(form["thresholds.warn_temp_c"], "0") << "a stored 0 is shown as 0";
    EXPECT_EQ(form["thresholds.crit_temp_c"], "75°C");
    EXPECT_FALSE(form.flag("thresholds.require_smart_passed"));
    // This flag is missing, not null, so it shows its default, on. Its neighbour
    // require_smart_passed is stored as null and shows off: absent and null must not be treated
    // alike.
    EXPECT_TRUE(form.flag("thresholds.check_available_spare"));
    // A section stored as a string is handled as if it were absent, so every smtp field asked for
    // here shows its default or preset value. The same holds for kakao, stored as an array.
    EXPECT_EQ(form["smtp.host"], preset_smtp_host());
    EXPECT_EQ(form["smtp.port"], "465");
    EXPECT_TRUE(form.flag("smtp.use_ssl"));
    EXPECT_EQ(form["smtp.to_addrs"], preset_recipient());
    EXPECT_EQ(form["kakao.redirect_uri"], kDefaultRedirectUri);
    EXPECT_EQ(form["kakao.template"], kDefaultKakaoTemplate);
    // A false where the minutes belong shows the default. A temperature limit stored as false
    // shows a blank field instead, as StoredValuesSurviveASaveOfAnotherField expects, so the two
    // kinds of number need separate handling.
    EXPECT_EQ(form["dedupe.resend_after_minutes"], "360");
    EXPECT_EQ(form["logging.level"], "INFO");
    // A list shown in the form is joined with commas, but a single string keeps its own separator,
    // here the semicolon, so the user sees what was typed.
    EXPECT_EQ(apply_config_to_form(Json::parse(R"({"smtp": {"to_addrs": "one@x.kr; two@y.kr"}})"))["smtp.to_addrs"],
              "one@x.kr; two@y.kr")
        << "one string is shown unchanged";

    // A number with its unit is read as the check reads it; a text that is no whole number stops the save
    // and is named.
    EXPECT_EQ(collect_config_from_form(form)["thresholds"]["crit_temp_c"], 75);
    FormValues decimal = form;
    decimal["thresholds.crit_temp_c"] = "7.5°C";
    // The message itself is checked, not only that something is thrown: it must name the field by
    // its label on the page and quote the refused text. ADD_FAILURE reports a collect that goes
    // through without an error.
    try {
        collect_config_from_form(decimal);
        ADD_FAILURE() << "collected";
    } catch (const KorvaneError& error) {
        EXPECT_EQ(std::string(error.what()), "온도 임계: 정수로 바꿀 수 없는 값입니다: '7.5°C'");
    }
}

// The form and the check read one text the same way: a number the check would take for another, or refuse
// while the form writes it, would judge or alert otherwise than the settings page shows.
TEST(ConfigForm, WholeNumberFieldsReadAlikeByTheFormAndTheCheck) {
    // One text as typed into the port field or written into the file, and the number both sides
    // must make of it. An empty optional marks a text that neither side may accept.
    struct Case {
        std::string text;
        std::optional<std::int64_t> port;
    };
    // Blank text means the default 465. A space or comma may group thousands, so "1,440" is 1440,
    // but "1,44" and "5 5" are refused because three digits do not follow. A unit or note behind
    // the number is ignored, yet a fraction such as "12.5" is not cut down to 12. Twenty nines do
    // not fit into 64 bits and are refused, not wrapped or capped.
    const std::vector<Case> cases = {
        {"", 465},
        {"  ", 465},
        {" 587 ", 587},
        {"+25", 25},
        {"1 440", 1440},
        {"1,440", 1440},
        {"2525 (TLS)", 2525},
        {"25번", 25},
        {"abc", std::nullopt},
        {"12.5", std::nullopt},
        {"1,44", std::nullopt},
        {"+-5", std::nullopt},
        {"5 5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        FormValues form = apply_config_to_form(build_default_config());
        form["smtp.port"] = c.text;
        // The document holds the port and nothing else, so a warning can only come from this text.
        // That allows the strict counts below: none for a good text, exactly one for a bad one.
        const Settings read = read_settings(Json{{"smtp", {{"port", c.text}}}});
        if (c.port) {
            EXPECT_EQ(collect_config_from_form(form)["smtp"]["port"], *c.port) << c.text;
            EXPECT_EQ(read.smtp.port, *c.port) << c.text;
            EXPECT_TRUE(read.warnings.empty()) << c.text;
        } else {
            // Both sides refuse the same text but react differently. The form stops the save,
            // since the user is there to correct it, while the check carries on with 465 and
            // leaves a warning naming the member, the value and the default used.
            try {
                collect_config_from_form(form);
                ADD_FAILURE() << c.text;
            } catch (const KorvaneError& error) {
                EXPECT_EQ(std::string(error.what()), "SMTP 포트: 정수로 바꿀 수 없는 값입니다: '" + c.text + "'");
            }
            EXPECT_EQ(read.smtp.port, 465) << c.text;
            ASSERT_EQ(read.warnings.size(), 1u) << c.text;
            EXPECT_EQ(read.warnings[0],
                      "설정 smtp.port의 값 " + Json(c.text).dump() + "은(는) 정수가 아니어서 기본값 465을(를) 씁니다");
        }
    }
}

// What the file holds stays as it is unless its own field is edited: a save after editing another field
// writes each stored value back unchanged, and the form shows it as it is.
// A flag typed by hand as a word: the words for off turn it off, in the check and in the form alike, and the
// run says how it read the field.
TEST(ConfigForm, FlagsWrittenAsWordsReadAlikeByTheFormAndTheCheck) {
    // Words are taken regardless of case and surrounding spaces, as " OFF " and "No" show. The
    // string "0" turns the flag off like the number 0; treating every non-empty string as on would
    // break that.
    const std::pair<Json, bool> cases[] = {
        {"false", false}, {"No", false}, {" OFF ", false}, {"0", false}, {"true", true},
        {"yes", true},    {true, true},  {false, false},   {0, false},   {1, true},
    };
    for (const auto& [value, on] : cases) {
        // The same value is put into two sections, so the rule is shown to hold for flags in
        // general and not for one member with special treatment.
        const Json document = {{"kakao", {{"enabled", value}}}, {"webhook", {{"enabled", value}}}};
        const Settings settings = read_settings(document);
        EXPECT_EQ(settings.kakao.enabled, on) << value;
        EXPECT_EQ(settings.webhook.enabled, on) << value;
        EXPECT_EQ(apply_config_to_form(document).flag("kakao.enabled"), on) << value;
        // Only warnings naming kakao.enabled are counted, since the web hook's flag in the same
        // document may add its own. A flag written as text is reported once; a real boolean or a
        // number is accepted without a word.
        const auto named = std::count_if(settings.warnings.begin(), settings.warnings.end(), [](const std::string& warning) {
            return warning.find("kakao.enabled") != std::string::npos;
        });
        EXPECT_EQ(named, value.is_string() ? 1 : 0) << value;
    }
}

// The merge compares the edited form with the one first shown and touches only the fields that
// differ. A stored false that the form can only show as a blank therefore stays false, where
// rewriting every field would turn it into something else.
TEST(ConfigForm, StoredValuesSurviveASaveOfAnotherField) {
    struct Case {
        const char* stored; ///< a document holding the member
        std::string field;  ///< what the form shows for it
        std::string member; ///< its path
    };
    // Several of these are shown differently from how they are stored: 45.0 appears as "45", and
    // an object in place of addresses appears as nothing. The comparison of dumps below requires
    // the stored spelling to survive, so 45.0 must not become 45.
    const std::vector<Case> cases = {
        {R"({"thresholds": {"min_life_left_percent": 0}})", "0", "thresholds.min_life_left_percent"},
        {R"({"thresholds": {"warn_temp_c": 0}})", "0", "thresholds.warn_temp_c"},
        {R"({"thresholds": {"warn_temp_c": false}})", "", "thresholds.warn_temp_c"},
        {R"({"thresholds": {"crit_temp_c": null}})", "", "thresholds.crit_temp_c"},
        {R"({"thresholds": {}})", "", "thresholds.max_media_errors"},
        {R"({"smartctl_path": ""})", "", "smartctl_path"},
        {R"({"devices": "/dev/sda"})", "", "devices"},
        {R"({"dedupe": {"resend_after_minutes": "1 440"}})", "1 440", "dedupe.resend_after_minutes"},
        {R"({"smtp": {"timeout_seconds": 45.0}})", "45", "smtp.timeout_seconds"},
        {R"({"smtp": {"to_addrs": {"who": "me"}}})", "", "smtp.to_addrs"},
        {R"({"smtp": "smtp.example.com"})", "", "smtp.password"},
    };
    for (const auto& c : cases) {
        const Json stored = Json::parse(c.stored);
        const FormValues shown = apply_config_to_form(stored);
        EXPECT_EQ(shown[c.member], c.field) << c.stored;
        FormValues edited = shown;
        // None of the case documents has a logging section, so this one edit must add a section
        // holding the level alone. log_file must not be filled in with its default along the way.
        edited["logging.level"] = "DEBUG";
        Json expected = stored;
        expected["logging"] = {{"level", "DEBUG"}};
        EXPECT_EQ(merge_form_changes(edited, shown, stored).dump(), expected.dump()) << c.stored;
        EXPECT_EQ(merge_form_changes(shown, shown, stored), stored) << "no change, nothing to write: " << c.stored;
    }
    // Names the members whose stored kind has no form text, in the order of the schema and not of
    // the document: port comes before to_addrs although the file has them the other way round. A
    // section of the wrong kind is named once as a whole, and a limit stored as false is not
    // listed.
    EXPECT_EQ(
        members_the_form_cannot_show(Json::parse(R"({"devices": "/dev/sda", "smtp": {"to_addrs": {"who": "me"}, "port": [1]},
        "kakao": 3, "thresholds": {"warn_temp_c": false}})")),
        (std::vector<std::string>{"devices", "smtp.port", "smtp.to_addrs", "kakao"}));
}

// A save is the file as it is now with the user's changes: what was edited by hand since the window read it
// stays, a member the file lacks goes where the default tree puts it, and a blanked limit is not judged.
TEST(ConfigForm, ChangesAreMergedIntoTheFileAsItIsNow) {
    const Json loaded =
        Json::parse(R"({"smartctl_path": "/usr/sbin/smartctl", "thresholds": {"warn_temp_c": 70, "crit_temp_c": 80},
        "smtp": {"host": "mail.example.kr", "to_addrs": ["a@x.kr"]}})");
    // These values are the baseline that decides what the user changed. The disk has moved on to
    // 65 for warn_temp_c while the form still says 70, but 70 equals the baseline, so it is no
    // edit and 65 survives.
    const FormValues shown = apply_config_to_form(loaded);
    Json on_disk = loaded;
    on_disk["smtp"]["to_addrs"].push_back("b@x.kr");
    on_disk["thresholds"]["warn_temp_c"] = 65;
    on_disk["mine"] = {{"kept", true}};

    FormValues form = shown;
    form["smtp.port"] = "587";
    // A field with only spaces counts as blank. For this limit the save writes null and does not
    // drop the member, since a missing member would be read as its default.
    form["thresholds.crit_temp_c"] = " ";
    form["thresholds.min_life_left_percent"] = "10";
    // Compared as text to pin the places too: port lands between host and to_addrs,
    // min_life_left_percent behind crit_temp_c, and the user's own section stays last.
    const Json saved = merge_form_changes(form, shown, on_disk);
    EXPECT_EQ(saved.dump(), Json::parse(R"({"smartctl_path": "/usr/sbin/smartctl",
        "thresholds": {"warn_temp_c": 65, "crit_temp_c": null, "min_life_left_percent": 10},
        "smtp": {"host": "mail.example.kr", "port": 587, "to_addrs": ["a@x.kr", "b@x.kr"]}, "mine": {"kept": true}})")
                                .dump());

    // A blanked forecast field turns that check off: the stored months go, whatever else the file holds.
    Json forecast = on_disk;
    forecast["thresholds"]["min_life_forecast_months"] = 6;
    const FormValues forecast_shown = apply_config_to_form(forecast);
    EXPECT_EQ(forecast_shown["thresholds.min_life_forecast_months"], "6");
    FormValues cleared = forecast_shown;
    // Blanking this field removes the member, unlike crit_temp_c above, which becomes null. The
    // result must be the very text of the file before the months were added.
    cleared["thresholds.min_life_forecast_months"] = "";
    EXPECT_EQ(merge_form_changes(cleared, forecast_shown, forecast).dump(), on_disk.dump());

    // The self-test period lives in a section of its own, written when set and gone again when blanked.
    FormValues testing = shown;
    testing["self_test.short_every_days"] = "7";
    const Json with_tests = merge_form_changes(testing, shown, on_disk);
    EXPECT_EQ(with_tests["self_test"], Json::parse(R"({"short_every_days": 7})"));
    EXPECT_EQ(read_settings(with_tests).self_test_short_every_days, 7);
    FormValues untested = apply_config_to_form(with_tests);
    // The baseline is taken anew from with_tests, as it would be for a window opened after that
    // save. With its only member blanked the whole section must go, leaving no empty self_test
    // object behind.
    untested["self_test.short_every_days"] = " ";
    EXPECT_EQ(merge_form_changes(untested, apply_config_to_form(with_tests), with_tests).dump(), on_disk.dump());
    // A period of 0 written by hand means no self-test at all, so the setting reads as not set and
    // not as a test due every zero days.
    EXPECT_FALSE(read_settings(Json::parse(R"({"self_test": {"short_every_days": 0}})")).self_test_short_every_days);

    // The monitoring interval is kept at the end of the file, and only when it is not the default.
    FormValues slower = shown;
    slower["monitor_interval_minutes"] = "15";
    const Json with_interval = merge_form_changes(slower, shown, on_disk);
    // on_disk ends with the user's own member "mine", which the schema does not know. The interval
    // has to slot in just before it, hence the second member from the end.
    EXPECT_EQ(std::prev(with_interval.end(), 2).key(), "monitor_interval_minutes")
        << "after every member of the schema, before the user's own";
    EXPECT_EQ(with_interval["monitor_interval_minutes"], 15);
    EXPECT_EQ(apply_config_to_form(with_interval)["monitor_interval_minutes"], "15");
    FormValues back = apply_config_to_form(with_interval);
    // Going back to 5, the default, takes the member out again, so the file returns to its earlier
    // text. The form still shows "5" for a file without the member.
    back["monitor_interval_minutes"] = "5";
    EXPECT_EQ(merge_form_changes(back, apply_config_to_form(with_interval), with_interval).dump(), on_disk.dump());
    EXPECT_EQ(apply_config_to_form(on_disk)["monitor_interval_minutes"], "5");

    // Only an edited field is checked: a bad number left alone in the file does not stop the save.
    Json odd = on_disk;
    odd["smtp"]["port"] = "x";
    FormValues odd_form = apply_config_to_form(odd);
    // The baseline has to be copied before the edits that follow, or no difference would be found.
    // The bad port "x" is in both copies and passes; once it is changed to "y" it counts as an
    // edit, is checked, and the save throws.
    const FormValues odd_shown = odd_form;
    odd_form["thresholds.warn_temp_c"] = "60";
    EXPECT_EQ(merge_form_changes(odd_form, odd_shown, odd)["smtp"]["port"], "x");
    odd_form["smtp.port"] = "y";
    EXPECT_THROW(merge_form_changes(odd_form, odd_shown, odd), KorvaneError);
}

// Each member is declared once: a new file, the form showing it and writing it back, and the check all
// agree on every member of the schema, its default and its range.
TEST(ConfigSchema, TheNewFileTheFormAndTheCheckAgreeOnEveryMember) {
    const Json fresh = build_default_config();
    const Json written = collect_config_from_form(apply_config_to_form(fresh), fresh);
    for (const ConfigField& field : config_schema()) {
        // Members without a section sit at the top of the tree. A section the tree lacks is looked
        // up as an empty one, so its members simply count as absent on both sides.
        const Json& section = field.section().empty() ? fresh : section_or_empty(fresh, field.section());
        const Json& back = field.section().empty() ? written : section_or_empty(written, field.section());
        EXPECT_EQ(section.contains(field.key()), back.contains(field.key())) << field.path;
        if (field.kind != FieldKind::Stamp) { // a time not set yet is written back as the "-" the form shows
            EXPECT_EQ(json_at(section, {field.key()}), json_at(back, {field.key()})) << field.path;
        }
        // Holds in both directions: a member is missing from a new file exactly when its field
        // carries one of these two marks. A field added to the schema without a mark must
        // therefore also turn up in the default tree.
        EXPECT_EQ(field.has(kNotInNewFile) || field.has(kSectionWhenFilled), !section.contains(field.key())) << field.path;
    }
    // The saved tree has "-" where the fresh one has empty times, yet both must read as the same
    // settings: the placeholder may not be taken for a real time.
    EXPECT_EQ(read_settings(written), read_settings(fresh));
    EXPECT_EQ(merge_form_changes(apply_config_to_form(fresh), apply_config_to_form(fresh), fresh), fresh);

    // A number typed into the form is saved as the check would use it: out of range, refused or capped alike.
    for (const ConfigField& field : config_schema()) {
        if (!field.on_form() || (field.kind != FieldKind::Number && field.kind != FieldKind::Limit))
            continue;
        // Tries a negative number, zero, both ends of the range and one past the upper end. A
        // field with no bounds of its own uses 1 and 1000 instead, so it is tried with 1000 and
        // 1001 as well.
        for (const std::int64_t typed :
             {std::int64_t{-5}, std::int64_t{0}, field.min.value_or(1), field.max.value_or(1000), field.max.value_or(1000) + 1}) {
            FormValues form = apply_config_to_form(fresh);
            form[field.path] = std::to_string(typed);
            // The same number is put straight into the tree, as a user editing the file would.
            // Indexing creates a section the new file does not have, so fields of such sections
            // are covered too.
            Json by_hand = fresh;
            (field.section().empty() ? by_hand : by_hand[std::string(field.section())])[std::string(field.key())] = typed;
            Settings saved = read_settings(collect_config_from_form(form, fresh));
            Settings read = read_settings(by_hand);
            // A save must already hold a value within the range, so reading it back gives no
            // warning. The hand-edited file may well give one, which is why both lists are emptied
            // before the settings are compared as a whole.
            EXPECT_TRUE(saved.warnings.empty()) << field.path << " " << typed << ": " << join(saved.warnings, "; ");
            saved.warnings.clear();
            read.warnings.clear();
            EXPECT_EQ(saved, read) << field.path << " " << typed;
            if (field.path == "kakao.timeout_seconds") { // the Kakao page's own requests
                EXPECT_EQ(field.number_from_text(std::to_string(typed)), read.kakao.timeout_seconds) << typed;
            }
        }
    }

    // A member of no schema survives a save, wherever it is.
    Json stored = fresh;
    stored["x_mine"] = {{"kept", true}};
    stored["smtp"]["x_relay"] = "here";
    FormValues form = apply_config_to_form(stored);
    form["smtp.port"] = "587";
    // Both ways of saving are held to the same promise, at the top level and inside a known
    // section, while another field of that section is being edited.
    for (const Json& saved :
         {collect_config_from_form(form, stored), merge_form_changes(form, apply_config_to_form(stored), stored)}) {
        EXPECT_EQ(saved["x_mine"], stored["x_mine"]);
        EXPECT_EQ(saved["smtp"]["x_relay"], "here");
        EXPECT_EQ(saved["smtp"]["port"], 587);
    }
}

// A web hook section is written once the user fills it in, and only then.
TEST(ConfigSchema, TheWebHookSectionIsWrittenOnceFilledIn) {
    const Json fresh = build_default_config();
    FormValues form = apply_config_to_form(fresh);
    EXPECT_FALSE(collect_config_from_form(form).contains("webhook"));
    EXPECT_FALSE(collect_config_from_form(form, fresh).contains("webhook"));
    // The spaces around the address are there to be trimmed. Filling in this one field is enough
    // for the section to be written, though the hook itself stays off.
    form["webhook.url"] = " https://ntfy.example/disk-alerts ";
    const Json filled = collect_config_from_form(form, fresh);
    EXPECT_EQ(filled["webhook"], Json::parse(R"({"enabled": false, "url": "https://ntfy.example/disk-alerts", "format": "json",
        "timeout_seconds": 30})"));
    // The two ways of saving differ here: a collect writes the whole section with its defaults, a
    // merge writes only the member that was edited.
    EXPECT_EQ(merge_form_changes(form, apply_config_to_form(fresh), fresh)["webhook"],
              Json::parse(R"({"url": "https://ntfy.example/disk-alerts"})"));

    // Cleared again, a section the file holds is kept as the form shows it.
    FormValues cleared = apply_config_to_form(filled);
    // Unlike the self-test section, this one does not disappear when its field is emptied: the
    // address is kept as an empty string and the section stays.
    cleared["webhook.url"] = "";
    EXPECT_EQ(collect_config_from_form(cleared, filled)["webhook"]["url"], "");
    EXPECT_EQ(merge_form_changes(cleared, apply_config_to_form(filled), filled)["webhook"]["url"], "");
}

// The scheduled check may read the configuration through a link, and a file made read-only is meant to
// stay as it is.
TEST(ConfigFile, ALinkStaysAndAReadOnlyFileIsNotReplaced) {
    TempDir dir;
    const auto real = dir.path() / "real" / "config.json";
    std::filesystem::create_directories(real.parent_path());
    write_text(real, "{}");
    const auto link = dir.path() / "config.json";
    // The target is relative, so it is resolved from the directory that holds the link. Saving
    // must write the file behind the link; a new file moved over the link's own path would replace
    // the link and leave the real file stale.
    std::filesystem::create_symlink(std::filesystem::path("real") / "config.json", link);
    save_config_file(link, Json{{"smtp", {{"password", "pw"}}}});
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(load_json_file(real), Json::parse(R"({"smtp": {"password": "pw"}})"));
    EXPECT_EQ(static_cast<int>(std::filesystem::status(real).permissions()), 0600) << "it holds a password";

    // On POSIX systems, replacing a file needs write permission on its directory, not on the file,
    // so mode 0444 alone would not stop a save that swaps in a new file. The refusal has to be
    // made explicitly, and its message names the real file and not the link.
    std::filesystem::permissions(real, std::filesystem::perms(0444));
    try {
        save_config_file(link, Json::object());
        ADD_FAILURE() << "saved";
    } catch (const KorvaneError& error) {
        EXPECT_EQ(std::string(error.what()), "설정 파일이 읽기 전용이어서 저장하지 않았습니다: " + real.string() +
                                                 "\n파일의 읽기 전용 속성을 해제한 뒤 다시 저장해 주세요.");
    }
    // A refused save must leave no trace: the earlier content is still there, and the mode was not
    // loosened on the way.
    EXPECT_EQ(load_json_file(real), Json::parse(R"({"smtp": {"password": "pw"}})"));
    EXPECT_EQ(static_cast<int>(std::filesystem::status(real).permissions()), 0444);
}

TEST(Addresses, SplitJoinAndRead) {
    EXPECT_EQ(split_addresses("a@x.kr; b@y.kr,\nc@z.kr"), (std::vector<std::string>{"a@x.kr", "b@y.kr", "c@z.kr"}));
    EXPECT_EQ(split_addresses("a@x.kr b@y.kr"), std::vector<std::string>{"a@x.kr b@y.kr"});
    EXPECT_EQ(split_addresses(" ,;\r\n "), std::vector<std::string>{});
    // Null and empty entries are skipped and the rest trimmed, so no stray comma appears in the
    // joined text. A value that is a plain string passes through as it is.
    EXPECT_EQ(join_addresses(Json::parse(R"([" a ", null, "", "b"])")), "a, b");
    EXPECT_EQ(join_addresses(Json("x; y")), "x; y");
    EXPECT_EQ(read_address_list(Json("one@x.kr")), std::vector<std::string>{"one@x.kr"});
    EXPECT_EQ(read_address_list(Json::parse(R"(["a", "b"])")), (std::vector<std::string>{"a", "b"}));
    // A number is neither an address nor a list of them and reads as no recipients, without an
    // error.
    EXPECT_EQ(read_address_list(Json(5)), std::vector<std::string>{});
    // Plain paths and objects with a name each give a trimmed line. An empty name and the number 7
    // are passed over, so neither leaves a blank line, and a value that is no list at all gives
    // empty text.
    EXPECT_EQ(devices_to_text(Json::parse(R"(["/dev/sda", {"name": " /dev/sdb "}, {"name": ""}, 7])")), "/dev/sda\n/dev/sdb");
    EXPECT_EQ(devices_to_text(Json::object()), "");
}

} // namespace
} // namespace korvane

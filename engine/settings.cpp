/*
 * Turns the configuration document into a Settings value, section by section. A number that cannot
 * be used does not stop the reading: a default stands in or the value is left unset, in many cases
 * with a text added to the one list of warnings that is handed through the section readers.
 * Problems that concern the mail or Kakao section as a whole go into that section's `refusal`
 * instead. The small readers at the top build on each other, from a member's text and number up to
 * a checked time-out.
 */
#include "engine/settings.h"

#include "engine/config_document.h"
#include "engine/readers.h"
#include "engine/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvane {
namespace {

// A member as text, or "" when it is missing, null, empty, 0 or false.
std::string text_member(const Json& section, std::string_view key) {
    const Json& value = json_at(section, {key});
    return is_set(value) ? display_text(value) : std::string();
}

std::string stripped_member(const Json& section, std::string_view key) { return trim(text_member(section, key)); }

// Drops addresses made up of blanks only; the others stay in order and are not trimmed.
std::vector<std::string> non_blank(const std::vector<std::string>& addresses) {
    std::vector<std::string> kept;
    for (const auto& address : addresses)
        if (!trim(address).empty())
            kept.push_back(address);
    return kept;
}

// The refusal of the first field holding a control character; empty when none does.
std::string first_refusal(const std::vector<std::pair<std::string_view, std::string>>& fields) {
    // The order of the list decides which field is named when several are at fault.
    for (const auto& [value, field] : fields)
        if (std::string refusal = control_character_refusal(value, field); !refusal.empty())
            return refusal;
    return {};
}

// A whole number of the configuration: a JSON whole number, or a text holding one and nothing else. Absent,
// null, a blank text and a truth value are "not set" (nothing). Anything else is refused with a warning naming
// the field and `fallback`, which it then stands for.
std::optional<std::int64_t> read_number(const Json& section, std::string_view key, std::string_view field,
                                        std::optional<std::int64_t> fallback, std::vector<std::string>& warnings) {
    const Json& value = json_at(section, {key});
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::boolean:
        return std::nullopt;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return to_int(value);
    case Json::value_t::number_float:
        // 30.0 is taken as 30, while 30.5 goes on to the warning.
        if (const double raw = value.get<double>(); std::isfinite(raw) && raw == std::trunc(raw))
            return to_int(value);
        break;
    case Json::value_t::string:
        // Tested before parsing, so that a field left blank counts as not set and brings no
        // warning.
        if (trim(value.get_ref<const std::string&>()).empty())
            return std::nullopt;
        if (const auto number = parse_whole_number(value.get_ref<const std::string&>()))
            return number;
        break;
    default:
        break;
    }
    // The replace handler matters: with the default one, dumping a text with broken UTF-8 would
    // throw.
    warnings.push_back(fmt::format("설정 {}의 값 {}은(는) 정수가 아니어서 {}", field,
                                   value.dump(-1, ' ', false, Json::error_handler_t::replace),
                                   fallback ? fmt::format("기본값 {}을(를) 씁니다", *fallback) : std::string("쓰지 않습니다")));
    // A refused value gives the fallback, whereas one that is not set has returned nothing above;
    // callers that need a default in both cases add it themselves.
    return fallback;
}

// A time-out in seconds: 0 or not set is `fallback`; outside 1 to kMaxTimeoutSeconds it is brought inside, with a warning.
std::int64_t read_timeout(const Json& section, std::string_view key, std::string_view field, std::int64_t fallback,
                          std::vector<std::string>& warnings) {
    // The value_or folds "not set" into 0, so both take the fallback without a warning.
    const std::int64_t seconds = read_number(section, key, field, fallback, warnings).value_or(0);
    if (seconds == 0)
        return fallback;
    if (seconds < 0 || seconds > kMaxTimeoutSeconds) {
        // The two sides differ: with a fallback of 30, -5 becomes 30, but a value that is too
        // large becomes kMaxTimeoutSeconds.
        const std::int64_t used = seconds < 0 ? fallback : kMaxTimeoutSeconds;
        warnings.push_back(fmt::format("설정 {}의 값 {}초는 1~{}초 범위 밖이어서 {}초를 씁니다", field, seconds, kMaxTimeoutSeconds, used));
        return used;
    }
    return seconds;
}

Thresholds read_thresholds(const Json& thresholds, std::vector<std::string>& warnings) {
    Thresholds read;
    // The numbers here stand in only for a refused value: "abc" gives 70 with a warning, while a
    // missing member leaves the threshold empty.
    read.warn_temp_c = read_number(thresholds, "warn_temp_c", "thresholds.warn_temp_c", 70, warnings);
    read.crit_temp_c = read_number(thresholds, "crit_temp_c", "thresholds.crit_temp_c", 80, warnings);
    read.min_life_left_percent = read_number(thresholds, "min_life_left_percent", "thresholds.min_life_left_percent", 15, warnings);
    read.max_media_errors = read_number(thresholds, "max_media_errors", "thresholds.max_media_errors", 0, warnings);
    // No fallback here, so a refused value is reported as not used. Zero or a negative number
    // leaves the member as it was.
    if (const auto months = read_number(thresholds, "min_life_forecast_months", "thresholds.min_life_forecast_months",
                                        std::nullopt, warnings);
        months && *months > 0)
        read.min_life_forecast_months = months;
    read.require_smart_passed = read_flag(thresholds, "require_smart_passed", true);
    read.check_available_spare = read_flag(thresholds, "check_available_spare", true);
    return read;
}

SmtpSettings read_smtp(const Json& smtp, std::vector<std::string>& warnings) {
    SmtpSettings read;
    read.host = stripped_member(smtp, "host");
    // Refused, not set and 0 all end as 465; the test below is needed for a 0 written in the
    // configuration.
    read.port = read_number(smtp, "port", "smtp.port", 465, warnings).value_or(0);
    if (read.port == 0)
        read.port = 465;
    read.username = stripped_member(smtp, "username");
    // Not trimmed, unlike the fields around it, because blanks at either end may belong to a
    // password.
    read.password = text_member(smtp, "password");
    read.from_addr = stripped_member(smtp, "from_addr");
    // Kept apart from `to`, which may be empty although something was given, as with a list
    // holding one blank address.
    read.to_addrs_given = is_set(json_at(smtp, {"to_addrs"}));
    read.to = non_blank(read_address_list(json_at(smtp, {"to_addrs"})));
    read.cc = non_blank(read_address_list(json_at(smtp, {"cc_addrs"})));
    read.use_ssl = read_flag(smtp, "use_ssl", true);
    read.starttls = read_flag(smtp, "starttls", false);
    read.timeout_seconds = read_timeout(smtp, "timeout_seconds", "smtp.timeout_seconds", 30, warnings);

    // The host must be a bare name; a path, a user part or a blank in it is refused. The other
    // fields are then not checked, since only one refusal is kept.
    if (read.host.find_first_of("/@?#\\ \t\r\n") != std::string::npos) {
        read.refusal = "SMTP 서버 이름이 올바르지 않습니다: " + read.host;
    } else {
        // The pairs only view the strings inside `read`, so those must not change until
        // first_refusal has returned.
        std::vector<std::pair<std::string_view, std::string>> fields{{read.host, "SMTP 서버(smtp.host)"},
                                                                     {read.username, "SMTP 사용자(smtp.username)"},
                                                                     {read.from_addr, "보내는 주소(smtp.from_addr)"}};
        for (const auto& address : read.to)
            fields.emplace_back(address, "받는 주소(smtp.to_addrs)");
        for (const auto& address : read.cc)
            fields.emplace_back(address, "참조 주소(smtp.cc_addrs)");
        read.refusal = first_refusal(fields);
    }
    return read;
}

// Fills the section even when it is disabled or incomplete; KakaoSettings::configured judges that
// afterwards.
KakaoSettings read_kakao(const Json& kakao, std::vector<std::string>& warnings) {
    KakaoSettings read;
    read.enabled = read_flag(kakao, "enabled", false);
    read.rest_api_key = stripped_member(kakao, "rest_api_key");
    read.client_secret = stripped_member(kakao, "client_secret");
    read.redirect_uri = stripped_member(kakao, "redirect_uri");
    read.link_url = stripped_member(kakao, "link_url");
    read.button_title = stripped_member(kakao, "button_title");
    if (read.button_title.empty())
        read.button_title = kDefaultButtonTitle;
    read.scope = stripped_member(kakao, "scope");
    // Only a non-empty text replaces the default template, and it is kept as written, with its
    // blanks and line breaks; a number or an object gives the default.
    const Json& message_template = json_at(kakao, {"template"});
    read.message_template = message_template.is_string() && !message_template.get_ref<const std::string&>().empty()
                                ? message_template.get<std::string>()
                                : std::string(kDefaultKakaoTemplate);
    read.access_token = stripped_member(kakao, "access_token");
    read.refresh_token = stripped_member(kakao, "refresh_token");
    // The times stay text here; nothing checks their form.
    read.access_token_expires_at = text_member(kakao, "access_token_expires_at");
    read.refresh_token_expires_at = text_member(kakao, "refresh_token_expires_at");
    read.last_authorized_at = text_member(kakao, "last_authorized_at");
    read.last_sent_at = text_member(kakao, "last_sent_at");
    read.timeout_seconds = read_timeout(kakao, "timeout_seconds", "kakao.timeout_seconds", 30, warnings);
    // The refusal names the field by its configuration key, not by its value, so no token or key
    // is passed along as the field name.
    read.refusal = first_refusal({{read.access_token, "kakao.access_token"},
                                  {read.refresh_token, "kakao.refresh_token"},
                                  {read.rest_api_key, "kakao.rest_api_key"},
                                  {read.client_secret, "kakao.client_secret"}});
    return read;
}

// A listed drive: a name, or an object with a name whose type and protocol come along.
std::vector<ScanDevice> read_devices(const Json& listed) {
    std::vector<ScanDevice> devices;
    // An entry that is neither a text nor an object with a usable name is passed over without a
    // warning.
    for (const Json& entry : listed) {
        if (entry.is_string()) {
            // The text "/dev/sda" becomes {"name": "/dev/sda"}, the same shape the object form
            // gets below.
            devices.push_back(Json{{"name", entry}});
        } else if (entry.is_object() && is_set(json_at(entry, {"name"}))) {
            ScanDevice device{{"name", display_text(entry["name"])}};
            // Only these two keys are copied, with their JSON values unchanged; others in the
            // entry are dropped.
            for (const char* key : {"type", "protocol"})
                if (entry.contains(key))
                    device[key] = entry[key];
            devices.push_back(std::move(device));
        }
    }
    return devices;
}

} // namespace

// Not set and negative both give 0: 15 stays 15, -5 becomes 0.
std::int64_t Thresholds::life_floor_percent() const { return std::max<std::int64_t>(0, min_life_left_percent.value_or(0)); }

// Copy recipients do not count, and `refusal` is not looked at, so settings can be configured and
// refused at once.
bool SmtpSettings::configured() const { return !host.empty() && !from_addr.empty() && !to.empty(); }

// One of the two tokens is enough, so a refresh token alone counts as configured.
bool KakaoSettings::configured() const {
    return enabled && !rest_api_key.empty() && !redirect_uri.empty() && !link_url.empty() &&
           (!access_token.empty() || !refresh_token.empty());
}

// Members are filled in a fixed order, and the warnings come out in that order, beginning with the
// one about the smartctl path.
Settings read_settings(const Json& document) {
    Settings settings;
    SmartctlLocation smartctl = find_smartctl(stripped_member(document, "smartctl_path"));
    settings.smartctl_path = std::move(smartctl.path);
    if (!smartctl.warning.empty())
        settings.warnings.push_back(std::move(smartctl.warning));
    // A whole number outside 1 to 3600 leaves the member's own default in place, as does one that
    // is missing or refused.
    if (const auto seconds = read_number(document, "smartctl_timeout_seconds", "smartctl_timeout_seconds", std::nullopt,
                                         settings.warnings);
        seconds && *seconds >= 1 && *seconds <= 3600)
        settings.smartctl_timeout = std::chrono::seconds(*seconds);
    settings.only_ssd = read_flag(document, "only_ssd", true);
    // With no list, an empty one or something other than an array, `settings.devices` stays
    // untouched.
    if (const Json& listed = json_at(document, {"devices"}); listed.is_array() && !listed.empty())
        settings.devices = read_devices(listed);
    settings.thresholds = read_thresholds(section_or_empty(document, "thresholds"), settings.warnings);
    settings.smtp = read_smtp(section_or_empty(document, "smtp"), settings.warnings);
    settings.kakao = read_kakao(section_or_empty(document, "kakao"), settings.warnings);

    const Json& dedupe = section_or_empty(document, "dedupe");
    if (const Json& file = json_at(dedupe, {"state_file"}); is_set(file))
        settings.dedupe.state_file = display_text(file);
    // The member still holds its default here and serves as the fallback, so this must come before
    // the assignment below.
    const auto minutes = read_number(dedupe, "resend_after_minutes", "dedupe.resend_after_minutes",
                                     settings.dedupe.resend_after_minutes, settings.warnings);
    // A negative number warns and keeps the default, 0 or not set keeps it silently, and a
    // positive number replaces it.
    if (minutes && *minutes < 0)
        settings.warnings.push_back(fmt::format("설정 dedupe.resend_after_minutes의 값 {}분은 음수여서 기본값 {}분을 씁니다",
                                                *minutes, settings.dedupe.resend_after_minutes));
    else if (minutes && *minutes != 0)
        settings.dedupe.resend_after_minutes = *minutes;
    settings.dedupe.notify_recovery = read_flag(dedupe, "notify_recovery", true);
    settings.dedupe.ignore_reading_changes = read_flag(dedupe, "ignore_reading_changes", false);

    const Json& logging = section_or_empty(document, "logging");
    if (const Json& file = json_at(logging, {"log_file"}); is_set(file))
        settings.logging.log_file = display_text(file);
    settings.logging.level = parse_log_level(json_at(logging, {"level"}));
    settings.logging.console_enabled = read_flag(logging, "console_enabled", false);

    settings.desktop_notify = read_flag(document, "desktop_notify", true);
    return settings;
}

} // namespace korvane

#include "engine/config_document.h"

#include "engine/error.h"
#include "engine/json_file.h"
#include "engine/readers.h"
#include "engine/smartctl.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <variant>

namespace korvane {
namespace {

// What a text field shows: the member as text, or `fallback` when it is missing, null, empty, 0 or false.
std::string shown(const Json& section, std::string_view key, std::string_view fallback) {
    const Json& value = json_at(section, {key});
    return is_set(value) ? display_text(value) : std::string(fallback);
}

bool shown_flag(const Json& section, std::string_view key, bool fallback) { return read_flag(section, key, fallback); }

// A whole number field (see parse_whole_number); `when_empty` for a blank text. The error names the form field
// (`label`) and the text.
std::int64_t whole_number(const std::string& text, std::int64_t when_empty, std::string_view label) {
    if (trim(text).empty())
        return when_empty;
    if (const auto value = parse_whole_number(text))
        return *value;
    throw KorvaneError(fmt::format("{}: 정수로 바꿀 수 없는 값입니다: '{}'", label, text));
}

// The parts between any of `separators`, stripped, empty ones dropped.
std::vector<std::string> split_stripped(std::string_view text, std::string_view separators) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (std::string part = trim(text.substr(start, end - start)); !part.empty())
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Adds a member the object does not hold yet, without the look along its members a plain insert makes (a
// file of many members would cost their square).
void append_member(Json& object, const std::string& key, Json value) {
    object.get_ref<Json::object_t&>().Json::object_t::Container::emplace_back(key, std::move(value));
}

// `fresh` (the form's document or one of its sections) laid over `stored`: stored members keep their
// order, a member both hold becomes `merge_member(key, stored value, form's value)`, and members only the
// form holds follow the member they follow in `fresh` (or lead, when nothing does).
Json merge_into_stored(const Json& stored, const Json& fresh,
                       const std::function<Json(const std::string&, const Json&, const Json&)>& merge_member) {
    Json merged = Json::object();
    // The members only the form holds that come right after `after` in its tree (from its start for none).
    const auto add_fresh_run = [&](const std::string* after) {
        auto it = fresh.begin();
        if (after)
            it = std::next(fresh.find(*after));
        for (; it != fresh.end() && !stored.contains(it.key()); ++it)
            append_member(merged, it.key(), it.value());
    };
    add_fresh_run(nullptr);
    for (const auto& [key, value] : stored.items()) {
        if (!fresh.contains(key)) {
            append_member(merged, key, value);
            continue;
        }
        append_member(merged, key, merge_member(key, value, fresh[key]));
        add_fresh_run(&key);
    }
    return merged;
}

// The form's device lines; a line naming a stored device object keeps that object (its type and protocol).
Json merge_devices(const Json& stored, const Json& fresh) {
    if (!stored.is_array())
        return fresh;
    Json merged = Json::array();
    for (const Json& line : fresh) {
        const auto match = std::find_if(stored.begin(), stored.end(), [&](const Json& entry) {
            return entry.is_object() && entry.contains("name") && entry["name"].is_string() &&
                   trim(entry["name"].get<std::string>()) == line.get<std::string>();
        });
        merged.push_back(match != stored.end() ? *match : line);
    }
    return merged;
}

constexpr const char* kKakaoSecrets[] = {"rest_api_key", "client_secret", "access_token", "refresh_token"};

std::string or_default(const std::string& text, std::string_view fallback) {
    std::string stripped = trim(text);
    return stripped.empty() ? std::string(fallback) : stripped;
}

// Where each field of the form lives in the document.
struct FieldMember {
    std::variant<std::string FormValues::*, bool FormValues::*> field;
    std::string_view section; ///< empty for a member at the top
    std::string_view key;
};

const FieldMember kFieldMembers[] = {
    {&FormValues::smartctl_path, "", "smartctl_path"},
    {&FormValues::only_ssd, "", "only_ssd"},
    {&FormValues::devices_text, "", "devices"},
    {&FormValues::warn_temp, "thresholds", "warn_temp_c"},
    {&FormValues::crit_temp, "thresholds", "crit_temp_c"},
    {&FormValues::min_life, "thresholds", "min_life_left_percent"},
    {&FormValues::max_media, "thresholds", "max_media_errors"},
    {&FormValues::require_smart, "thresholds", "require_smart_passed"},
    {&FormValues::check_spare, "thresholds", "check_available_spare"},
    {&FormValues::min_forecast_months, "thresholds", "min_life_forecast_months"},
    {&FormValues::smtp_host, "smtp", "host"},
    {&FormValues::smtp_port, "smtp", "port"},
    {&FormValues::smtp_use_ssl, "smtp", "use_ssl"},
    {&FormValues::smtp_starttls, "smtp", "starttls"},
    {&FormValues::smtp_username, "smtp", "username"},
    {&FormValues::smtp_password, "smtp", "password"},
    {&FormValues::smtp_from, "smtp", "from_addr"},
    {&FormValues::smtp_to, "smtp", "to_addrs"},
    {&FormValues::smtp_cc, "smtp", "cc_addrs"},
    {&FormValues::smtp_timeout, "smtp", "timeout_seconds"},
    {&FormValues::kakao_enabled, "kakao", "enabled"},
    {&FormValues::kakao_rest_api_key, "kakao", "rest_api_key"},
    {&FormValues::kakao_client_secret, "kakao", "client_secret"},
    {&FormValues::kakao_redirect_uri, "kakao", "redirect_uri"},
    {&FormValues::kakao_link_url, "kakao", "link_url"},
    {&FormValues::kakao_button_title, "kakao", "button_title"},
    {&FormValues::kakao_scope, "kakao", "scope"},
    {&FormValues::kakao_access_token, "kakao", "access_token"},
    {&FormValues::kakao_refresh_token, "kakao", "refresh_token"},
    {&FormValues::kakao_access_expires, "kakao", "access_token_expires_at"},
    {&FormValues::kakao_refresh_expires, "kakao", "refresh_token_expires_at"},
    {&FormValues::kakao_last_authorized, "kakao", "last_authorized_at"},
    {&FormValues::kakao_last_sent, "kakao", "last_sent_at"},
    {&FormValues::kakao_timeout, "kakao", "timeout_seconds"},
    {&FormValues::kakao_template, "kakao", "template"},
    {&FormValues::resend_after, "dedupe", "resend_after_minutes"},
    {&FormValues::notify_recovery, "dedupe", "notify_recovery"},
    {&FormValues::ignore_reading_changes, "dedupe", "ignore_reading_changes"},
    {&FormValues::log_level, "logging", "level"},
    {&FormValues::desktop_notify, "", "desktop_notify"},
};

// Limits: blank, or written as anything but a number, they are not judged.
constexpr std::string_view kLimitKeys[] = {"warn_temp_c", "crit_temp_c", "min_life_left_percent", "max_media_errors",
                                           "min_life_forecast_months"};
constexpr std::string_view kNumberKeys[] = {"port", "timeout_seconds", "resend_after_minutes"};
constexpr std::string_view kAddressKeys[] = {"to_addrs", "cc_addrs"};

bool is_one_of(std::string_view key, std::span<const std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool field_differs(const FieldMember& member, const FormValues& a, const FormValues& b) {
    return std::visit([&](auto field) { return a.*field != b.*field; }, member.field);
}

// A number as the form shows it: whole numbers in decimal (a float that is one too), texts as they are;
// `fallback` for anything else.
std::string shown_number(const Json& section, std::string_view key, std::string_view fallback) {
    const Json& value = json_at(section, {key});
    if (value.is_number_integer() || value.is_number_unsigned() ||
        (value.is_number_float() && std::isfinite(value.get<double>()) && value.get<double>() == std::trunc(value.get<double>())))
        return std::to_string(*to_int(value));
    if (value.is_number_float())
        return display_text(value);
    if (value.is_string())
        return value.get<std::string>();
    return std::string(fallback);
}

} // namespace

FileLock lock_config_file(const std::filesystem::path& path) {
    auto lock_path = path;
    lock_path += ".lock";
    constexpr auto wait = std::chrono::seconds(10);
    auto lock = FileLock::acquire(lock_path, wait);
    if (!lock)
        throw KorvaneError(fmt::format("다른 프로그램이 설정 파일을 {}초 동안 쓰고 있어 저장하지 못했습니다: {}", wait.count(),
                                       utf8_text(path)));
    return std::move(*lock);
}

void save_config_file(const std::filesystem::path& path, const Json& document) {
    // The scheduled check may read the file through the link; replacing the link would leave it behind.
    const auto target = std::filesystem::is_symlink(std::filesystem::symlink_status(path)) ? std::filesystem::weakly_canonical(path)
                                                                                            : path;
    std::error_code ec;
    const auto status = std::filesystem::status(target, ec);
    using std::filesystem::perms;
    if (std::filesystem::is_regular_file(status) &&
        (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none)
        throw KorvaneError(fmt::format("설정 파일이 읽기 전용이어서 저장하지 않았습니다: {}\n"
                                       "파일의 읽기 전용 속성을 해제한 뒤 다시 저장해 주세요.",
                                       utf8_text(target)));
    const Json& smtp = section_or_empty(document, "smtp");
    const Json& kakao = section_or_empty(document, "kakao");
    // Mail passwords and Kakao keys and tokens are for the owner's eyes only.
    const bool holds_secret = is_set(json_at(smtp, {"password"})) ||
                              std::any_of(std::begin(kKakaoSecrets), std::end(kKakaoSecrets),
                                          [&](const char* key) { return is_set(json_at(kakao, {key})); });
    save_json_file(target, document, holds_secret);
}

std::string preset_smtp_host() { return KORVANE_PRESET_SMTP_HOST; }

std::string preset_recipient() { return KORVANE_PRESET_RECIPIENT; }

Json build_default_config() {
    Json to_addrs = Json::array();
    if (!preset_recipient().empty())
        to_addrs.push_back(preset_recipient());
    Json config;
    config["smartctl_path"] = ""; // searched for at every run
    config["only_ssd"] = true;
    config["devices"] = Json::array();
    config["thresholds"] = {{"warn_temp_c", 70},         {"crit_temp_c", 80},
                            {"min_life_left_percent", 15}, {"max_media_errors", 0},
                            {"require_smart_passed", true}, {"check_available_spare", true}};
    config["smtp"] = {{"host", preset_smtp_host()}, {"port", 465},         {"use_ssl", true},
                      {"starttls", false},          {"username", ""},      {"password", ""},
                      {"from_addr", ""},            {"to_addrs", to_addrs}, {"cc_addrs", Json::array()},
                      {"timeout_seconds", 30}};
    config["dedupe"] = {{"state_file", "korvane_state.json"}, {"resend_after_minutes", 360}, {"notify_recovery", true},
                        {"ignore_reading_changes", false}};
    config["logging"] = {{"log_file", "korvane.log"}, {"level", "INFO"}};
    config["kakao"] = {{"enabled", false},
                       {"rest_api_key", ""},
                       {"client_secret", ""},
                       {"redirect_uri", kDefaultRedirectUri},
                       {"link_url", ""},
                       {"button_title", kDefaultButtonTitle},
                       {"scope", kDefaultKakaoScope},
                       {"access_token", ""},
                       {"refresh_token", ""},
                       {"access_token_expires_at", ""},
                       {"refresh_token_expires_at", ""},
                       {"last_authorized_at", ""},
                       {"last_sent_at", ""},
                       {"timeout_seconds", 30},
                       {"template", kDefaultKakaoTemplate}};
    // The window's own channel; a scheduled check has no desktop and ignores it.
    config["desktop_notify"] = true;
    return config;
}

std::vector<std::string> read_address_list(const Json& value) {
    if (value.is_string())
        return {value.get<std::string>()};
    std::vector<std::string> addresses;
    if (value.is_array())
        for (const Json& entry : value)
            addresses.push_back(display_text(entry));
    return addresses;
}

std::vector<std::string> split_addresses(std::string_view text) { return split_stripped(text, ",;\r\n"); }

std::string join_addresses(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    std::string joined;
    if (value.is_array()) {
        for (const Json& entry : value) {
            const std::string address = entry.is_null() ? std::string() : trim(display_text(entry));
            if (!address.empty())
                joined += (joined.empty() ? "" : ", ") + address;
        }
    }
    return joined;
}

std::string devices_to_text(const Json& value) {
    if (!value.is_array())
        return {};
    std::vector<std::string> lines;
    for (const Json& entry : value) {
        if (entry.is_string()) {
            lines.push_back(entry.get<std::string>());
        } else if (entry.is_object()) {
            const Json& name = json_at(entry, {"name"});
            if (is_set(name))
                lines.push_back(trim(display_text(name)));
        }
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

FormValues apply_config_to_form(const Json& document) {
    const Json& thresholds = section_or_empty(document, "thresholds");
    const Json& smtp = section_or_empty(document, "smtp");
    const Json& kakao = section_or_empty(document, "kakao");
    const Json& dedupe = section_or_empty(document, "dedupe");
    const Json& logging = section_or_empty(document, "logging");
    const auto addresses = [&](std::string_view key, const std::string& fallback) {
        const Json& value = json_at(smtp, {key});
        return is_set(value) ? join_addresses(value) : fallback;
    };

    FormValues form;
    // Blank means "search at each run"; showing the path found would pin it at the next save.
    form.smartctl_path = shown(document, "smartctl_path", "");
    form.only_ssd = shown_flag(document, "only_ssd", true);
    form.devices_text = devices_to_text(json_at(document, {"devices"}));
    form.warn_temp = shown_number(thresholds, "warn_temp_c", "");
    form.crit_temp = shown_number(thresholds, "crit_temp_c", "");
    form.min_life = shown_number(thresholds, "min_life_left_percent", "");
    form.max_media = shown_number(thresholds, "max_media_errors", "");
    form.require_smart = shown_flag(thresholds, "require_smart_passed", true);
    form.min_forecast_months = shown_number(thresholds, "min_life_forecast_months", "");
    form.check_spare = shown_flag(thresholds, "check_available_spare", true);
    form.smtp_host = shown(smtp, "host", preset_smtp_host());
    form.smtp_port = shown_number(smtp, "port", "465");
    form.smtp_use_ssl = shown_flag(smtp, "use_ssl", true);
    form.smtp_starttls = shown_flag(smtp, "starttls", false);
    form.smtp_username = shown(smtp, "username", "");
    form.smtp_password = shown(smtp, "password", "");
    form.smtp_from = shown(smtp, "from_addr", "");
    form.smtp_to = addresses("to_addrs", preset_recipient());
    form.smtp_cc = addresses("cc_addrs", "");
    form.smtp_timeout = shown_number(smtp, "timeout_seconds", "30");
    form.kakao_enabled = shown_flag(kakao, "enabled", false);
    form.kakao_rest_api_key = shown(kakao, "rest_api_key", "");
    form.kakao_client_secret = shown(kakao, "client_secret", "");
    form.kakao_redirect_uri = shown(kakao, "redirect_uri", kDefaultRedirectUri);
    form.kakao_link_url = shown(kakao, "link_url", "");
    form.kakao_button_title = shown(kakao, "button_title", kDefaultButtonTitle);
    form.kakao_scope = shown(kakao, "scope", kDefaultKakaoScope);
    form.kakao_access_token = shown(kakao, "access_token", "");
    form.kakao_refresh_token = shown(kakao, "refresh_token", "");
    form.kakao_access_expires = shown(kakao, "access_token_expires_at", "-");
    form.kakao_refresh_expires = shown(kakao, "refresh_token_expires_at", "-");
    form.kakao_last_authorized = shown(kakao, "last_authorized_at", "-");
    form.kakao_last_sent = shown(kakao, "last_sent_at", "-");
    form.kakao_timeout = shown_number(kakao, "timeout_seconds", "30");
    form.kakao_template = shown(kakao, "template", kDefaultKakaoTemplate);
    form.resend_after = shown_number(dedupe, "resend_after_minutes", "360");
    form.notify_recovery = shown_flag(dedupe, "notify_recovery", true);
    form.ignore_reading_changes = shown_flag(dedupe, "ignore_reading_changes", false);
    form.log_level = shown(logging, "level", "INFO");
    form.desktop_notify = shown_flag(document, "desktop_notify", true);
    return form;
}

Json collect_config_from_form(const FormValues& form, const Json& stored) {
    Json devices = Json::array();
    for (const std::string& line : split_stripped(form.devices_text, "\r\n"))
        devices.push_back(line);

    std::string from_addr = trim(form.smtp_from);
    if (from_addr.empty())
        from_addr = trim(form.smtp_username);

    Json config;
    config["smartctl_path"] = trim(form.smartctl_path);
    config["only_ssd"] = form.only_ssd;
    config["devices"] = std::move(devices);
    // A blank limit is not judged.
    const auto limit = [](const std::string& text, std::string_view label) {
        return trim(text).empty() ? Json() : Json(whole_number(text, 0, label));
    };
    config["thresholds"] = {{"warn_temp_c", limit(form.warn_temp, "온도 경고")},
                            {"crit_temp_c", limit(form.crit_temp, "온도 임계")},
                            {"min_life_left_percent", limit(form.min_life, "최소 수명 잔여")},
                            {"max_media_errors", limit(form.max_media, "허용 Media Errors")},
                            {"require_smart_passed", form.require_smart},
                            {"check_available_spare", form.check_spare}};
    const bool forecast_check = !trim(form.min_forecast_months).empty();
    if (forecast_check)
        config["thresholds"]["min_life_forecast_months"] =
            whole_number(form.min_forecast_months, 0, "예상 수명 경고 (개월)");
    config["smtp"] = {{"host", trim(form.smtp_host)},
                      {"port", whole_number(form.smtp_port, 465, "SMTP 포트")},
                      {"use_ssl", form.smtp_use_ssl},
                      {"starttls", form.smtp_starttls},
                      {"username", trim(form.smtp_username)},
                      {"password", form.smtp_password},
                      {"from_addr", from_addr},
                      {"to_addrs", split_addresses(form.smtp_to)},
                      {"cc_addrs", split_addresses(form.smtp_cc)},
                      {"timeout_seconds", whole_number(form.smtp_timeout, 30, "SMTP 타임아웃")}};
    config["kakao"] = {{"enabled", form.kakao_enabled},
                       {"rest_api_key", trim(form.kakao_rest_api_key)},
                       {"client_secret", trim(form.kakao_client_secret)},
                       {"redirect_uri", or_default(form.kakao_redirect_uri, kDefaultRedirectUri)},
                       {"link_url", trim(form.kakao_link_url)},
                       {"button_title", or_default(form.kakao_button_title, kDefaultButtonTitle)},
                       {"scope", or_default(form.kakao_scope, kDefaultKakaoScope)},
                       {"access_token", trim(form.kakao_access_token)},
                       {"refresh_token", trim(form.kakao_refresh_token)},
                       {"access_token_expires_at", trim(form.kakao_access_expires)},
                       {"refresh_token_expires_at", trim(form.kakao_refresh_expires)},
                       {"last_authorized_at", trim(form.kakao_last_authorized)},
                       {"last_sent_at", trim(form.kakao_last_sent)},
                       {"timeout_seconds", whole_number(form.kakao_timeout, 30, "카카오 타임아웃")},
                       {"template", or_default(form.kakao_template, kDefaultKakaoTemplate)}};
    config["dedupe"] = {{"state_file", "korvane_state.json"},
                        {"resend_after_minutes", whole_number(form.resend_after, 360, "중복 재발송 간격")},
                        {"notify_recovery", form.notify_recovery},
                        {"ignore_reading_changes", form.ignore_reading_changes}};
    config["logging"] = {{"log_file", "korvane.log"}, {"level", or_default(form.log_level, "INFO")}};
    config["desktop_notify"] = form.desktop_notify;
    if (!stored.is_object())
        return config;

    Json merged = merge_into_stored(stored, config, [](const std::string& section, const Json& old, const Json& fresh) {
        if (section == "devices")
            return merge_devices(old, fresh);
        if (!old.is_object() || !fresh.is_object())
            return fresh;
        return merge_into_stored(old, fresh, [&](const std::string& member, const Json& old_value, const Json& value) {
            // The form shows no file paths: a stored one stays.
            const bool path = (section == "dedupe" && member == "state_file") || (section == "logging" && member == "log_file");
            return path ? old_value : value;
        });
    });
    // A blanked field turns the check off: the stored value goes too.
    if (!forecast_check && merged.contains("thresholds") && merged["thresholds"].is_object())
        merged["thresholds"].erase("min_life_forecast_months");
    return merged;
}

std::vector<std::string> members_the_form_cannot_show(const Json& document) {
    std::vector<std::string> names;
    if (const Json& devices = json_at(document, {"devices"}); !devices.is_null() && !devices.is_array())
        names.push_back("devices");
    for (const char* section : {"thresholds", "smtp", "kakao", "dedupe", "logging"}) {
        const Json& value = json_at(document, {section});
        if (!value.is_null() && !value.is_object()) {
            names.push_back(section);
            continue;
        }
        for (const auto& member : kFieldMembers) {
            if (member.section != section || !value.contains(member.key))
                continue;
            const Json& stored = value[std::string(member.key)];
            const bool number = is_one_of(member.key, kLimitKeys) || is_one_of(member.key, kNumberKeys);
            const bool odd = is_one_of(member.key, kAddressKeys) ? !(stored.is_array() || stored.is_string() || stored.is_null())
                             : number ? !(stored.is_number() || stored.is_string() || stored.is_null() || stored.is_boolean())
                                      : stored.is_structured();
            if (odd)
                names.push_back(std::string(section) + "." + std::string(member.key));
        }
    }
    return names;
}

Json merge_form_changes(const FormValues& form, const FormValues& shown, const Json& on_disk) {
    // Only the changed fields are converted, so a value the user left alone never stops a save.
    FormValues probe;
    std::vector<const FieldMember*> changed;
    for (const auto& member : kFieldMembers) {
        if (field_differs(member, form, shown)) {
            std::visit([&](auto field) { probe.*field = form.*field; }, member.field);
            changed.push_back(&member);
        }
    }
    if (changed.empty())
        return on_disk;
    probe.smtp_username = form.smtp_username; // a blank sender is the user name
    const Json fresh = collect_config_from_form(probe);
    const auto is_changed = [&](std::string_view section, std::string_view key) {
        return std::any_of(changed.begin(), changed.end(),
                           [&](const FieldMember* member) { return member->section == section && member->key == key; });
    };

    // The form's tree cut to the members that change or that the file holds, which places the new ones.
    const auto cut = [&](const Json& tree, std::string_view section, const Json& stored) {
        Json kept = Json::object();
        for (const auto& [key, value] : tree.items()) {
            const bool is_section = section.empty() && value.is_object();
            if (is_section || is_changed(section, key) || (stored.is_object() && stored.contains(key)))
                append_member(kept, key, value);
        }
        return kept;
    };
    Json wanted = cut(fresh, "", on_disk);
    for (auto& [key, value] : wanted.items())
        if (value.is_object())
            value = cut(value, key, json_at(on_disk, {key}));
    for (auto it = wanted.begin(); it != wanted.end();)
        it = it->is_object() && it->empty() && !on_disk.contains(it.key()) ? wanted.erase(it) : std::next(it);

    Json merged = merge_into_stored(on_disk, wanted, [&](const std::string& key, const Json& stored, const Json& value) {
        if (!value.is_object())
            return !is_changed("", key) ? stored : key == "devices" ? merge_devices(stored, value) : value;
        if (!stored.is_object() && value.empty())
            return stored; // of another kind, and nothing in it was edited
        const Json& base = stored.is_object() ? stored : Json::object();
        return merge_into_stored(base, value, [&](const std::string& member, const Json& old, const Json& fresh_value) {
            return is_changed(key, member) ? fresh_value : old;
        });
    });
    // A blanked forecast field turns the check off: the stored value goes too.
    if (is_changed("thresholds", "min_life_forecast_months") && trim(form.min_forecast_months).empty() &&
        merged.contains("thresholds") && merged["thresholds"].is_object())
        merged["thresholds"].erase("min_life_forecast_months");
    return merged;
}

} // namespace korvane

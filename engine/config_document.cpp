#include "engine/config_document.h"

#include "engine/error.h"
#include "engine/readers.h"
#include "engine/smartctl.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <functional>

namespace korvane {
namespace {

// What a text field shows: the member as text, or `fallback` when it is missing, null, empty, 0 or false.
std::string shown(const Json& section, std::string_view key, std::string_view fallback) {
    const Json& value = safe_get(section, {key});
    return is_truthy(value) ? python_str(value) : std::string(fallback);
}

bool shown_flag(const Json& section, std::string_view key, bool fallback) { return read_flag(section, key, fallback); }

// An optionally signed decimal whole number with blanks around it; `when_empty` for a blank text. The error
// names the form field (`label`) and the text.
std::int64_t whole_number(const std::string& text, std::int64_t when_empty, std::string_view label) {
    const std::string stripped = trim(text);
    if (stripped.empty())
        return when_empty;
    const bool plus = stripped.front() == '+';
    const std::string_view number = std::string_view(stripped).substr(plus ? 1 : 0);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || (plus && number.front() == '-') || error != std::errc() ||
        end != number.data() + number.size())
        throw KorvaneError(fmt::format("{}: 정수로 바꿀 수 없는 값입니다: '{}'", label, text));
    return value;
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
            merged[it.key()] = it.value();
    };
    add_fresh_run(nullptr);
    for (const auto& [key, value] : stored.items()) {
        if (!fresh.contains(key)) {
            merged[key] = value;
            continue;
        }
        merged[key] = merge_member(key, value, fresh[key]);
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

std::string or_default(const std::string& text, std::string_view fallback) {
    std::string stripped = trim(text);
    return stripped.empty() ? std::string(fallback) : stripped;
}

} // namespace

std::string preset_smtp_host() { return KORVANE_PRESET_SMTP_HOST; }

std::string preset_recipient() { return KORVANE_PRESET_RECIPIENT; }

Json build_default_config() {
    Json to_addrs = Json::array();
    if (!preset_recipient().empty())
        to_addrs.push_back(preset_recipient());
    Json config;
    config["smartctl_path"] = guess_smartctl_path();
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
            addresses.push_back(python_str(entry));
    return addresses;
}

std::vector<std::string> split_addresses(std::string_view text) { return split_stripped(text, ",;\r\n"); }

std::string join_addresses(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    std::string joined;
    if (value.is_array()) {
        for (const Json& entry : value) {
            const std::string address = entry.is_null() ? std::string() : trim(python_str(entry));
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
            const Json& name = safe_get(entry, {"name"});
            if (is_truthy(name))
                lines.push_back(trim(python_str(name)));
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
        const Json& value = safe_get(smtp, {key});
        return is_truthy(value) ? join_addresses(value) : fallback;
    };

    FormValues form;
    form.smartctl_path_var = shown(document, "smartctl_path", "");
    if (form.smartctl_path_var.empty())
        form.smartctl_path_var = guess_smartctl_path();
    form.only_ssd_var = shown_flag(document, "only_ssd", true);
    form.devices_text = devices_to_text(safe_get(document, {"devices"}));
    form.warn_temp_var = shown(thresholds, "warn_temp_c", "70");
    form.crit_temp_var = shown(thresholds, "crit_temp_c", "80");
    form.min_life_var = shown(thresholds, "min_life_left_percent", "15");
    form.max_media_var = shown(thresholds, "max_media_errors", "0");
    form.require_smart_var = shown_flag(thresholds, "require_smart_passed", true);
    form.min_forecast_months_var = shown(thresholds, "min_life_forecast_months", "");
    form.check_spare_var = shown_flag(thresholds, "check_available_spare", true);
    form.smtp_host_var = shown(smtp, "host", preset_smtp_host());
    form.smtp_port_var = shown(smtp, "port", "465");
    form.smtp_use_ssl_var = shown_flag(smtp, "use_ssl", true);
    form.smtp_starttls_var = shown_flag(smtp, "starttls", false);
    form.smtp_username_var = shown(smtp, "username", "");
    form.smtp_password_var = shown(smtp, "password", "");
    form.smtp_from_var = shown(smtp, "from_addr", "");
    form.smtp_to_var = addresses("to_addrs", preset_recipient());
    form.smtp_cc_var = addresses("cc_addrs", "");
    form.smtp_timeout_var = shown(smtp, "timeout_seconds", "30");
    form.kakao_enabled_var = shown_flag(kakao, "enabled", false);
    form.kakao_rest_api_key_var = shown(kakao, "rest_api_key", "");
    form.kakao_client_secret_var = shown(kakao, "client_secret", "");
    form.kakao_redirect_uri_var = shown(kakao, "redirect_uri", kDefaultRedirectUri);
    form.kakao_link_url_var = shown(kakao, "link_url", "");
    form.kakao_button_title_var = shown(kakao, "button_title", kDefaultButtonTitle);
    form.kakao_scope_var = shown(kakao, "scope", kDefaultKakaoScope);
    form.kakao_access_token_var = shown(kakao, "access_token", "");
    form.kakao_refresh_token_var = shown(kakao, "refresh_token", "");
    form.kakao_access_expires_var = shown(kakao, "access_token_expires_at", "-");
    form.kakao_refresh_expires_var = shown(kakao, "refresh_token_expires_at", "-");
    form.kakao_last_authorized_var = shown(kakao, "last_authorized_at", "-");
    form.kakao_last_sent_var = shown(kakao, "last_sent_at", "-");
    form.kakao_timeout_var = shown(kakao, "timeout_seconds", "30");
    form.kakao_template_var = shown(kakao, "template", kDefaultKakaoTemplate);
    form.resend_after_var = shown(dedupe, "resend_after_minutes", "360");
    form.notify_recovery_var = shown_flag(dedupe, "notify_recovery", true);
    form.ignore_reading_changes_var = shown_flag(dedupe, "ignore_reading_changes", false);
    form.log_level_var = shown(logging, "level", "INFO");
    form.desktop_notify_var = shown_flag(document, "desktop_notify", true);
    return form;
}

Json collect_config_from_form(const FormValues& form, const Json& stored) {
    Json devices = Json::array();
    for (const std::string& line : split_stripped(form.devices_text, "\r\n"))
        devices.push_back(line);

    std::string from_addr = trim(form.smtp_from_var);
    if (from_addr.empty())
        from_addr = trim(form.smtp_username_var);

    Json config;
    config["smartctl_path"] = trim(form.smartctl_path_var);
    config["only_ssd"] = form.only_ssd_var;
    config["devices"] = std::move(devices);
    config["thresholds"] = {{"warn_temp_c", whole_number(form.warn_temp_var, 70, "온도 경고")},
                            {"crit_temp_c", whole_number(form.crit_temp_var, 80, "온도 임계")},
                            {"min_life_left_percent", whole_number(form.min_life_var, 15, "최소 수명 잔여")},
                            {"max_media_errors", whole_number(form.max_media_var, 0, "허용 Media Errors")},
                            {"require_smart_passed", form.require_smart_var},
                            {"check_available_spare", form.check_spare_var}};
    const bool forecast_check = !trim(form.min_forecast_months_var).empty();
    if (forecast_check)
        config["thresholds"]["min_life_forecast_months"] =
            whole_number(form.min_forecast_months_var, 0, "예상 수명 경고 (개월)");
    config["smtp"] = {{"host", trim(form.smtp_host_var)},
                      {"port", whole_number(form.smtp_port_var, 465, "SMTP 포트")},
                      {"use_ssl", form.smtp_use_ssl_var},
                      {"starttls", form.smtp_starttls_var},
                      {"username", trim(form.smtp_username_var)},
                      {"password", form.smtp_password_var},
                      {"from_addr", from_addr},
                      {"to_addrs", split_addresses(form.smtp_to_var)},
                      {"cc_addrs", split_addresses(form.smtp_cc_var)},
                      {"timeout_seconds", whole_number(form.smtp_timeout_var, 30, "SMTP 타임아웃")}};
    config["kakao"] = {{"enabled", form.kakao_enabled_var},
                       {"rest_api_key", trim(form.kakao_rest_api_key_var)},
                       {"client_secret", trim(form.kakao_client_secret_var)},
                       {"redirect_uri", or_default(form.kakao_redirect_uri_var, kDefaultRedirectUri)},
                       {"link_url", trim(form.kakao_link_url_var)},
                       {"button_title", or_default(form.kakao_button_title_var, kDefaultButtonTitle)},
                       {"scope", or_default(form.kakao_scope_var, kDefaultKakaoScope)},
                       {"access_token", trim(form.kakao_access_token_var)},
                       {"refresh_token", trim(form.kakao_refresh_token_var)},
                       {"access_token_expires_at", trim(form.kakao_access_expires_var)},
                       {"refresh_token_expires_at", trim(form.kakao_refresh_expires_var)},
                       {"last_authorized_at", trim(form.kakao_last_authorized_var)},
                       {"last_sent_at", trim(form.kakao_last_sent_var)},
                       {"timeout_seconds", whole_number(form.kakao_timeout_var, 30, "카카오 타임아웃")},
                       {"template", or_default(form.kakao_template_var, kDefaultKakaoTemplate)}};
    config["dedupe"] = {{"state_file", "korvane_state.json"},
                        {"resend_after_minutes", whole_number(form.resend_after_var, 360, "중복 재발송 간격")},
                        {"notify_recovery", form.notify_recovery_var},
                        {"ignore_reading_changes", form.ignore_reading_changes_var}};
    config["logging"] = {{"log_file", "korvane.log"}, {"level", or_default(form.log_level_var, "INFO")}};
    config["desktop_notify"] = form.desktop_notify_var;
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

} // namespace korvane

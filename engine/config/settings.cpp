#include "engine/config/settings.h"

#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/config/config_document.h"
#include "engine/config/config_schema.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvane {
namespace {

// A JSON whole number, or a text holding one and nothing else; none for anything else (a truth value, 12.5).
std::optional<std::int64_t> whole_number_in(const Json& member) {
    switch (member.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return to_int(member);
    case Json::value_t::number_float:
        if (const double raw = member.get<double>(); std::isfinite(raw) && raw == std::trunc(raw))
            return to_int(member);
        break;
    case Json::value_t::string: return parse_whole_number(member.get_ref<const std::string&>());
    default: break;
    }
    return std::nullopt;
}

// The members of one document, read the lenient way with the defaults and ranges of the schema.
class MemberReader {
public:
    MemberReader(const Json& document, std::vector<std::string>& warnings) : document_(document), warnings_(warnings) {}

    const Json& value(const ConfigField& field) const { return json_at(section(field), {field.key()}); }

    // The member as text, stripped unless kept as typed; "" when it is missing, null, empty, 0 or false.
    std::string text(std::string_view path) const {
        const ConfigField& field = config_field(path);
        const Json& member = value(field);
        if (!is_set(member))
            return {};
        const bool as_typed = field.kind != FieldKind::Text || field.has(kKeepSpaces);
        std::string text = as_typed ? display_text(member) : trim(display_text(member));
        // The form shows a time not yet set as "-", and may write it so.
        return field.kind == FieldKind::Stamp && text == "-" ? std::string() : text;
    }

    // The text, or the default when it is blank.
    std::string text_or_default(std::string_view path) const {
        std::string read = text(path);
        return read.empty() ? std::string(config_field(path).fallback) : read;
    }

    bool flag(std::string_view path) const {
        const ConfigField& field = config_field(path);
        const bool on = read_flag(section(field), field.key(), field.default_flag());
        if (const Json& member = value(field); member.is_string())
            warnings_.push_back(fmt::format("설정 {}의 값 {}은(는) true나 false가 아닌 글자여서 {}(으)로 읽습니다", field.path,
                                            member.dump(-1, ' ', false, Json::error_handler_t::replace),
                                            on ? "켜짐(true)" : "꺼짐(false)"));
        return on;
    }

    // A limit: not set when missing, null or blank; a value that is no whole number, or one above the member's
    // maximum, stands for the default, with a warning.
    std::optional<std::int64_t> limit(std::string_view path) const {
        const ConfigField& field = config_field(path);
        if (value(field).is_boolean()) // false has always turned a judgement off
            return std::nullopt;
        std::string refusal;
        const auto read = read_limit(field, value(field), refusal);
        if (refusal.empty())
            return read;
        const auto fallback = field.default_number();
        warnings_.push_back(
            fmt::format("설정 {}의 {} {}", field.path, refusal,
                        fallback ? fmt::format("기본값 {}을(를) 씁니다", *fallback) : std::string("쓰지 않습니다")));
        return fallback;
    }

    // A number with a default: 0 or not set is the default, and the schema's range holds.
    std::int64_t number(std::string_view path) const {
        const ConfigField& field = config_field(path);
        std::string warning;
        const std::int64_t read = field.in_range(whole_number(field).value_or(0), &warning);
        if (!warning.empty())
            warnings_.push_back(std::move(warning));
        return read;
    }

    std::vector<std::string> addresses(std::string_view path) const {
        std::vector<std::string> kept;
        for (const auto& address : read_address_list(value(config_field(path))))
            if (!trim(address).empty())
                kept.push_back(address);
        return kept;
    }

private:
    const Json& section(const ConfigField& field) const {
        return field.section().empty() ? document_ : section_or_empty(document_, field.section());
    }

    // A JSON whole number, or a text holding one; not set when absent, null or blank. Anything else is refused
    // with a warning naming the member and its default, which it then stands for.
    std::optional<std::int64_t> whole_number(const ConfigField& field) const {
        const Json& member = value(field);
        if (member.is_null() || member.is_boolean() || (member.is_string() && trim(member.get_ref<const std::string&>()).empty()))
            return std::nullopt;
        if (const auto number = whole_number_in(member))
            return number;
        const auto fallback = field.default_number();
        warnings_.push_back(fmt::format(
            "설정 {}의 값 {}은(는) 정수가 아니어서 {}", field.path, member.dump(-1, ' ', false, Json::error_handler_t::replace),
            fallback ? fmt::format("기본값 {}을(를) 씁니다", *fallback) : std::string("쓰지 않습니다")));
        return fallback;
    }

    const Json& document_;
    std::vector<std::string>& warnings_;
};

// The refusal of the first field holding a control character; empty when none does.
std::string first_refusal(const std::vector<std::pair<std::string_view, std::string>>& fields) {
    for (const auto& [value, field] : fields)
        if (std::string refusal = control_character_refusal(value, field); !refusal.empty())
            return refusal;
    return {};
}

Thresholds read_thresholds(const MemberReader& read) {
    Thresholds thresholds;
    thresholds.warn_temp_c = read.limit("thresholds.warn_temp_c");
    thresholds.crit_temp_c = read.limit("thresholds.crit_temp_c");
    thresholds.min_life_left_percent = read.limit("thresholds.min_life_left_percent");
    thresholds.max_media_errors = read.limit("thresholds.max_media_errors");
    if (const auto months = read.limit("thresholds.min_life_forecast_months");
        months && *months >= config_field("thresholds.min_life_forecast_months").min)
        thresholds.min_life_forecast_months = months;
    thresholds.require_smart_passed = read.flag("thresholds.require_smart_passed");
    thresholds.check_available_spare = read.flag("thresholds.check_available_spare");
    return thresholds;
}

SmtpSettings read_smtp(const MemberReader& read) {
    SmtpSettings smtp;
    smtp.host = read.text("smtp.host");
    smtp.port = read.number("smtp.port");
    smtp.username = read.text("smtp.username");
    smtp.password = read.text("smtp.password");
    smtp.from_addr = read.text("smtp.from_addr");
    smtp.to_addrs_given = is_set(read.value(config_field("smtp.to_addrs")));
    smtp.to = read.addresses("smtp.to_addrs");
    smtp.cc = read.addresses("smtp.cc_addrs");
    smtp.use_ssl = read.flag("smtp.use_ssl");
    smtp.starttls = read.flag("smtp.starttls");
    smtp.timeout_seconds = read.number("smtp.timeout_seconds");

    if (smtp.host.find_first_of("/@?#\\ \t\r\n") != std::string::npos) {
        smtp.refusal = "SMTP 서버 이름이 올바르지 않습니다: " + smtp.host;
    } else {
        std::vector<std::pair<std::string_view, std::string>> fields{{smtp.host, "SMTP 서버(smtp.host)"},
                                                                     {smtp.username, "SMTP 사용자(smtp.username)"},
                                                                     {smtp.from_addr, "보내는 주소(smtp.from_addr)"}};
        for (const auto& address : smtp.to)
            fields.emplace_back(address, "받는 주소(smtp.to_addrs)");
        for (const auto& address : smtp.cc)
            fields.emplace_back(address, "참조 주소(smtp.cc_addrs)");
        smtp.refusal = first_refusal(fields);
    }
    return smtp;
}

KakaoSettings read_kakao(const MemberReader& read) {
    KakaoSettings kakao;
    kakao.enabled = read.flag("kakao.enabled");
    kakao.rest_api_key = read.text("kakao.rest_api_key");
    kakao.client_secret = read.text("kakao.client_secret");
    kakao.redirect_uri = read.text("kakao.redirect_uri");
    kakao.link_url = read.text("kakao.link_url");
    kakao.button_title = read.text_or_default("kakao.button_title");
    kakao.scope = read.text("kakao.scope");
    // The template is used as typed, spaces and all.
    const Json& message_template = read.value(config_field("kakao.template"));
    kakao.message_template = message_template.is_string() && !message_template.get_ref<const std::string&>().empty()
                                 ? message_template.get<std::string>()
                                 : std::string(config_field("kakao.template").fallback);
    kakao.access_token = read.text("kakao.access_token");
    kakao.refresh_token = read.text("kakao.refresh_token");
    kakao.access_token_expires_at = read.text("kakao.access_token_expires_at");
    kakao.refresh_token_expires_at = read.text("kakao.refresh_token_expires_at");
    kakao.last_authorized_at = read.text("kakao.last_authorized_at");
    kakao.last_sent_at = read.text("kakao.last_sent_at");
    kakao.timeout_seconds = read.number("kakao.timeout_seconds");
    kakao.refusal = first_refusal({{kakao.access_token, "kakao.access_token"},
                                   {kakao.refresh_token, "kakao.refresh_token"},
                                   {kakao.rest_api_key, "kakao.rest_api_key"},
                                   {kakao.client_secret, "kakao.client_secret"}});
    return kakao;
}

// The refusal of a URL that is not http or https, naming its host alone.
std::string url_refusal(const std::string& url, std::string_view what) {
    const std::string scheme = ascii_lower(url.substr(0, url.find("://")));
    if (url.find("://") == std::string::npos || (scheme != "https" && scheme != "http"))
        return fmt::format("{}은 https:// 또는 http://로 시작해야 합니다: {}", what, url_host(url));
    return {};
}

HeartbeatSettings read_heartbeat(const MemberReader& read) {
    HeartbeatSettings heartbeat;
    heartbeat.url = read.text("heartbeat.url");
    heartbeat.fail_url = read.text("heartbeat.fail_url");
    heartbeat.timeout_seconds = read.number("heartbeat.timeout_seconds");
    if (!heartbeat.url.empty())
        heartbeat.refusal = url_refusal(heartbeat.url, "하트비트 URL");
    if (heartbeat.refusal.empty() && !heartbeat.fail_url.empty())
        heartbeat.refusal = url_refusal(heartbeat.fail_url, "실패 알림 URL");
    if (heartbeat.refusal.empty())
        heartbeat.refusal = first_refusal(
            {{heartbeat.url, "하트비트 URL(heartbeat.url)"}, {heartbeat.fail_url, "실패 알림 URL(heartbeat.fail_url)"}});
    return heartbeat;
}

WebhookSettings read_webhook(const MemberReader& read) {
    WebhookSettings webhook;
    webhook.enabled = read.flag("webhook.enabled");
    webhook.url = read.text("webhook.url");
    webhook.timeout_seconds = read.number("webhook.timeout_seconds");
    const std::string format = read.text_or_default("webhook.format");
    const auto known = std::find(std::begin(kWebhookFormatNames), std::end(kWebhookFormatNames), format);
    if (known != std::end(kWebhookFormatNames))
        webhook.format = static_cast<WebhookFormat>(known - std::begin(kWebhookFormatNames));
    else
        webhook.refusal = "웹 훅 형식을 알 수 없습니다: " + format + " (json, ntfy, discord, slack 중 하나)";
    if (webhook.refusal.empty() && !webhook.url.empty())
        webhook.refusal = url_refusal(webhook.url, "웹 훅 URL");
    if (webhook.refusal.empty())
        webhook.refusal = control_character_refusal(webhook.url, "웹 훅 URL(webhook.url)");
    return webhook;
}

// A listed drive: a name, or an object with a name whose type and protocol come along.
std::vector<ScanDevice> read_devices(const Json& listed) {
    std::vector<ScanDevice> devices;
    for (const Json& entry : listed) {
        if (entry.is_string()) {
            devices.push_back({.name = entry.get<std::string>()});
        } else if (entry.is_object() && is_set(json_at(entry, {"name"}))) {
            const ScanDevice listed_device = scan_device_of(entry);
            devices.push_back({.name = listed_device.name, .type = listed_device.type, .protocol = listed_device.protocol});
        }
    }
    return devices;
}

} // namespace

std::int64_t Thresholds::life_floor_percent() const { return std::max<std::int64_t>(0, min_life_left_percent.value_or(0)); }

bool SmtpSettings::configured() const { return !host.empty() && !from_addr.empty() && !to.empty(); }

bool WebhookSettings::configured() const { return enabled && !url.empty(); }

Thresholds thresholds_for(const Thresholds& general, const DriveSettings& drive) {
    Thresholds own = general;
    for (const auto& [mine, theirs] :
         {std::pair{&drive.warn_temp_c, &own.warn_temp_c}, std::pair{&drive.crit_temp_c, &own.crit_temp_c},
          std::pair{&drive.min_life_left_percent, &own.min_life_left_percent}})
        if (*mine)
            *theirs = *mine;
    own.ignored_counters = drive.ignore;
    return own;
}

std::optional<std::int64_t> read_limit(const ConfigField& field, const Json& value, std::string& refusal) {
    refusal.clear();
    if (value.is_null() || (value.is_string() && trim(value.get_ref<const std::string&>()).empty()))
        return std::nullopt;
    const auto number = whole_number_in(value);
    if (value.is_boolean())
        refusal = fmt::format("값 {}은(는) 숫자가 아니라 참/거짓 값이어서", value.dump());
    else if (!number)
        refusal = fmt::format("값 {}은(는) 정수가 아니어서",
                              escape_control_characters(value.dump(-1, ' ', false, Json::error_handler_t::replace)));
    else if (field.max && *number > *field.max)
        refusal = fmt::format("값 {}{}은(는) {}~{}{} 범위 밖이어서", *number, field.unit, field.min.value_or(0), *field.max,
                              field.unit);
    return refusal.empty() ? number : std::nullopt;
}

std::vector<std::string> read_ignored_counters(const Json& ignore, std::vector<std::string>& names) {
    std::vector<std::string> refused;
    // One counter may be written alone, without its list.
    for (const Json& counter : ignore.is_array() ? ignore : Json::array({ignore}))
        if (counter.is_string() && !trim(counter.get<std::string>()).empty())
            names.push_back(ascii_lower(trim(counter.get<std::string>())));
        else if (!counter.is_null())
            refused.push_back(counter.dump());
    return refused;
}

std::optional<std::int64_t> read_drive_limit(std::string_view key, const Json& value, std::string& refusal) {
    const ConfigField& field = config_field("thresholds." + std::string(key));
    const auto number = read_limit(field, value, refusal);
    if (number && *number < 0) // a drive's own limit is never below nothing
        refusal = fmt::format("값 {}{}은(는) 0~{}{} 범위 밖이어서", *number, field.unit, field.max.value_or(0), field.unit);
    return refusal.empty() ? number : std::nullopt;
}

const DriveSettings* Settings::drive(const std::string& serial) const {
    const auto found = drives.find(serial);
    return serial.empty() || found == drives.end() ? nullptr : &found->second;
}

// The `drives` section: an object of serials, each an object of its own settings. What cannot be read is
// warned about and left out; the file keeps it as it is.
std::map<std::string, DriveSettings> read_drive_settings(const Json& document, std::vector<std::string>& warnings) {
    std::map<std::string, DriveSettings> drives;
    const Json& section = json_at(document, {"drives"});
    if (section.is_null())
        return drives;
    if (!section.is_object()) {
        warnings.emplace_back("drives는 시리얼을 키로 하는 객체여야 합니다. 장치별 설정을 쓰지 않습니다.");
        return drives;
    }
    for (const auto& [serial, entry] : section.items()) {
        if (!entry.is_object()) {
            warnings.push_back(fmt::format("drives.{}은(는) 객체여야 합니다. 이 장치의 설정을 쓰지 않습니다.",
                                           escape_control_characters(serial)));
            continue;
        }
        DriveSettings drive;
        drive.label = trim(entry.value("label", Json("")).is_string() ? entry.value("label", std::string()) : std::string());
        for (const auto& [key, target] :
             {std::pair{"warn_temp_c", &drive.warn_temp_c}, std::pair{"crit_temp_c", &drive.crit_temp_c},
              std::pair{"min_life_left_percent", &drive.min_life_left_percent}}) {
            std::string refusal;
            *target = read_drive_limit(key, json_at(entry, {key}), refusal);
            if (!refusal.empty())
                warnings.push_back(
                    fmt::format("drives.{}.{}의 {} 일반 설정을 씁니다", escape_control_characters(serial), key, refusal));
        }
        for (const std::string& refused : read_ignored_counters(json_at(entry, {"ignore"}), drive.ignore))
            warnings.push_back(fmt::format("drives.{}.ignore의 {}은(는) 카운터 이름이 아니어서 쓰지 않습니다",
                                           escape_control_characters(serial), escape_control_characters(refused)));
        for (const auto& [key, target] :
             {std::pair{"removable", &drive.removable}, std::pair{"muted_until_worse", &drive.muted_until_worse}}) {
            const Json& flag = json_at(entry, {key});
            *target = flag == true;
            if (!flag.is_null() && !flag.is_boolean())
                warnings.push_back(fmt::format("drives.{}.{}의 값 {}은(는) true나 false가 아니어서 꺼짐(false)으로 읽습니다",
                                               escape_control_characters(serial), key, escape_control_characters(flag.dump())));
        }
        if (const Json& at = json_at(entry, {"muted_at"}); at.is_string())
            drive.muted_at = at.get<std::string>();
        drives[serial] = std::move(drive);
    }
    return drives;
}

std::string url_host(std::string_view url) {
    // scheme://user:password@host:port/path?query — only the host may be shown. Text that is no such URL may be
    // anything, a token pasted alone among others: none of it is shown.
    std::string_view rest = url;
    const auto scheme = rest.find("://");
    if (scheme == std::string_view::npos)
        return "(주소를 읽을 수 없음)";
    rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    if (const auto colon = rest.rfind(':'); colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos)
        rest = rest.substr(0, colon);
    if (rest.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_[]:%") != std::string_view::npos)
        return "(주소를 읽을 수 없음)";
    return rest.empty() ? std::string("(주소 없음)") : std::string(rest);
}

std::string WebhookSettings::host() const { return url_host(url); }

std::string HeartbeatSettings::target(bool failed) const {
    if (!failed)
        return url;
    if (!fail_url.empty())
        return fail_url;
    // A fragment never reaches the server: "/fail" goes on the address itself, not after "#main".
    const std::string address = url.substr(0, url.find('#'));
    if (address.empty() || address.find('?') != std::string::npos)
        return {};
    return (address.ends_with('/') ? address.substr(0, address.size() - 1) : address) + "/fail";
}

bool KakaoSettings::configured() const {
    return enabled && !rest_api_key.empty() && !redirect_uri.empty() && !link_url.empty() &&
           (!access_token.empty() || !refresh_token.empty());
}

Settings read_settings(const Json& document) {
    Settings settings;
    const MemberReader read(document, settings.warnings);
    SmartctlLocation smartctl = find_smartctl(read.text("smartctl_path"));
    settings.smartctl_path = std::move(smartctl.path);
    if (!smartctl.warning.empty())
        settings.warnings.push_back(std::move(smartctl.warning));
    settings.smartctl_timeout = std::chrono::seconds(read.number("smartctl_timeout_seconds"));
    settings.only_ssd = read.flag("only_ssd");
    if (const auto hours = read.limit("standby_max_hours"); hours && *hours >= config_field("standby_max_hours").min)
        settings.standby_max_hours = hours;
    settings.silent_max_hours = read.number("silent_max_hours");
    if (const Json& listed = json_at(document, {"devices"}); listed.is_array() && !listed.empty())
        settings.devices = read_devices(listed);
    settings.thresholds = read_thresholds(read);
    settings.smtp = read_smtp(read);
    settings.kakao = read_kakao(read);
    settings.webhook = read_webhook(read);
    settings.heartbeat = read_heartbeat(read);
    settings.drives = read_drive_settings(document, settings.warnings);

    if (const std::string file = read.text("dedupe.state_file"); !file.empty())
        settings.dedupe.state_file = file;
    settings.dedupe.resend_after_minutes = read.number("dedupe.resend_after_minutes");
    if (const std::string mode = read.text_or_default("dedupe.resend_mode"); mode == "tapering")
        settings.dedupe.tapering = true;
    else if (mode != "fixed")
        settings.warnings.push_back("dedupe.resend_mode는 fixed 또는 tapering이어야 합니다: " + escape_control_characters(mode) +
                                    " (fixed로 동작합니다)");
    settings.dedupe.notify_recovery = read.flag("dedupe.notify_recovery");
    settings.dedupe.ignore_reading_changes = read.flag("dedupe.ignore_reading_changes");

    if (const std::string file = read.text("logging.log_file"); !file.empty())
        settings.logging.log_file = file;
    settings.logging.level = parse_log_level(read.value(config_field("logging.level")));
    settings.logging.console_enabled = read.flag("logging.console_enabled");
    settings.desktop_notify = read.flag("desktop_notify");
    if (const auto days = read.limit("self_test.short_every_days");
        days && *days >= config_field("self_test.short_every_days").min)
        settings.self_test_short_every_days = days;
    if (const auto days = read.limit("status_report.every_days"); days && *days >= config_field("status_report.every_days").min)
        settings.status_report_every_days = days;
    settings.status_report_hour = read.number("status_report.hour");
    settings.trends = {.counter_growth = read.flag("trends.counter_growth"),
                       .wear_rate = read.flag("trends.wear_rate"),
                       .temperature_trend = read.flag("trends.temperature_trend")};
    return settings;
}

} // namespace korvane

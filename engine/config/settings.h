#pragma once

#include "engine/base/json.h"
#include "engine/config/config_schema.h"
#include "engine/log/log.h"
#include "engine/smartctl/smartctl.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// The limits a drive is judged against; an unset limit (missing or not a number) is not judged.
struct Thresholds {
    std::optional<std::int64_t> warn_temp_c;
    std::optional<std::int64_t> crit_temp_c;
    std::optional<std::int64_t> min_life_left_percent;
    std::optional<std::int64_t> max_media_errors;
    /// Absent, blank or not above 0: no forecast check.
    std::optional<std::int64_t> min_life_forecast_months;
    bool require_smart_passed = true;
    bool check_available_spare = true;
    /// Counters (as the JSON output names them) never judged: a drive's own `ignore`.
    std::vector<std::string> ignored_counters{};

    /// The remaining life forecasts count down to: `min_life_left_percent`, 0 when unset or below 0.
    std::int64_t life_floor_percent() const;
    bool operator==(const Thresholds&) const = default;
};

struct SmtpSettings {
    std::string host;
    std::int64_t port = 0; ///< each number read_settings fills in, with the schema's default
    std::string username;
    std::string password;
    std::string from_addr;
    /// `to_addrs` holds anything at all, even only blank entries.
    bool to_addrs_given = false;
    std::vector<std::string> to; ///< non-blank entries of `to_addrs`
    std::vector<std::string> cc;
    bool use_ssl = true;
    bool starttls = false;
    std::int64_t timeout_seconds = 0;
    /// Why the mail cannot go out as configured (a host name that is not one, a control character in a
    /// field that reaches the wire), naming the field; empty when it can.
    std::string refusal;

    /// Host, sender and at least one non-blank recipient are set.
    bool configured() const;
    bool operator==(const SmtpSettings&) const = default;
};

struct KakaoSettings {
    bool enabled = false;
    std::string rest_api_key;
    std::string client_secret;
    std::string redirect_uri;
    std::string link_url;
    std::string button_title; ///< the default title when blank
    std::string scope;        ///< as stored; may be empty
    std::string message_template;
    std::string access_token;
    std::string refresh_token;
    std::string access_token_expires_at;
    std::string refresh_token_expires_at;
    std::string last_authorized_at;
    std::string last_sent_at;
    std::int64_t timeout_seconds = 0;
    /// A stored token, key or secret with a control character (it would go into a header), naming it.
    std::string refusal;

    /// Enabled, with a REST key, a redirect URI, a link and a token of either kind.
    bool configured() const;
    bool operator==(const KakaoSettings&) const = default;
};

/// What a web hook posts: a JSON object of its own, or the shape ntfy, Discord or Slack take.
enum class WebhookFormat { JsonObject, Ntfy, Discord, Slack };
inline constexpr std::string_view kWebhookFormatNames[] = {"json", "ntfy", "discord", "slack"};

struct WebhookSettings {
    bool enabled = false;
    /// Its path and query may carry a token: only `host()` ever reaches a log, an output or the window.
    std::string url;
    WebhookFormat format = WebhookFormat::JsonObject;
    std::int64_t timeout_seconds = 0;
    /// Why it cannot send as configured (a format it does not know, a URL that is not http or https).
    std::string refusal;

    /// Enabled, with a URL.
    bool configured() const;
    /// The URL's host alone, which is all that may be shown of it.
    std::string host() const;
    bool operator==(const WebhookSettings&) const = default;
};

/// One drive's own settings, from the `drives` section keyed by its serial.
struct DriveSettings {
    std::string label; ///< the name the user gave it, shown beside its device name
    /// Its own limits; none: the general ones. The drive's own reported limits apply whatever these say.
    std::optional<std::int64_t> warn_temp_c, crit_temp_c, min_life_left_percent;
    /// Counters (as the JSON output names them, "udma_crc_error_count") whose findings this drive never raises.
    std::vector<std::string> ignore;
    /// A drive that comes and goes: absent, it is "연결 안 됨", never a finding.
    bool removable = false;
    /// Waiting for its replacement: the findings it has when this is set are not alerted; a new or worse one is,
    /// and then the mute ends.
    bool muted_until_worse = false;
    /// When the mute was set (`muted_at`, written by the dialog): a mute set again has a new one and starts afresh.
    std::string muted_at;
    bool operator==(const DriveSettings&) const = default;
};

/// A limit as every reader of the configuration reads it: not set when missing, null or blank; a whole number (or a
/// text holding one) within the member's range is taken; anything else (a truth value, 12.5, 150 %) is not set and
/// `refusal` says why ("값 150%은(는) 0~100% 범위 밖이어서"), else it is emptied.
std::optional<std::int64_t> read_limit(const ConfigField& field, const Json& value, std::string& refusal);
/// A drive's own limit `key` ("warn_temp_c", "crit_temp_c", "min_life_left_percent"), by the rule of the general
/// `thresholds` member of that name: for the reader of the `drives` section and the drive's dialog alike.
std::optional<std::int64_t> read_drive_limit(std::string_view key, const Json& value, std::string& refusal);

/// A drive's `ignore` member (a list of counter names, or one name alone) added to `names` in lower case; what is no
/// name comes back as written, for a warning.
std::vector<std::string> read_ignored_counters(const Json& ignore, std::vector<std::string>& names);

/// The general limits with a drive's own in their place.
Thresholds thresholds_for(const Thresholds& general, const DriveSettings& drive);

/// The URL's host alone ("ntfy.example"), which is all of a URL that may be shown: its path and query may carry a
/// token. "(주소를 읽을 수 없음)" for text that is no URL.
std::string url_host(std::string_view url);

/// A dead-man's switch: every run that checked the drives says so to `url`, a failed run to `fail_url`.
struct HeartbeatSettings {
    std::string url;      ///< shown by its host alone
    std::string fail_url; ///< shown by its host alone
    std::int64_t timeout_seconds = 0;
    /// Why it cannot ping as configured (a URL that is not http or https, a control character in one).
    std::string refusal;

    bool configured() const { return !url.empty(); }
    /// Where a run's word goes: `url`; for a failed run `fail_url`, or `url` + "/fail" when none is set and
    /// `url` has no query (healthchecks.io's form); empty when there is nowhere.
    std::string target(bool failed) const;
    bool operator==(const HeartbeatSettings&) const = default;
};

struct DedupeSettings {
    std::optional<std::string> state_file;
    std::int64_t resend_after_minutes = 0;
    /// Each reminder of an unchanged situation waits twice as long as the one before, at most a week.
    bool tapering = false;
    bool notify_recovery = true;
    bool ignore_reading_changes = false;
    bool operator==(const DedupeSettings&) const = default;
};

/// The configuration as the check and the monitoring use it, read once from the document.
/// Which trends of a drive's life record are findings.
struct TrendSettings {
    bool counter_growth = true;
    bool wear_rate = true;
    bool temperature_trend = true;
    bool operator==(const TrendSettings&) const = default;
};

struct Settings {
    std::string smartctl_path; ///< the one `find_smartctl` found; empty when there is none
    std::chrono::milliseconds smartctl_timeout = kSmartctlTimeout;
    bool only_ssd = true;
    /// A disk asleep this long is read once even though that wakes it; none: never woken.
    std::optional<std::int64_t> standby_max_hours;
    /// A drive whose power check answers SLEEP, which smartctl also says of a drive that does not answer, is read in
    /// full (waking it) once its last good reading is this many hours old: silence is no health.
    std::int64_t silent_max_hours = 24;
    /// Where the system's view of the disks is read (Linux): /sys; a test's own tree. Never from the file.
    std::filesystem::path sysfs_root = "/sys";
    /// The drives the document lists, when it lists any; otherwise smartctl's scan decides.
    std::optional<std::vector<ScanDevice>> devices;
    Thresholds thresholds;
    SmtpSettings smtp;
    KakaoSettings kakao;
    WebhookSettings webhook;
    HeartbeatSettings heartbeat;
    /// Each drive's own settings by serial; entries for drives not present are kept as they are.
    std::map<std::string, DriveSettings> drives;
    /// The settings of the drive with that serial; none when it has none.
    const DriveSettings* drive(const std::string& serial) const;
    DedupeSettings dedupe;
    LoggingSettings logging;
    bool desktop_notify = true;
    /// Days between the short self-tests Korvane starts on each drive; none: never.
    std::optional<std::int64_t> self_test_short_every_days;
    TrendSettings trends;
    /// A report of every drive, whatever their state, every so many days at `status_report_hour`; none when unset.
    std::optional<std::int64_t> status_report_every_days;
    std::int64_t status_report_hour = 9;
    /// What was refused and what stands in for it (a number that is not one, a time-out out of range), naming
    /// the field; each run logs them.
    std::vector<std::string> warnings;
    bool operator==(const Settings&) const = default;
};

/// Reads a configuration document the lenient way: a missing section or member, or one of another kind,
/// takes its default; flags count as on unless false, null, 0, empty or a text saying off ("false", "no", "off", "0", any case,
/// with a warning); numbers may be texts holding one whole number, and a limit written as true, false or null is not set. What is
/// refused is named in `warnings`. Never fails.
Settings read_settings(const Json& document);

} // namespace korvane

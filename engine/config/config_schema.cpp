#include "engine/config/config_schema.h"

#include "engine/base/readers.h"
#include "engine/log/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace korvane {
namespace {

using enum FieldKind;
constexpr unsigned kWebhook = kSectionWhenFilled;
constexpr unsigned kTimeout = kCappedAtMax;

// Each default is written here and nowhere else.
constexpr ConfigField kSchema[] = {
    {"smartctl_path", Text, "", "smartctl 경로"}, // blank: searched for at every run
    {"smartctl_timeout_seconds", Number, "120", {}, {}, kNotInNewFile, 1, 3600, "초"},
    {"only_ssd", Flag, "true", "SSD / NVMe만 점검"},
    // Not above 0: a sleeping disk is never woken.
    {"standby_max_hours", Limit, "", {}, {}, kNotInNewFile, 1, 87600, "시간"},
    // A drive whose power check answers SLEEP (or nothing) is read in full this long after its last good reading.
    {"silent_max_hours", Number, "24", {}, {}, kNotInNewFile | kOmittedAtDefault, 1, 168, "시간"},
    {"devices", Devices, "", "수동 장치 목록"},
    {"thresholds.warn_temp_c", Limit, "70", "온도 경고(°C)", "온도 경고", 0, {}, 200, "°C"},
    {"thresholds.crit_temp_c", Limit, "80", "온도 임계(°C)", "온도 임계", 0, {}, 200, "°C"},
    {"thresholds.min_life_left_percent", Limit, "15", "최소 수명 잔여(%)", "최소 수명 잔여", 0, {}, 100, "%"},
    {"thresholds.max_media_errors", Limit, "0", "허용 Media Errors", {}, 0, {}, 1'000'000'000, "건"},
    {"thresholds.require_smart_passed", Flag, "true", "SMART PASS 실패를 문제로 처리"},
    {"thresholds.check_available_spare", Flag, "true", "NVMe Available Spare 확인"},
    // Not above 0: no forecast check.
    {"thresholds.min_life_forecast_months", Limit, "", "예상 수명 경고 (개월)", {}, kNotInNewFile, 1, 1200, "개월"},
    // Not above 0: no scheduled self-tests.
    {"self_test.short_every_days", Limit, "", "짧은 자가 진단 주기 (일)", {}, kNotInNewFile, 1, 3650, "일"},
    // Findings from the life record: a failure counter that rose this week, wear speeding up, a warmer month.
    {"trends.counter_growth", Flag, "true", "오류 카운터 증가 추세 알림", {}, kNotInNewFile | kOmittedAtDefault},
    {"trends.wear_rate", Flag, "true", "마모 속도 증가 알림", {}, kNotInNewFile | kOmittedAtDefault},
    {"trends.temperature_trend", Flag, "true", "온도 상승 추세 알림", {}, kNotInNewFile | kOmittedAtDefault},
    // Not above 0: no status report.
    {"status_report.every_days", Limit, "", "상태 보고 주기 (일)", {}, kNotInNewFile, 1, 3650, "일"},
    {"status_report.hour", Number, "9", "상태 보고 시각", {}, kNotInNewFile | kOmittedAtDefault, 0, 23, "시"},
    {"smtp.host", Text, KORVANE_PRESET_SMTP_HOST, "SMTP 서버"},
    {"smtp.port", Number, "465", "포트", "SMTP 포트", 0, 1, 65535},
    {"smtp.use_ssl", Flag, "true", "SSL 사용"},
    {"smtp.starttls", Flag, "false", "STARTTLS 사용"},
    {"smtp.username", Text, "", "네이버 아이디"},
    {"smtp.password", Text, "", "앱 비밀번호", {}, kSecret | kKeepSpaces},
    {"smtp.from_addr", Text, "", "보내는 주소"}, // blank: the user name
    {"smtp.to_addrs", Addresses, KORVANE_PRESET_RECIPIENT, "받는 주소"},
    {"smtp.cc_addrs", Addresses, "", "참조(CC)"},
    {"smtp.timeout_seconds", Number, "30", "타임아웃", "SMTP 타임아웃", kTimeout, 1, kMaxTimeoutSeconds, "초"},
    {"kakao.enabled", Flag, "false", "카톡 알림 사용"},
    {"kakao.rest_api_key", Text, "", "REST API 키", {}, kPrivate},
    {"kakao.client_secret", Text, "", "Client Secret", {}, kSecret},
    {"kakao.redirect_uri", Text, kDefaultRedirectUri, "Redirect URI", {}, kBlankIsDefault},
    {"kakao.link_url", Text, "", "링크 URL"},
    {"kakao.button_title", Text, kDefaultButtonTitle, "버튼 제목", {}, kBlankIsDefault},
    {"kakao.scope", Text, kDefaultKakaoScope, "Scope", {}, kBlankIsDefault},
    {"kakao.access_token", Text, "", "Access Token", {}, kSecret},
    {"kakao.refresh_token", Text, "", "Refresh Token", {}, kSecret},
    {"kakao.access_token_expires_at", Stamp, "", "Access 만료"},
    {"kakao.refresh_token_expires_at", Stamp, "", "Refresh 만료"},
    {"kakao.last_authorized_at", Stamp, "", "마지막 인증"},
    {"kakao.last_sent_at", Stamp, "", "마지막 발송"},
    {"kakao.timeout_seconds", Number, "30", "카카오 타임아웃", {}, kTimeout, 1, kMaxTimeoutSeconds, "초"},
    {"kakao.template", Text, kDefaultKakaoTemplate, "메시지 템플릿", {}, kBlankIsDefault},
    {"webhook.enabled", Flag, "false", "웹 훅 알림 사용", {}, kWebhook},
    {"webhook.url", Text, "", "웹 훅 URL", {}, kWebhook | kSecret},
    {"webhook.format", Text, "json", "형식", "웹 훅 형식", kWebhook | kBlankIsDefault},
    {"webhook.timeout_seconds", Number, "30", "웹 훅 타임아웃", {}, kWebhook | kTimeout, 1, kMaxTimeoutSeconds, "초"},
    {"heartbeat.url", Text, "", "하트비트 URL", {}, kWebhook | kSecret},
    {"heartbeat.fail_url", Text, "", "실패 알림 URL", {}, kWebhook | kSecret},
    {"heartbeat.timeout_seconds", Number, "10", "하트비트 타임아웃", {}, kWebhook | kTimeout, 1, kMaxTimeoutSeconds, "초"},
    {"dedupe.state_file", Path, "korvane_state.json"},
    {"dedupe.resend_after_minutes", Number, "360", "중복 재발송 간격(분)", "중복 재발송 간격", 0, 1, 525'600, "분"},
    // "fixed": every resend interval; "tapering": each reminder waits twice as long, at most a week.
    {"dedupe.resend_mode", Text, "fixed", "재알림 방식", {}, kNotInNewFile | kOmittedAtDefault},
    {"dedupe.notify_recovery", Flag, "true", "정상 복구 알림"},
    {"dedupe.ignore_reading_changes", Flag, "false", "수치 변화만으로는 재알림하지 않음"},
    {"logging.log_file", Path, kDefaultLogFile},
    {"logging.level", Text, "INFO", "로그 레벨", {}, kBlankIsDefault},
    {"logging.console_enabled", Flag, "false", {}, {}, kNotInNewFile},
    // The window's own channel; a scheduled check has no desktop and ignores it.
    {"desktop_notify", Flag, "true", "데스크톱 알림"},
    // The window's monitoring interval, kept so a start at sign-in monitors as the user set it.
    {"monitor_interval_minutes", Number, "5", "자동 점검 주기(분)", {}, kNotInNewFile | kOmittedAtDefault, 1, 1440, "분"},
};

} // namespace

std::string_view ConfigField::section() const {
    const auto dot = path.find('.');
    return dot == std::string_view::npos ? std::string_view() : path.substr(0, dot);
}

std::string_view ConfigField::key() const {
    const auto dot = path.find('.');
    return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

std::optional<std::int64_t> ConfigField::default_number() const { return parse_whole_number(fallback); }

std::int64_t ConfigField::in_range(std::int64_t number, std::string* warning) const {
    const std::int64_t fallback_number = default_number().value_or(0);
    if (kind == FieldKind::Number && number == 0)
        return fallback_number;
    std::int64_t used = number;
    if ((min && number < *min) || (max && number > *max))
        used = max && number > *max && has(kCappedAtMax) ? *max : fallback_number;
    if (used != number && warning)
        *warning = max ? fmt::format("설정 {}의 값 {}{}는 {}~{}{} 범위 밖이어서 {}{}를 씁니다", path, number, unit, *min, *max,
                                     unit, used, unit)
                       : fmt::format("설정 {}의 값 {}{}은 음수여서 기본값 {}{}을 씁니다", path, number, unit, used, unit);
    return used;
}

std::int64_t ConfigField::number_from_text(std::string_view text) const { return in_range(parse_whole_number(text).value_or(0)); }

std::span<const ConfigField> config_schema() { return kSchema; }

const ConfigField& config_field(std::string_view path) {
    const auto found =
        std::find_if(std::begin(kSchema), std::end(kSchema), [&](const ConfigField& field) { return field.path == path; });
    if (found == std::end(kSchema))
        throw std::out_of_range("no configuration member " + std::string(path));
    return *found;
}

} // namespace korvane

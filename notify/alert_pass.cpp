#include "notify/alert_pass.h"

#include "engine/alert_state.h"
#include "engine/json_file.h"
#include "engine/log.h"
#include "engine/platform.h"
#include "engine/readers.h"
#include "engine/text.h"
#include "notify/kakao_text.h"
#include "notify/report.h"

#include <algorithm>
#include <chrono>

namespace korvane {

std::int64_t resend_after_minutes(const Json& config) {
    const auto minutes = to_int(safe_get(section_or_empty(config, "dedupe"), {"resend_after_minutes"}));
    return minutes && *minutes != 0 ? *minutes : 360;
}

AlertPassResult run_alert_pass(Json& config, const std::filesystem::path& base_dir,
                               const std::vector<DeviceResult>& results, const OverallSummary& overall,
                               const std::string& hostname, const std::string& log_path, bool dry_run) {
    AlertPassResult pass;
    pass.state_path = get_state_path(config, base_dir);
    std::vector<DeviceResult> problems;
    for (const DeviceResult& item : results)
        if (item.severity != "ok")
            problems.push_back(item);
    if (problems.empty()) {
        reset_state(pass.state_path);
        pass.action = AlertAction::Cleared;
        return pass;
    }

    const std::int64_t interval = resend_after_minutes(config);
    const std::string fingerprint = make_alert_fingerprint(problems);
    if (dry_run) {
        pass.action = AlertAction::DryRun;
        pass.subject = build_email_subject(overall, hostname);
        pass.body = build_email_body(results, overall, hostname, log_path);
        return pass;
    }
    // The window's monitoring and a scheduled check may meet: read, decide, send and record under one lock,
    // waited for as long as the other's sending may take.
    auto lock_path = pass.state_path;
    lock_path += ".lock";
    const auto wait = std::chrono::seconds(std::clamp<std::int64_t>(
        to_int(safe_get(section_or_empty(config, "smtp"), {"timeout_seconds"})).value_or(30) +
            to_int(safe_get(section_or_empty(config, "kakao"), {"timeout_seconds"})).value_or(30),
        1, 600));
    ensure_parent_dir(lock_path);
    const auto lock = FileLock::acquire(lock_path, wait);
    if (!lock) {
        log_warning("다른 점검이 알림을 처리하는 중이어서 이번 알림은 보류합니다: {}", lock_path.string());
        pass.action = AlertAction::HeldBack;
        return pass;
    }
    const Json state = load_state(pass.state_path);
    if (!should_send_alert(state, fingerprint, interval)) {
        pass.action = AlertAction::HeldBack;
        return pass;
    }
    pass.subject = build_email_subject(overall, hostname);
    pass.body = build_email_body(results, overall, hostname, log_path);
    const std::string kakao_text = build_kakao_text(config, results, overall, hostname);
    // A state that cannot be recorded would resend on every run: prove it writable before anything goes out.
    save_json_file(pass.state_path, state, true);
    pass.outcome = send_enabled_notifications(config, pass.subject, pass.body, kakao_text);
    save_alert_state(pass.state_path, fingerprint);
    pass.action = AlertAction::Sent;
    return pass;
}

void log_alert_outcome(const AlertPassResult& pass) {
    const auto or_dash = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    switch (pass.action) {
    case AlertAction::Cleared:
        log_info("문제 없음. 상태 파일 초기화 완료: {}", pass.state_path.string());
        break;
    case AlertAction::DryRun:
        log_info("DRY-RUN 모드이므로 실제 메일은 발송하지 않습니다.");
        break;
    case AlertAction::HeldBack:
        log_info("동일한 알림 상태이므로 재발송 보류");
        break;
    case AlertAction::Sent:
        log_warning("문제 감지 알림 발송 완료: sent={} errors={}", or_dash(join(pass.outcome.sent, ",")),
                    or_dash(join(pass.outcome.errors, " | ")));
        break;
    }
}

} // namespace korvane

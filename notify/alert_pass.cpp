#include "notify/alert_pass.h"

#include "engine/alert_state.h"
#include "engine/log.h"
#include "engine/readers.h"
#include "engine/text.h"
#include "notify/kakao_text.h"
#include "notify/report.h"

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
    const Json state = load_state(pass.state_path);
    if (dry_run) {
        pass.action = AlertAction::DryRun;
        pass.subject = build_email_subject(overall, hostname);
        pass.body = build_email_body(results, overall, hostname, log_path);
        return pass;
    }
    if (!should_send_alert(state, fingerprint, interval)) {
        pass.action = AlertAction::HeldBack;
        return pass;
    }
    pass.subject = build_email_subject(overall, hostname);
    pass.body = build_email_body(results, overall, hostname, log_path);
    const std::string kakao_text = build_kakao_text(config, results, overall, hostname);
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

#include "view/monitor_job.h"

#include "engine/state/bridge_memory.h"
#include "engine/judgement/assessment.h"
#include "engine/state/alert_state.h"
#include "engine/judgement/device_reading.h"
#include "engine/base/error.h"
#include "engine/base/local_time.h"
#include "engine/log/log.h"
#include "engine/platform/platform.h"
#include "engine/base/readers.h"
#include "engine/state/seen_drives.h"
#include "engine/judgement/self_test.h"
#include "engine/base/text.h"
#include "notify/alert_pass.h"
#include "notify/kakao_auth.h"
#include "notify/kakao_send.h"
#include "notify/kakao_text.h"
#include "notify/report.h"
#include "notify/smtp.h"
#include "notify/webhook.h"

#include <fmt/format.h>

namespace korvane {
namespace {

bool contains(const std::vector<std::string>& items, const char* wanted) {
    return std::find(items.begin(), items.end(), wanted) != items.end();
}

// The drive a channel's test message is about.
DeviceResult test_drive() {
    DeviceResult sample;
    sample.identity = {"Korvane", "-", "-", "-", "Korvane GUI TEST", "-", "-"};
    sample.severity = Severity::Warning;
    sample.issues = {{Severity::Warning, "카카오 테스트 메시지"}};
    sample.smart_passed = true;
    return sample;
}

std::string display_name(const ScanDevice& entry) {
    const Json& name = json_at(entry, {"name"});
    return is_set(name) ? display_text(name) : "-";
}

} // namespace

std::string_view job_kind_name(JobKind kind) {
    switch (kind) {
    case JobKind::Check: return "check";
    case JobKind::Monitor: return "monitor";
    case JobKind::SmtpTest: return "smtp_test";
    case JobKind::KakaoTest: return "kakao_test";
    case JobKind::WebhookTest: return "webhook_test";
    case JobKind::SelfTestStart: return "self_test_start";
    case JobKind::SelfTestAbort: return "self_test_abort";
    case JobKind::SelfTestStatus: return "self_test_status";
    }
    return "monitor";
}

JobResult run_monitor_logic(Settings settings, const std::filesystem::path& config_path, JobKind kind,
                            const ProgressCallback& progress_callback, const DesktopChannel& desktop, const ScanDevice& drive) {
    const auto progress = [&](const std::string& text) {
        if (progress_callback)
            progress_callback(text);
    };
    const auto base_dir = config_path.parent_path();
    JobResult job;
    job.kind = kind;
    job.log_path = setup_logging(settings.logging, base_dir).string();
    job.hostname = host_name();
    job.life_floor_percent = settings.thresholds.life_floor_percent();
    progress("로그 파일: " + job.log_path);
    for (const std::string& warning : settings.warnings) {
        log_warning("{}", warning);
        progress(warning);
    }
    const KakaoTokenKeeper keeper(config_path, settings.kakao);

    if (kind == JobKind::SmtpTest) {
        const std::string body = fmt::format("Korvane GUI 테스트 메일\n\n호스트: {}\n시각: {}\n\n이 메일이 도착하면 SMTP 설정이 정상입니다.\n",
                                             job.hostname, format_display_local(local_now()));
        send_email(settings.smtp, "[KORVANE][GUI TEST] " + job.hostname, body);
        progress("SMTP 테스트 메일 발송 완료");
        job.mail_sent = true;
        job.kakao_sent = false;
        job.status_message = "SMTP 테스트 메일 발송 완료";
        return job;
    }
    if (kind == JobKind::KakaoTest) {
        const OverallSummary sample_summary{Severity::Ok, 0, 1};
        send_kakao_message(settings.kakao,
                           build_kakao_text(settings.kakao, {test_drive()}, sample_summary, job.hostname, MessageKind::Test));
        progress("카카오 테스트 발송 완료");
        job.overall = sample_summary;
        job.kakao_sent = true;
        job.status_message = "카카오 테스트 발송 완료";
        return job;
    }
    if (kind == JobKind::WebhookTest) {
        const OverallSummary sample_summary{Severity::Ok, 0, 1};
        send_webhook(settings.webhook, {MessageKind::Test, build_email_subject(sample_summary, job.hostname, MessageKind::Test), {},
                                        {test_drive()}, sample_summary, job.hostname});
        progress("웹 훅 테스트 전송 완료: " + settings.webhook.host());
        job.overall = sample_summary;
        job.status_message = "웹 훅 테스트 전송 완료";
        return job;
    }

    if (settings.smartctl_path.empty())
        throw KorvaneError(smartctl_not_found_message());
    log_info("smartctl 경로: {}", settings.smartctl_path);
    progress("smartctl 경로: " + settings.smartctl_path);
    if (is_self_test_job(kind)) {
        const std::string name = display_name(drive);
        if (kind != JobKind::SelfTestStatus) {
            run_self_test_command(settings.smartctl_path, drive,
                                  kind == JobKind::SelfTestStart ? SelfTestCommand::StartShort : SelfTestCommand::Abort,
                                  settings.smartctl_timeout);
            job.status_message = (kind == JobKind::SelfTestStart ? "짧은 자가 진단을 시작했습니다: " : "자가 진단을 중지했습니다: ") + name;
            log_info("{}", job.status_message);
            progress(job.status_message);
        }
        // The drive as it is now: the test's progress, or how it ended.
        const std::vector<ScanDevice> one{drive};
        AcceptedCounts accepted(get_accepted_counts_path(base_dir));
        job.results = read_and_evaluate_devices(one, settings, {}, &accepted);
        if (job.results.empty())
            throw KorvaneError(fmt::format("자가 진단 상태를 읽지 못했습니다: {}", name));
        if (kind == JobKind::SelfTestStatus)
            job.status_message = job.results.front().self_test ? describe_self_test(*job.results.front().self_test)
                                                               : "자가 진단: 지원하지 않음";
        job.overall = build_overall_summary(job.results);
        return job;
    }
    const auto devices = get_scan_devices(settings.devices, settings.smartctl_path, settings.smartctl_timeout);
    progress(fmt::format("검색된 장치 수: {}", devices.size()));
    std::vector<std::string> refused;
    const ReadingReport report{
        .reading = [&](const ScanDevice& entry) { progress("장치 읽는 중: " + display_name(entry)); },
        .skipped = [&](const ScanDevice& entry, const Json&) { progress("SSD/NVMe 아님, 제외: " + display_name(entry)); },
        .failed =
            [&](const ScanDevice& entry, const std::exception& error) {
                progress(fmt::format("장치 읽기 실패: {} / {}", display_name(entry), error.what()));
            },
        .access_denied = [&](const ScanDevice& entry) { refused.push_back(display_name(entry)); },
    };
    AcceptedCounts accepted(get_accepted_counts_path(base_dir));
    BridgeMemory bridges(get_bridge_memory_path(get_state_path(settings.dedupe, base_dir)));
    job.results = read_and_evaluate_devices(devices, settings, report, &accepted, &bridges);
    // No drive at all may be the one drive having fallen off the bus: the drives seen before still count.
    SeenDrives(get_seen_drives_path(get_state_path(settings.dedupe, base_dir))).account_for(job.results, refused);
    if (devices.empty() && job.results.empty()) {
        job.status_message = "모니터링할 장치를 찾지 못했습니다.";
        return job;
    }
    if (!refused.empty()) {
        if (job.results.empty())
            throw KorvaneError(access_denied_message(refused));
        progress(access_denied_message(refused));
    }
    if (job.results.empty()) {
        job.status_message = "최종 모니터링 대상 SSD/NVMe가 없습니다.";
        return job;
    }
    job.overall = build_overall_summary(job.results);
    progress(fmt::format("점검 완료: 전체 {}개 / 문제 {}개 / 상태 {}{}", job.overall.total_count, job.overall.problem_count,
                         severity_upper(job.overall.severity),
                         job.overall.unreadable_count ? fmt::format(" / 읽을 수 없는 장치 {}개", job.overall.unreadable_count) : ""));
    log_verdicts(job.overall, job.results);
    if (kind == JobKind::Check) {
        job.status_message = "디스크 점검 완료";
        return job;
    }
    if (settings.self_test_short_every_days) {
        SelfTestMemory self_tests(get_self_test_memory_path(get_state_path(settings.dedupe, base_dir)));
        for (const std::string& line : start_due_self_tests(job.results, settings, self_tests))
            progress(line);
    }

    if (!any_channel_configured(make_alert_channels(settings, desktop))) {
        // Nothing to alert through: the drives are still read, so the window and its icons stay current.
        job.status_message = "알림 채널이 없어 점검만 했습니다";
        return job;
    }
    const AlertPassResult pass =
        run_alert_pass(settings, base_dir, job.results, job.overall, job.hostname, job.log_path, false, desktop);
    job.outcome = pass.outcome;
    log_alert_outcome(pass);
    switch (pass.action) {
    case AlertAction::Cleared:
        job.status_message = "문제 없음. 상태 파일 초기화 완료";
        return job;
    case AlertAction::Recovered:
    case AlertAction::Sent: {
        std::vector<std::string> parts;
        if (!pass.outcome.sent.empty())
            parts.push_back("발송: " + join(pass.outcome.sent, ", "));
        if (!pass.outcome.errors.empty())
            parts.push_back("실패: " + join(pass.outcome.errors, " | "));
        job.status_message = pass.action == AlertAction::Recovered ? "정상 복구 알림 발송 완료" : "문제 감지 알림 발송 완료";
        if (!parts.empty())
            job.status_message += " (" + join(parts, " / ") + ")";
        job.mail_sent = contains(pass.outcome.sent, "email");
        job.kakao_sent = contains(pass.outcome.sent, "kakao");
        break;
    }
    case AlertAction::RecoveryPending:
        job.status_message = "모든 장치 정상. 다음 점검에서도 정상이면 정상 복구 알림 발송";
        return job;
    case AlertAction::HeldBack:
    case AlertAction::DryRun:
        job.status_message = "동일한 알림 상태이므로 재발송 보류";
        job.kakao_sent = false;
        break;
    }
    progress(job.status_message);
    return job;
}

} // namespace korvane

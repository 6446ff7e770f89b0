#include "view/monitor_job.h"

#include "pipeline/drive_check.h"
#include "pipeline/status_report.h"

#include "engine/base/error.h"
#include "engine/base/local_time.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/judgement/self_test.h"
#include "engine/log/log.h"
#include "engine/platform/platform.h"
#include "engine/state/seen_drives.h"
#include "notify/alert_pass.h"
#include "notify/heartbeat.h"
#include "notify/kakao_send.h"

#include <fmt/format.h>

namespace korvane {
namespace {

bool contains(const std::vector<std::string>& items, const char* wanted) {
    return std::find(items.begin(), items.end(), wanted) != items.end();
}

} // namespace

std::string job_name(JobKind kind, const JobTarget& target) {
    switch (kind) {
    case JobKind::Check: return "check";
    case JobKind::Monitor: return "monitor";
    case JobKind::ChannelTest: return target.channel == "email" ? "smtp_test" : target.channel + "_test";
    case JobKind::SelfTestStart: return "self_test_start";
    case JobKind::SelfTestAbort: return "self_test_abort";
    case JobKind::SelfTestStatus: return "self_test_status";
    }
    return "monitor";
}

namespace {

// A check, and for monitoring the alert pass after it: what the job says is in `job`.
void check_and_alert(JobResult& job, Settings& settings, const StatePaths& paths, JobKind kind, const DesktopChannel& desktop,
                     const std::function<void(const std::string&)>& progress) {
    const DriveCheck check = check_drives(settings, paths, false, progress);
    job.results = check.results;
    job.overall = check.summary;
    if (check.devices.empty() && job.results.empty()) {
        job.status_message = "모니터링할 장치를 찾지 못했습니다.";
        return;
    }
    if (check.only_refused())
        throw KorvaneError(access_denied_message(check.refused));
    if (job.results.empty()) {
        job.status_message = "최종 모니터링 대상 SSD/NVMe가 없습니다.";
        return;
    }
    if (kind == JobKind::Check) {
        job.status_message = "디스크 점검 완료";
        return;
    }
    if (!any_channel_configured(make_alert_channels(settings, desktop))) {
        // Nothing to alert through: the drives are still read, so the window and its icons stay current.
        job.status_message = "알림 채널이 없어 점검만 했습니다";
        start_self_tests(check, settings, paths, progress);
        return;
    }
    std::vector<std::string> self_tests;
    const AlertPassResult pass =
        alert_on(check, settings, paths, job.hostname, job.log_path, false, desktop, progress, self_tests);
    // The status report, when due, after the alert: its failure is said and it stays due; the alert stands.
    try {
        if (const StatusReport status = run_status_report(settings, paths, check, job.hostname, false, false, desktop);
            status.sent)
            progress("상태 보고를 보냈습니다: " + status.subject);
    } catch (const std::exception& error) {
        log_error("상태 보고를 보내지 못했습니다. 다음 점검에서 다시 보냅니다: {}", error.what());
        progress(std::string("상태 보고를 보내지 못했습니다: ") + error.what());
    }
    job.outcome = pass.outcome;
    switch (pass.action) {
    case AlertAction::Cleared: job.status_message = "문제 없음. 상태 파일 초기화 완료"; return;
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
        return;
    case AlertAction::HeldBack:
    case AlertAction::DryRun:
        job.status_message = "동일한 알림 상태이므로 재발송 보류";
        job.kakao_sent = false;
        break;
    }
    progress(job.status_message);
    return;
}

} // namespace

JobResult run_monitor_logic(Settings settings, const std::filesystem::path& config_path, JobKind kind,
                            const ProgressCallback& progress_callback, const DesktopChannel& desktop, const JobTarget& target) {
    const auto progress = [&](const std::string& text) {
        if (progress_callback)
            progress_callback(text);
    };
    const StatePaths paths = StatePaths::of(settings, config_path);
    JobResult job;
    job.kind = kind;
    job.log_path = utf8_text(setup_logging(settings.logging, paths.base_dir));
    job.hostname = host_name();
    job.life_floor_percent = settings.thresholds.life_floor_percent();
    progress("로그 파일: " + job.log_path);
    for (const std::string& warning : settings.warnings) {
        log_warning("{}", warning);
        progress(warning);
    }

    if (kind == JobKind::ChannelTest) {
        const ChannelTest test = send_channel_test(target.channel, settings, paths, job.hostname);
        progress(test.words.sent_progress);
        job.channel_test = test.words;
        job.overall = test.message.overall;
        job.outcome.sent = {target.channel};
        job.mail_sent = target.channel == "email";
        job.kakao_sent = target.channel == "kakao";
        job.status_message = test.words.sent_status;
        return job;
    }

    if (is_self_test_job(kind)) {
        const ScanDevice& drive = target.drive;
        if (settings.smartctl_path.empty())
            throw KorvaneError(smartctl_not_found_message());
        log_info("smartctl 경로: {}", settings.smartctl_path);
        progress("smartctl 경로: " + settings.smartctl_path);
        const std::string name = scan_entry_name(drive);
        if (kind != JobKind::SelfTestStatus) {
            run_self_test_command(settings.smartctl_path, drive,
                                  kind == JobKind::SelfTestStart ? SelfTestCommand::StartShort : SelfTestCommand::Abort,
                                  settings.smartctl_timeout);
            job.status_message =
                (kind == JobKind::SelfTestStart ? "짧은 자가 진단을 시작했습니다: " : "자가 진단을 중지했습니다: ") + name;
            log_info("{}", job.status_message);
            progress(job.status_message);
        }
        // The drive as it is now: the test's progress, or how it ended.
        const DriveCheck check = check_one_drive(settings, paths, drive);
        if (check.results.empty())
            throw KorvaneError(fmt::format("자가 진단 상태를 읽지 못했습니다: {}", name));
        job.results = check.results;
        job.overall = check.summary;
        if (kind == JobKind::SelfTestStatus)
            job.status_message =
                job.results.front().self_test ? describe_self_test(*job.results.front().self_test) : "자가 진단: 지원하지 않음";
        return job;
    }
    // Monitoring says to the heartbeat that it checked, or why it failed, as the scheduled check does.
    try {
        check_and_alert(job, settings, paths, kind, desktop, progress);
    } catch (const std::exception& error) {
        if (kind == JobKind::Monitor)
            ping_heartbeat(settings.heartbeat, true, error.what());
        throw;
    }
    if (kind == JobKind::Monitor)
        ping_heartbeat(settings.heartbeat, false, heartbeat_summary(job.results, job.overall));
    return job;
}

} // namespace korvane

#include "view/monitor_job.h"

#include "pipeline/run.h"

#include "engine/base/error.h"
#include "engine/base/local_time.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/judgement/self_test.h"
#include "engine/log/log.h"
#include "engine/platform/platform.h"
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

// How the window says what a check, or a monitoring run, did.
std::string describe_run(const RunOutcome& outcome) {
    const DriveCheck& check = outcome.check;
    if (check.devices.empty() && check.results.empty())
        return "모니터링할 장치를 찾지 못했습니다.";
    if (check.results.empty())
        return "최종 모니터링 대상 SSD/NVMe가 없습니다.";
    if (outcome.failure)
        return "실행 실패: " + *outcome.failure;
    if (outcome.checked_only) // nothing to alert through: the drives are still read, so the window stays current
        return "알림 채널이 없어 점검만 했습니다";
    if (!outcome.alert)
        return "디스크 점검 완료";
    const AlertPassResult& pass = *outcome.alert;
    switch (pass.action) {
    case AlertAction::Cleared: return "문제 없음. 상태 파일 초기화 완료";
    case AlertAction::RecoveryPending: return "모든 장치 정상. 다음 점검에서도 정상이면 정상 복구 알림 발송";
    case AlertAction::HeldBack:
    case AlertAction::DryRun: return "동일한 알림 상태이므로 재발송 보류";
    case AlertAction::Recovered:
    case AlertAction::Sent: break;
    }
    std::vector<std::string> parts;
    if (!pass.outcome.sent.empty())
        parts.push_back("발송: " + join(pass.outcome.sent, ", "));
    if (!pass.outcome.errors.empty())
        parts.push_back("실패: " + join(pass.outcome.errors, " | "));
    std::string text = pass.action == AlertAction::Recovered ? "정상 복구 알림 발송 완료" : "문제 감지 알림 발송 완료";
    if (!parts.empty())
        text += " (" + join(parts, " / ") + ")";
    return text;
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
        job.hard_disks_left_out = check.skipped;
        if (kind == JobKind::SelfTestStatus)
            job.status_message =
                job.results.front().self_test ? describe_self_test(*job.results.front().self_test) : "자가 진단: 지원하지 않음";
        return job;
    }
    const RunOutcome outcome = run_check(settings, paths,
                                         {.action = kind == JobKind::Monitor ? RunAction::Alert : RunAction::Read,
                                          .check_only_without_channels = true,
                                          .desktop = desktop,
                                          .log_path = job.log_path},
                                         {.progress = progress});
    // Nothing to show: the failure is the job's. With drives to show (none of them readable), they are shown with
    // their reasons and the failure is the status.
    if (outcome.failure && !outcome.nothing_readable)
        throw KorvaneError(*outcome.failure);
    job.results = outcome.check.results;
    job.overall = outcome.check.summary;
    job.hard_disks_left_out = outcome.check.skipped;
    job.status_message = describe_run(outcome);
    if (outcome.alert) {
        const AlertPassResult& pass = *outcome.alert;
        job.outcome = pass.outcome;
        job.mail_sent = contains(pass.outcome.sent, "email");
        if (pass.action == AlertAction::Sent || pass.action == AlertAction::Recovered)
            job.kakao_sent = contains(pass.outcome.sent, "kakao");
        else if (pass.action == AlertAction::HeldBack)
            job.kakao_sent = false;
        // The status is not said here as well: the window logs the job's status once, when it shows the result.
    }
    return job;
}

} // namespace korvane

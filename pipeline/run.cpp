#include "pipeline/run.h"

#include "engine/log/log.h"
#include "engine/platform/platform.h"
#include "notify/channels.h"
#include "notify/heartbeat.h"
#include "notify/kakao_auth.h"

#include <fmt/format.h>

namespace korvane {
namespace {

void say(const RunSinks& sinks, const std::string& text) {
    if (sinks.progress)
        sinks.progress(text);
}

// A run that read the drives and checked nothing fails: every drive refused, or not one readable.
void fail_when_nothing_checked(RunOutcome& outcome) {
    const DriveCheck& check = outcome.check;
    if (check.only_refused()) {
        outcome.failure = access_denied_message(check.refused);
    } else if (!check.results.empty() && check.summary.unreadable_count == check.summary.total_count) {
        outcome.failure = fmt::format("읽을 수 있는 장치가 없습니다 (읽을 수 없는 장치 {}개)", check.summary.unreadable_count);
        outcome.nothing_readable = true;
    }
}

// The status report when due, after the alert: a failure is said and it stays due; the alert stands. Asked for
// (--status-report), its failure is the run's.
void report_status(RunOutcome& outcome, Settings& settings, const StatePaths& paths, const RunRequest& request,
                   const RunSinks& sinks) {
    const bool asked = request.action == RunAction::StatusReport;
    try {
        StatusReport status =
            run_status_report(settings, paths, outcome.check, outcome.host, request.dry_run, asked, request.desktop);
        if (status.sent && !request.dry_run)
            say(sinks, "상태 보고를 보냈습니다: " + status.subject);
        if (status.sent)
            outcome.status_report = std::move(status);
    } catch (const std::exception& error) {
        if (asked)
            throw;
        log_error("상태 보고를 보내지 못했습니다. 다음 점검에서 다시 보냅니다: {}", error.what());
        outcome.status_report_error = error.what();
        say(sinks, std::string("상태 보고를 보내지 못했습니다: ") + error.what());
    }
}

// The alert pass and then the status report when due, decided and recorded under the alert state's lock (two runs at
// once send one alert and one report), with renewed Kakao tokens written back into the configuration however it ends;
// then, but for a dry run, the due self-tests, also when the pass failed, whose error follows them: a drive that hangs
// on the test command never holds an alert back. --status-report sends the report alone.
void alert_report_and_test(RunOutcome& outcome, Settings& settings, const StatePaths& paths, const RunRequest& request,
                           const RunSinks& sinks) {
    std::exception_ptr failed;
    try {
        if (request.check_only_without_channels && !any_channel_configured(make_alert_channels(settings, request.desktop))) {
            outcome.checked_only = true;
        } else {
            std::optional<FileLock> lock;
            if (!request.dry_run)
                lock.emplace(lock_alert_state(settings, paths.alert_state));
            const KakaoTokenKeeper keeper(paths.config, settings.kakao);
            if (request.action == RunAction::Alert) {
                outcome.alert = run_alert_pass(settings, paths.base_dir, outcome.check.results, outcome.check.summary,
                                               outcome.host, outcome.log_path, request.dry_run, request.desktop);
                log_alert_outcome(*outcome.alert);
            }
            report_status(outcome, settings, paths, request, sinks);
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (request.action == RunAction::Alert && !request.dry_run && settings.self_test_short_every_days) {
        outcome.self_tests_ran = true;
        outcome.self_tests = start_self_tests(outcome.check, settings, paths, sinks.progress);
    }
    if (failed)
        std::rethrow_exception(failed);
}

void read_then_act(RunOutcome& outcome, Settings& settings, const StatePaths& paths, const RunRequest& request,
                   const RunSinks& sinks) {
    outcome.check = check_drives(settings, paths, request.dry_run, sinks.progress);
    if (sinks.judged)
        sinks.judged(outcome.check);
    fail_when_nothing_checked(outcome);
    if (!outcome.failure && !outcome.check.results.empty() && request.action != RunAction::Read)
        alert_report_and_test(outcome, settings, paths, request, sinks);
}

} // namespace

int RunOutcome::exit_code(RunAction action) const {
    if (failure)
        return 2;
    return action == RunAction::Alert && check.summary.problem_count > 0 ? 1 : 0;
}

RunOutcome run_check(Settings& settings, const StatePaths& paths, const RunRequest& request, const RunSinks& sinks) {
    RunOutcome outcome;
    outcome.host = host_name();
    outcome.log_path = request.log_path;
    try {
        if (settings.smartctl_path.empty()) {
            log_error("{}", smartctl_not_found_message());
            outcome.failure = smartctl_not_found_message();
        } else {
            read_then_act(outcome, settings, paths, request, sinks);
        }
    } catch (const std::exception& error) {
        log_exception("프로그램 실행 중 치명적 오류", error);
        outcome.failure = error.what();
    }
    // Every alerting run says to the heartbeat that it checked, or why it failed; a dry run does not.
    if (request.action == RunAction::Alert && !request.dry_run)
        outcome.heartbeat = ping_heartbeat(settings.heartbeat, outcome.failure.has_value(),
                                           outcome.failure ? "실행 실패: " + *outcome.failure
                                                           : heartbeat_summary(outcome.check.results, outcome.check.summary));
    return outcome;
}

} // namespace korvane

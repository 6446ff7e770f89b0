#include "cli/check_run.h"

#include "engine/accepted_counts.h"
#include "engine/assessment.h"
#include "engine/device_reading.h"
#include "engine/json_file.h"
#include "engine/log.h"
#include "engine/metrics.h"
#include "engine/platform.h"
#include "engine/readers.h"
#include "engine/smartctl.h"
#include "engine/text.h"
#include "notify/alert_pass.h"
#include "notify/kakao_auth.h"
#include "notify/report.h"
#include "notify/smtp.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace korvane {
int run_check(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("SSD/NVMe SMART 상태를 점검하고 문제가 있으면 메일을 발송합니다.", "korvane-check");
    app.set_help_flag("-h,--help", "이 도움말을 보여 주고 끝냅니다.");
    std::string config_option = utf8_text(program_dir() / "config.json");
    bool dry_run = false;
    bool test_email = false;
    app.add_option("--config", config_option, "설정 파일 경로(JSON). 기본값: ./config.json");
    app.add_flag("--dry-run", dry_run, "메일을 보내지 않고 화면/로그에만 결과를 출력합니다.");
    app.add_flag("--test-email", test_email, "현재 점검 결과와 상관없이 테스트 메일을 1회 발송합니다.");
    std::string format_option = "text";
    app.add_option("--format", format_option, "출력 형식: text(기본) 또는 json (결과와 요약을 JSON 문서 하나로 출력).")
        ->check(CLI::IsMember({"text", "json"}));
    std::string acknowledge_option, acknowledge_clear_option;
    auto* acknowledge = app.add_option("--acknowledge", acknowledge_option,
                                       "장치(이름 또는 시리얼)의 현재 오류 수를 확인된 값으로 기록하고 끝냅니다. 이후에는 "
                                       "그 뒤로 늘어난 오류만 판정합니다.");
    auto* acknowledge_clear =
        app.add_option("--acknowledge-clear", acknowledge_clear_option, "장치(이름 또는 시리얼)의 확인된 오류 수를 지우고 끝냅니다.")
            ->excludes(acknowledge);
    std::string metrics_option;
    app.add_option("--metrics-file", metrics_option,
                   "점검 결과를 Prometheus 텍스트 형식으로 이 파일에 씁니다 (node_exporter textfile 수집기용).");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        err << app.help() << "오류: " << error.what() << '\n';
        return 2;
    }
    // An empty or option-like name would match a drive without a serial, or fall through to a whole check.
    for (const auto* option : {acknowledge, acknowledge_clear}) {
        const std::string& value = option == acknowledge ? acknowledge_option : acknowledge_clear_option;
        if (option->count() > 0 && (trim(value).empty() || value.front() == '-')) {
            err << "오류: " << option->get_name() << "에는 장치 이름(예: /dev/nvme0)이나 시리얼이 필요합니다: '" << value
                << "'\n";
            return 2;
        }
    }

    // With --format json, standard output carries one document instead of the texts; the exit code is the same.
    const bool json_output = format_option == "json";
    Json report = {{"schema_version", 1}};
    const auto finish = [&](int code) {
        if (json_output) {
            report["exit_code"] = code;
            out << report.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
        }
        return code;
    };
    const auto fail = [&](const std::string& message) {
        report["error"] = message;
        if (!json_output)
            out << message << '\n';
        return finish(2);
    };

    const auto config_path = std::filesystem::absolute(utf8_path(config_option)).lexically_normal();
    if (!std::filesystem::exists(config_path))
        return fail("설정 파일이 없습니다: " + utf8_text(config_path));
    Settings settings;
    try {
        settings = read_settings(load_json_file(config_path));
    } catch (const std::exception& error) {
        return fail(std::string("설정 파일 로드 실패: ") + error.what());
    }
    const auto base_dir = config_path.parent_path();
    std::filesystem::path log_path;
    try {
        log_path = setup_logging(settings.logging, base_dir, json_output);
    } catch (const std::exception& error) {
        return fail(std::string("로그를 열 수 없습니다: ") + error.what());
    }

    log_info("SSD 모니터링 시작");
    log_info("설정 파일: {}", utf8_text(config_path));
    warn_about_unset_thresholds(settings.thresholds);
    for (const std::string& warning : settings.warnings)
        log_warning("{}", warning);
    if (settings.smartctl_path.empty()) {
        log_error("{}", smartctl_not_found_message());
        return fail("실행 실패: " + smartctl_not_found_message());
    }
    log_info("smartctl 경로: {}", settings.smartctl_path);

    const auto started = std::chrono::steady_clock::now();
    // Written on every run that got as far as a list of drives, before anything is sent, so a failed
    // send never leaves the dashboard without the check's readings.
    const auto write_metrics = [&](const std::vector<DeviceResult>& results) {
        if (metrics_option.empty())
            return;
        const auto finished = std::chrono::system_clock::now();
        const std::string text = render_prometheus_metrics(
            results, std::chrono::duration_cast<std::chrono::seconds>(finished.time_since_epoch()).count(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        try {
            const auto path = std::filesystem::absolute(utf8_path(metrics_option));
            refuse_special_file(path);
            write_public_file_atomically(path, text); // no secrets, and read by the exporter's own user
        } catch (const std::exception& error) {
            log_error("메트릭 파일을 쓰지 못했습니다: {}", error.what());
        }
    };

    try {
        const auto devices = get_scan_devices(settings.devices, settings.smartctl_path);
        if (devices.empty()) {
            log_warning("모니터링할 장치를 찾지 못했습니다.");
            write_metrics({});
            return finish(0);
        }
        std::vector<std::string> refused;
        const ReadingReport reading_report{
            .reading = {},
            .skipped = [](const ScanDevice&, const Json& document) {
                log_info("SSD/NVMe로 보이지 않아 제외합니다: {}", get_device_identity(document).name);
            },
            .failed = [](const ScanDevice& entry, const std::exception& error) {
                const Json& name = json_at(entry, {"name"});
                log_exception(fmt::format("장치 읽기 실패: {}", is_set(name) ? display_text(name) : "unknown"), error);
            },
            .access_denied = [&](const ScanDevice& entry) { refused.push_back(display_text(json_at(entry, {"name"}))); },
        };
        // A dry run changes no file: a damaged baseline is only warned about, and lower counts are not dropped.
        AcceptedCounts accepted(get_accepted_counts_path(base_dir), dry_run);
        const auto results = read_and_evaluate_devices(devices, settings, reading_report, &accepted);
        if (!refused.empty()) {
            log_warning("{}", access_denied_message(refused));
            report["access_denied"] = refused;
            // Not one drive could be read: nothing was checked, which must not pass for a healthy run.
            if (results.empty())
                return fail("실행 실패: " + access_denied_message(refused));
            if (!json_output)
                out << access_denied_message(refused) << '\n';
        }
        if (results.empty()) {
            log_warning("최종 모니터링 대상 SSD/NVMe가 없습니다.");
            write_metrics({});
            return finish(0);
        }
        if (const std::string wanted = acknowledge_option + acknowledge_clear_option; !wanted.empty()) {
            const auto drive = std::find_if(results.begin(), results.end(), [&](const DeviceResult& result) {
                return result.identity.name == wanted || (result.identity.serial != "-" && result.identity.serial == wanted);
            });
            if (drive == results.end())
                return fail("이 이름이나 시리얼의 장치를 찾지 못했습니다: " + wanted);
            const std::string who = fmt::format("{} ({}, 시리얼 {})", drive->identity.name, drive->identity.model,
                                                drive->identity.serial);
            std::string message;
            if (!acknowledge_option.empty())
                message = fmt::format("현재 오류 수를 확인했습니다: {} - {}. 이후에는 늘어난 오류만 알립니다.", who,
                                      describe_counts(accepted.accept(*drive)));
            else
                message = accepted.clear(*drive) ? fmt::format("확인한 오류 수를 지웠습니다: {}", who)
                                                 : fmt::format("확인한 오류 수가 없습니다: {}", who);
            log_info("{}", message);
            report["message"] = message;
            if (!json_output)
                out << message << '\n';
            return finish(0);
        }
        const OverallSummary summary = build_overall_summary(results);
        const std::string host = host_name();
        log_verdicts(summary, results);
        write_metrics(results);
        report["host"] = host;
        report["summary"] = {{"severity", summary.severity}, {"total_count", summary.total_count},
                             {"problem_count", summary.problem_count}};
        report["drives"] = Json::array();
        for (const DeviceResult& result : results)
            report["drives"].push_back(device_result_to_json(result));

        if (test_email) {
            const std::string subject = build_email_subject(summary, host, MessageKind::Test);
            const std::string body = build_email_body(results, summary, host, utf8_text(log_path), kTestMailNote);
            report["test_email"] = {{"subject", subject}, {"body", body}, {"sent", !dry_run}};
            if (dry_run) {
                log_info("DRY-RUN 모드이므로 테스트 메일은 발송하지 않습니다.");
                if (!json_output)
                    out << "\n=== TEST EMAIL SUBJECT ===\n" << subject << "\n\n=== TEST EMAIL BODY ===\n" << body << '\n';
                return finish(0);
            }
            send_email(settings.smtp, subject, body);
            log_info("테스트 메일 발송 완료");
            return finish(0);
        }

        AlertPassResult pass;
        {
            const KakaoTokenKeeper keeper(config_path, settings.kakao);
            pass = run_alert_pass(settings, base_dir, results, summary, host, utf8_text(log_path), dry_run);
        }
        log_alert_outcome(pass);
        report["alert"] = {{"action", alert_action_name(pass.action)},
                           {"sent", pass.outcome.sent},
                           {"errors", pass.outcome.errors}};
        if (!pass.subject.empty()) {
            report["alert"]["subject"] = pass.subject;
            report["alert"]["body"] = pass.body;
            report["alert"]["recovery"] = pass.recovery;
        }
        const char* const heading = pass.recovery ? "RECOVERY" : "ALERT";
        if (pass.action == AlertAction::DryRun && !pass.subject.empty() && !json_output)
            out << "\n=== " << heading << " SUBJECT ===\n" << pass.subject << "\n\n=== " << heading << " BODY ===\n"
                << pass.body << '\n';
        return finish(summary.problem_count > 0 ? 1 : 0);
    } catch (const std::exception& error) {
        log_exception("프로그램 실행 중 치명적 오류", error);
        return fail(std::string("실행 실패: ") + error.what());
    }
}

} // namespace korvane

/*
 * Runs one invocation of the check from argv to exit code: options are parsed and checked first,
 * then the configuration is loaded and logging set up, and only then does one of the modes run.
 * Forgetting a drive and printing the history return before any drive is read; the other modes
 * share one run_check call and differ in what they render from its RunOutcome. CheckOutput goes
 * through all of them and gathers the JSON report while text is printed at once, so a mode ends by
 * returning finish() or fail(). The CSV history is the exception and writes straight to the
 * stream.
 */
#include "cli/check_run.h"

#include "pipeline/run.h"

#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/judgement/assessment.h"
#include "engine/judgement/metrics.h"
#include "engine/life/life_record.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "engine/smartctl/smartctl.h"
#include "engine/state/accepted_counts.h"
#include "notify/alert_pass.h"
#include "notify/drive_report.h"
#include "notify/report.h"
#include "notify/smtp.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <variant>

namespace korvane {
namespace {

// What a run prints: texts, or with --format json one document at the end; the exit code is the same.
class CheckOutput {
public:
    CheckOutput(std::ostream& out, bool json) : out_(out), json_(json) {}
    bool json() const { return json_; }
    // Callers fill this in text mode too, where it is simply not printed, so they need no branch
    // on the format.
    Json& report() { return report_; }
    // A text for the user; with JSON output it goes into the report only. A drive's serial or a server's reply may
    // hold control characters (an escape sequence, a carriage return) that would rewrite what a terminal or the
    // journal shows: they are written escaped, as the log writes them; only the line breaks stay.
    void say(const std::string& text) {
        // Nothing is stored here: a caller whose text matters to a JSON reader must put it in
        // report() itself.
        if (json_)
            return;
        // The bound is inclusive, so an empty text still prints one empty line and a trailing
        // break prints one more: "a\n" (size 2) writes "a" from start 0, then an empty line from
        // start 2, and stops at start 3.
        for (std::size_t start = 0; start <= text.size();) {
            // find gives npos on the last line; min turns that into the end of the text, and start
            // = end + 1 then ends the loop.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            out_ << escape_control_characters(std::string_view(text).substr(start, end - start), text.size()) << '\n';
            start = end + 1;
        }
    }
    // Call it once and last: with JSON this is the one place where the document is written, and a
    // second call would write a second document. The code comes back unchanged, so callers can
    // return the result directly.
    int finish(int code) {
        if (json_) {
            report_["exit_code"] = code;
            out_ << report_.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
        }
        return code;
    }
    // The message goes both ways, into "error" and to the text output, and the exit code is 2.
    // Whatever the report already holds stays in it beside the error.
    int fail(const std::string& message) {
        report_["error"] = message;
        say(message);
        return finish(2);
    }

private:
    std::ostream& out_;
    bool json_;
    // Set from the start, so that a document ending early in fail() carries the version too.
    Json report_ = {{"schema_version", 1}};
};

// What a check found, for the action that follows it.
struct CheckFindings {
    // A reference, not a copy: the vector must outlive this object, which is therefore built only
    // for the length of a call.
    const std::vector<DeviceResult>& results;
    OverallSummary summary;
    std::string host;
    std::string log_path;
};

// --acknowledge / --acknowledge-clear: the drive's error counts accepted, or forgotten.
int acknowledge_drive(CheckOutput& output, AcceptedCounts& accepted, const std::vector<DeviceResult>& results,
                      const std::string& wanted, bool clear) {
    // The first match wins, by name or by serial. A serial of "-" stands for a drive without one,
    // so it is kept out of the comparison; otherwise "-" would pick the first such drive.
    const auto drive = std::find_if(results.begin(), results.end(), [&](const DeviceResult& result) {
        return result.identity.name == wanted || (result.identity.serial != "-" && result.identity.serial == wanted);
    });
    if (drive == results.end())
        return output.fail("이 이름이나 시리얼의 장치를 찾지 못했습니다: " + wanted);
    const std::string who =
        fmt::format("{} ({}, 시리얼 {})", drive->identity.name, drive->identity.model, drive->identity.serial);
    // The change itself happens while the message is built: accept() returns the counts to
    // describe, and clear() tells whether there was anything to forget. Having nothing to forget
    // is still a success with exit code 0.
    std::string message;
    if (!clear)
        message = fmt::format("현재 오류 수를 확인했습니다: {} - {}. 이후에는 늘어난 오류만 알립니다.", who,
                              describe_counts(accepted.accept(*drive)));
    else
        message = accepted.clear(*drive) ? fmt::format("확인한 오류 수를 지웠습니다: {}", who)
                                         : fmt::format("확인한 오류 수가 없습니다: {}", who);
    log_info("{}", message);
    output.report()["message"] = message;
    output.say(message);
    return output.finish(0);
}

// --test-email: one mail of the check's findings, whatever they are.
int send_test_mail(CheckOutput& output, const Settings& settings, const CheckFindings& found, bool dry_run) {
    const std::string subject = build_email_subject(found.summary, found.host, MessageKind::Test);
    const std::string body = build_email_body(found.results, found.summary, found.host, found.log_path, kTestMailNote);
    output.report()["test_email"] = {{"subject", subject}, {"body", body}, {"sent", !dry_run}};
    if (dry_run) {
        log_info("DRY-RUN 모드이므로 테스트 메일은 발송하지 않습니다.");
        output.say("\n=== TEST EMAIL SUBJECT ===\n" + subject + "\n\n=== TEST EMAIL BODY ===\n" + body);
        return output.finish(0);
    }
    // Nothing is caught here: an exception leaves for the handler in run_check_command, which logs
    // it and ends the run with code 2, so the success line below is not logged.
    send_email(settings.smtp, subject, body);
    log_info("테스트 메일 발송 완료");
    return output.finish(0);
}

// What the status report did at this check: shown for a dry run, said when sent; a failure is said, and the report
// stays due.
void render_status_report(CheckOutput& output, const RunOutcome& outcome, bool dry_run) {
    // The error is looked at only when there is no report to show. With neither, the key
    // "status_report" stays out of the JSON, which tells a reader that no report was attempted or
    // due at this check.
    if (const auto& status = outcome.status_report) {
        output.report()["status_report"] = {{"subject", status->subject}, {"body", status->body}, {"sent", status->outcome.sent}};
        output.say(dry_run ? fmt::format("\n=== STATUS SUBJECT ===\n{}\n\n=== STATUS BODY ===\n{}", status->subject, status->body)
                           : "상태 보고를 보냈습니다: " + status->subject);
    } else if (!outcome.status_report_error.empty()) {
        output.report()["status_report"] = {{"error", outcome.status_report_error}};
        output.say("상태 보고를 보내지 못했습니다: " + outcome.status_report_error);
    }
}

// The alert pass: alerted, held back, or the all-clear sent; a dry run shows the texts.
void render_alert(CheckOutput& output, const AlertPassResult& pass) {
    Json& reported = output.report()["alert"];
    // These three keys are set on each call; the rest are added below only when there is something
    // to put in them, so a JSON reader must allow for their absence.
    reported = {{"action", alert_action_name(pass.action)}, {"sent", pass.outcome.sent}, {"errors", pass.outcome.errors}};
    if (!pass.subject.empty()) {
        reported["subject"] = pass.subject;
        reported["body"] = pass.body;
        reported["recovery"] = pass.recovery;
    }
    // A recovery is the all-clear and goes through the same path as an alert; only the heading and
    // the "recovery" key tell them apart.
    const char* const heading = pass.recovery ? "RECOVERY" : "ALERT";
    if (!pass.held_back_reason.empty())
        reported["held_back_reason"] = pass.held_back_reason;
    // Only a dry run prints the mail's text. A real run leaves it to the JSON report, so a
    // scheduled check does not repeat the mail on its output.
    if (pass.action == AlertAction::DryRun && !pass.subject.empty())
        output.say(fmt::format("\n=== {} SUBJECT ===\n{}\n\n=== {} BODY ===\n{}", heading, pass.subject, heading, pass.body));
    if (!pass.held_back_reason.empty())
        output.say("\n실제 점검이라면 이 알림을 지금 보내지 않습니다: " + pass.held_back_reason);
}

// `--report`: each drive asked for as plain text (in JSON output, as `reports`); none matching is a failure.
int print_drive_reports(CheckOutput& output, const std::vector<DeviceResult>& results, const std::string& wanted,
                        bool show_serials) {
    Json& reports = output.report()["reports"] = Json::array();
    for (const DeviceResult& result : results) {
        // An empty name lets every drive through. Unlike acknowledge_drive, the loop goes on after
        // a match, so each drive that fits is printed.
        if (!wanted.empty() && result.identity.name != wanted && result.identity.serial != wanted)
            continue;
        std::string text;
        // Three sources, best first: the full smartctl report of this run, the last reading of a
        // sleeping drive, and otherwise just a reason. show_serials is handed on here because this
        // text includes the identity.
        if (result.smartctl_report)
            text = format_drive_report(build_drive_report(*result.smartctl_report, result, show_serials), result);
        else if (result.asleep) { // as it was last read, and said so
            // The results are const and shared with the caller, so the serial is masked in a copy.
            DeviceResult shown = result;
            if (!show_serials)
                shown.identity.serial = mask_serial(shown.identity.serial);
            text = fmt::format("=== {} ({}) ===\n{}\n{}\n", drive_display_name(result), result.identity.name,
                               absence_text(result), format_device_report(shown));
        } else
            text = fmt::format("=== {} ({}) ===\n{}\n", drive_display_name(result), result.identity.name,
                               result.unreadable_reason.value_or(result.issues.empty() ? "-" : result.issues.front().message));
        reports.push_back(text);
        output.say(text);
    }
    // In JSON the document then holds both an empty "reports" array and "error".
    if (reports.empty())
        return output.fail(wanted.empty() ? "실행 실패: 점검한 장치가 없습니다."
                                          : "실행 실패: 점검한 장치 중에 이 이름이나 시리얼이 없습니다: " + wanted);
    return output.finish(0);
}

// A CSV field, quoted when it must be.
std::string csv_field(const std::string& text) {
    // A comma, a quote or a line break would otherwise split the field or the row; other text goes
    // out as it is.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // A quote inside a quoted field is doubled: a"b,c becomes "a""b,c".
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// `--history`: the life record of each drive asked for, read only; a record that is not there or holds no such
// drive is a failure said in words.
int print_history(CheckOutput& output, std::ostream& out, const std::filesystem::path& record_path, const std::string& wanted,
                  std::optional<LocalTime> since, bool csv, bool show_serials) {
    const auto record = LifeRecord::open(record_path, false);
    if (!record)
        return output.fail("기록된 측정값이 없습니다: " + utf8_text(record_path));
    // The judged figures first, in the order --format json gives them, then every other value by name.
    static const std::vector<std::string> kJudged = {"temperature_c",  "life_left_percent", "percentage_used",
                                                     "power_on_hours", "host_writes_bytes", "host_reads_bytes"};
    struct Shown {
        LifeDrive drive;
        std::vector<LifePoint> points;
    };
    std::vector<Shown> shown;
    // The union of value names over the drives and points shown. Points need not hold the same
    // values, so the columns can be settled only after this loop has read them all.
    std::set<std::string> names;
    for (LifeDrive& drive : record->drives()) {
        // The comparison needs the full serial, so it must come before the masking below; a masked
        // one would no longer match what the user typed.
        if (!wanted.empty() && drive.name != wanted && drive.serial != wanted && drive.key != wanted)
            continue;
        // Read before the drive is moved into the list, since drive.id is needed here. A drive
        // with no reading in the range is still listed, with zero points.
        std::vector<LifePoint> points = record->readings(drive.id, since);
        for (const LifePoint& point : points)
            for (const auto& [name, value] : point.values)
                names.insert(name);
        if (!show_serials)
            drive.serial = mask_serial(drive.serial);
        shown.push_back({std::move(drive), std::move(points)});
    }
    if (shown.empty())
        return output.fail(wanted.empty() ? "기록된 장치가 없습니다."
                                          : "기록된 장치 중에 이 이름이나 시리얼이 없습니다: " + wanted);
    std::vector<std::string> columns;
    // erase() returns 1 only for a name that was present, so a judged figure moves from the set to
    // the columns and is not listed twice. With temperature_c, host_writes_bytes and, say,
    // crc_errors in the set, the order becomes temperature_c, host_writes_bytes, crc_errors.
    for (const std::string& name : kJudged)
        if (names.erase(name))
            columns.push_back(name);
    columns.insert(columns.end(), names.begin(), names.end());
    if (csv) {
        // Written straight to the stream: say() would add line breaks and notices, and a CSV
        // reader expects nothing but the header and the rows. The seven names here must match the
        // seven fields of each row below, in number and order.
        out << "name,serial,model,label,at,severity,self_test";
        for (const std::string& name : columns)
            out << ',' << csv_field(name);
        out << '\n';
        for (const auto& [drive, points] : shown)
            for (const LifePoint& point : points) {
                out << fmt::format("{},{},{},{},{},{},{}", csv_field(drive.name), csv_field(drive.serial), csv_field(drive.model),
                                   csv_field(drive.label), format_iso_local(point.at), severity_word(point.severity),
                                   self_test_outcome_word(point.self_test));
                for (const std::string& name : columns) {
                    // The comma is written whether or not the point has the value, so a missing
                    // one is an empty field and every row keeps 7 plus columns.size() fields.
                    out << ',';
                    if (const auto value = point.values.find(name); value != point.values.end())
                        out << value->second;
                }
                out << '\n';
            }
        return 0;
    }
    Json& drives = output.report()["drives"] = Json::array();
    for (const auto& [drive, points] : shown) {
        // The reference is to the element just added and is used only within this turn; the next
        // emplace_back may move the array's elements.
        Json& entry = drives.emplace_back(Json{{"name", drive.name},
                                               {"serial", drive.serial},
                                               {"model", drive.model},
                                               {"label", drive.label},
                                               {"points", Json::array()}});
        output.say(fmt::format("=== {} ({}) · {} · 측정 {}개 ===", drive.label.empty() ? model_name_of(drive.model) : drive.label,
                               drive.name, drive.serial, points.size()));
        for (const LifePoint& point : points) {
            // Only values the point has are written, so a missing one is an absent key rather than
            // null or zero, which could be taken for a reading.
            Json values = Json::object();
            for (const std::string& name : columns)
                if (const auto value = point.values.find(name); value != point.values.end())
                    values[name] = value->second;
            entry["points"].push_back({{"at", format_iso_local(point.at)},
                                       {"severity", severity_word(point.severity)},
                                       {"self_test", self_test_outcome_word(point.self_test)},
                                       {"values", std::move(values)}});
            // A missing value shows as "-", without the unit; a temperature_c of 34 shows as 34°C.
            const auto figure = [&](const char* name, const char* unit) {
                const auto value = point.values.find(name);
                return value == point.values.end() ? std::string("-") : fmt::format("{}{}", value->second, unit);
            };
            // Looked up apart from figure(), because bytes are turned into a readable size and not
            // just followed by a unit.
            const auto written = point.values.find("host_writes_bytes");
            output.say(fmt::format(
                "{}  온도 {} · 수명 {} · 사용 {} · 사용시간 {} · 쓰기 {} · 판정 {}", format_display_local(point.at),
                figure("temperature_c", "°C"), figure("life_left_percent", "%"), figure("percentage_used", "%"),
                figure("power_on_hours", "시간"), written == point.values.end() ? "-" : format_written_bytes(written->second),
                severity_word(point.severity)));
        }
    }
    output.say("모든 값은 --format json 또는 --format csv로 볼 수 있습니다.");
    return output.finish(0);
}

// What the command line asked for.
struct CheckOptions {
    // Beside the program and not in the current directory, so a scheduled run finds the same file
    // wherever it is started from. The help text quotes this value, so it must be set before the
    // options are declared.
    std::string config = utf8_text(program_dir() / "config.json");
    bool dry_run = false;
    bool test_email = false;
    std::string format = "text";
    // At most one of the two is filled, since their options exclude each other; run_check_command
    // relies on that when it joins them.
    std::string acknowledge, acknowledge_clear;
    std::optional<std::string> forget;
    std::string metrics;
    /// `--report`: the drive named (empty: every drive) as plain text.
    std::optional<std::string> report;
    bool show_serials = false;
    bool status_report = false;
    /// `--history`: the life record of the drive named (empty: every drive), from `since` on.
    std::optional<std::string> history;
    std::optional<LocalTime> since;
};

// The options, or the exit code of a run that ends here: the help, or a usage error.
// A refused command line in the user's words. The parser's own text says which argument: it is kept where
// the words are its own (an argument it does not know, say).
std::string usage_error_text(const CLI::ParseError& error) {
    const std::string what = error.what();
    // Takes what follows the first ": ", so "reason: --foo" gives "--foo"; without a colon the
    // whole text is kept. The 2 skips the colon and the space.
    const auto after_colon = [&] { return what.substr(what.find(": ") == std::string::npos ? 0 : what.find(": ") + 2); };
    // Takes what stands before the first colon, or the whole text when there is none.
    const auto option = [&] { return what.substr(0, what.find(':')); };
    if (dynamic_cast<const CLI::ExtrasError*>(&error))
        return "알 수 없는 인수입니다: " + after_colon();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error))
        return option() + "에 값이 필요합니다.";
    // " requires " is 10 characters long, hence the + 10: "--since requires --history" is split
    // into "--since" and "--history". If the parser words it differently, the search fails and the
    // general message at the end is used.
    if (dynamic_cast<const CLI::RequiresError*>(&error)) {
        const auto at = what.find(" requires ");
        if (at != std::string::npos)
            return what.substr(0, at) + "은(는) " + what.substr(at + 10) + "와 함께만 쓸 수 있습니다.";
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
        const auto at = what.find(" excludes ");
        if (at != std::string::npos)
            return what.substr(0, at) + "과(와) " + what.substr(at + 10) + "은(는) 함께 쓸 수 없습니다.";
    }
    return "명령줄을 읽지 못했습니다: " + what;
}

// Returns either the options or an exit code, in which case the help or the error has already been
// written and the caller only has to return. Rules the parser cannot express, such as csv needing
// --history, are checked after the parse.
std::variant<CheckOptions, int> parse_check_options(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CheckOptions options;
    CLI::App app("SSD/NVMe SMART 상태를 점검하고 문제가 있으면 메일을 발송합니다.", "korvane-check");
    // The help in the user's words: its headings, and what each option takes.
    // Device names start with a slash ("/dev/sda") on Windows too: never read as a Windows-style option.
    app.allow_windows_style_options(false);
    app.get_formatter()->label("Usage", "사용법");
    app.get_formatter()->label("OPTIONS", "옵션");
    app.option_defaults()->group("옵션");
    app.set_help_flag("-h,--help", "이 도움말을 보여 주고 끝냅니다.");
    app.add_option("--config", options.config, "설정 파일 경로(JSON). 기본값: 프로그램 옆의 config.json (" + options.config + ")")
        ->type_name("FILE");
    app.add_flag("--dry-run", options.dry_run, "메일을 보내지 않고 화면/로그에만 결과를 출력합니다.");
    app.add_flag("--test-email", options.test_email, "현재 점검 결과와 상관없이 테스트 메일을 1회 발송합니다.");
    app.add_option("--format", options.format,
                   "출력 형식: text(기본) 또는 json (결과와 요약을 JSON 문서 하나로 출력); --history에는 csv도.")
        ->type_name("text|json|csv");
    auto* acknowledge = app.add_option("--acknowledge", options.acknowledge,
                                       "장치(이름 또는 시리얼)의 현재 오류 수를 확인된 값으로 기록하고 끝냅니다. 이후에는 "
                                       "그 뒤로 늘어난 오류만 판정합니다.")
                            ->type_name("DEVICE");
    auto* acknowledge_clear = app.add_option("--acknowledge-clear", options.acknowledge_clear,
                                             "장치(이름 또는 시리얼)의 확인된 오류 수를 지우고 끝냅니다.")
                                  ->type_name("DEVICE")
                                  ->excludes(acknowledge);
    // The parser keeps references to the options' variables and writes through them during
    // parse(), so they must live until then. Locals like this one are copied into the optionals
    // afterwards, where "not given" and "given without a name" stay apart.
    std::string forget_option;
    auto* forget =
        app.add_option(
               "--forget", forget_option,
               "이전에 있다가 보이지 않는 장치(시리얼 또는 이름)를 기억에서 지우고 끝냅니다. 그 장치는 더 이상 알리지 않습니다.")
            ->type_name("DEVICE")
            ->excludes(acknowledge)
            ->excludes(acknowledge_clear);
    app.add_option("--metrics-file", options.metrics,
                   "점검 결과를 Prometheus 텍스트 형식으로 이 파일에 씁니다 (node_exporter textfile 수집기용).")
        ->type_name("FILE");
    std::string report_option;
    // expected(0, 1) lets the option stand alone: the string is then empty, and only count() tells
    // that it was given.
    auto* report = app.add_option("--report", report_option,
                                  "장치(이름 또는 시리얼, 없으면 모든 장치)의 정보, 판정, SMART 속성, 자가 진단 기록을 "
                                  "글로 출력하고 끝냅니다. 파일을 쓰거나 알림을 보내지 않습니다.")
                       ->type_name("[DEVICE]")
                       ->expected(0, 1);
    std::string history_option, since_option;
    auto* history = app.add_option("--history", history_option,
                                   "장치(이름 또는 시리얼, 없으면 모든 장치)의 기록된 측정값을 모두 출력하고 끝냅니다 "
                                   "(--format text, json 또는 csv). 파일을 쓰거나 알림을 보내지 않습니다.")
                        ->type_name("[DEVICE]")
                        ->expected(0, 1)
                        ->excludes(report);
    auto* since = app.add_option("--since", since_option, "--history에서 이 날짜(YYYY-MM-DD)부터의 측정값만 출력합니다.")
                      ->type_name("DATE")
                      ->needs(history);
    app.add_flag("--show-serials", options.show_serials, "--report와 --history에서 시리얼을 가리지 않고 모두 보여 줍니다.");
    app.add_flag("--status-report", options.status_report,
                 "모든 장치의 상태 보고를 지금 설정된 알림 채널로 보내고 끝냅니다 (--dry-run이면 보내지 않고 보여 줍니다).");
    // What an option cannot go with is said at the end of its description: beside its name it would run into the
    // description's column.
    for (CLI::Option* option : app.get_options()) {
        std::string description = option->get_description();
        const auto names = [](const std::set<CLI::Option*>& others) {
            std::vector<std::string> listed;
            listed.reserve(others.size());
            for (const CLI::Option* other : others)
                listed.push_back(other->get_name());
            return join(listed, ", ");
        };
        if (!option->get_needs().empty())
            description += " " + names(option->get_needs()) + "와(과) 함께만 씁니다.";
        if (!option->get_excludes().empty())
            description += " " + names(option->get_excludes()) + "와(과) 함께 쓸 수 없습니다.";
        // option_text replaces all that the formatter would put after the option's name, its own
        // needs and excludes notes included, so the type name is given back here. Options without
        // such notes keep the formatter's text.
        if (description != option->get_description())
            option->description(description)->option_text(option->get_type_name());
    }
    try {
        // CallForHelp derives from ParseError, so its handler must stand first; otherwise --help
        // would be answered as a usage error with code 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        // The reason and where the help is; the whole help would push the reason off a console's screen.
        err << "오류: " << usage_error_text(error) << "\n자세한 사용법: korvane-check --help\n";
        return 2;
    }
    // csv passes only with --history, as no other mode writes it. This looks at history->count(),
    // not at the name, because --history without a drive is valid.
    if (options.format != "text" && options.format != "json" && !(options.format == "csv" && history->count() > 0)) {
        err << "오류: --format은 text 또는 json이어야 합니다 (csv는 --history에만): '"
            << escape_control_characters(options.format) << "'\n자세한 사용법: korvane-check --help\n";
        return 2;
    }
    if (since->count() > 0) {
        // Gives nothing for a text that is not a date; that is refused, since going on without it
        // would print the whole history as if --since had not been given.
        options.since = parse_iso_local(trim(since_option));
        if (!options.since) {
            err << "오류: --since에는 날짜(YYYY-MM-DD)가 필요합니다: '" << escape_control_characters(since_option) << "'\n";
            return 2;
        }
    }
    if (history->count() > 0)
        options.history = trim(history_option);
    // An empty or option-like name would match a drive without a serial, or fall through to a whole check.
    for (const auto& [option, value] :
         {std::pair{acknowledge, &options.acknowledge}, std::pair{acknowledge_clear, &options.acknowledge_clear},
          std::pair{forget, &forget_option}}) {
        // The blank check comes first: it also catches an empty string, on which front() must not
        // be called.
        if (option->count() > 0 && (trim(*value).empty() || value->front() == '-')) {
            err << "오류: " << option->get_name() << "에는 장치 이름(예: /dev/nvme0)이나 시리얼이 필요합니다: '"
                << escape_control_characters(*value) << "'\n";
            return 2;
        }
    }
    if (forget->count() > 0)
        options.forget = forget_option;
    if (report->count() > 0)
        options.report = trim(report_option);
    return options;
}

} // namespace

int run_check_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    auto parsed = parse_check_options(argc, argv, out, err);
    // An int means the run is over and its message written, so nothing is added here, not even a
    // JSON document.
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    const CheckOptions& options = std::get<CheckOptions>(parsed);
    const bool dry_run = options.dry_run;
    CheckOutput output(out, options.format == "json");

    // A relative --config is taken from the current directory and made absolute here, because its
    // parent directory becomes the base that logging is given.
    const auto config_path = std::filesystem::absolute(utf8_path(options.config)).lexically_normal();
    if (!std::filesystem::exists(config_path))
        return output.fail("설정 파일이 없습니다: " + utf8_text(config_path));
    Settings settings;
    try {
        settings = read_settings(load_json_file(config_path));
    } catch (const std::exception& error) {
        return output.fail(std::string("설정 파일 로드 실패: ") + error.what());
    }
    const auto base_dir = config_path.parent_path();
    std::filesystem::path log_path;
    try {
        // Until this succeeds there is no log to write to, so the failures up to here are reported
        // through the output only.
        log_path = setup_logging(settings.logging, base_dir, output.json());
    } catch (const std::exception& error) {
        return output.fail(std::string("로그를 열 수 없습니다: ") + error.what());
    }

    log_info("SSD 모니터링 시작");
    log_info("설정 파일: {}", utf8_text(config_path));
    warn_about_unset_thresholds(settings.thresholds);
    for (const std::string& warning : settings.warnings)
        log_warning("{}", warning);
    // Handled before any drive is read: forgetting touches only stored state. A name that is not
    // known is said but still ends with code 0; only an exception gives 2.
    if (options.forget) {
        const std::string& forget_option = *options.forget;
        try {
            const bool known = forget_drive(StatePaths::of(settings, config_path), forget_option, dry_run);
            const std::string message = !known ? "이전에 본 장치 중에 이 시리얼이나 이름이 없습니다: " + forget_option
                                        : dry_run ? "DRY-RUN 모드이므로 제거하지 않습니다. 목록에서 제거할 장치: " + forget_option
                                                  : "목록에서 제거했습니다: " + forget_option;
            log_info("{}", message);
            output.report()["message"] = message;
            output.say(message);
            return output.finish(0);
        } catch (const std::exception& error) {
            return output.fail(std::string("실행 실패: ") + error.what());
        }
    }
    if (options.history)
        return print_history(output, out, StatePaths::of(settings, config_path).life_record, *options.history, options.since,
                             options.format == "csv", options.show_serials);
    const auto started = std::chrono::steady_clock::now();
    // Written on every run that got as far as a list of drives, before anything is sent, so a failed
    // send never leaves the dashboard without the check's readings.
    const auto write_metrics = [&](const std::vector<DeviceResult>& results) {
        // Two clocks on purpose: the system clock gives the time of the check in Unix seconds,
        // while the duration comes from the steady clock, which a clock adjustment during the run
        // cannot turn negative.
        const auto finished = std::chrono::system_clock::now();
        const std::string text = render_prometheus_metrics(
            results, std::chrono::duration_cast<std::chrono::seconds>(finished.time_since_epoch()).count(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        // A failed write is only logged: the metrics are a side product, and the check must still
        // go on to its alerts.
        try {
            const auto path = std::filesystem::absolute(utf8_path(options.metrics));
            refuse_special_file(path);
            write_public_file_atomically(path, text); // no secrets, and read by the exporter's own user
        } catch (const std::exception& error) {
            log_error("메트릭 파일을 쓰지 못했습니다: {}", error.what());
        }
    };
    // Since at most one of the two is set, joining them gives the drive asked for, or an empty
    // text when neither option was used.
    const std::string wanted = options.acknowledge + options.acknowledge_clear;
    const bool one_off = options.report || options.test_email || !wanted.empty();
    // The status report is tested first, then the one-off options; only a run with none of them
    // gets the Alert action.
    const RunRequest request{
        .action = options.status_report ? RunAction::StatusReport
                  : one_off             ? RunAction::Read
                                        : RunAction::Alert,
        .dry_run = dry_run || options.report.has_value(), // a report changes nothing: it reads as a dry run does
        .log_path = utf8_text(log_path),
    };
    // Left out for --report and for accepting or clearing counts, and when access to the drives
    // was refused throughout, so such a run does not overwrite the last useful metrics. The lambda
    // captures by reference and is used only while run_check runs below.
    const RunSinks sinks{.judged = [&](const DriveCheck& check) {
        if (!options.metrics.empty() && !options.report && wanted.empty() && !check.only_refused())
            write_metrics(check.results);
    }};
    const StatePaths paths = StatePaths::of(settings, config_path);
    const RunOutcome outcome = run_check(settings, paths, request, sinks);
    const DriveCheck& check = outcome.check;
    // Dereferences outcome.failure, so it may be called only after that has been tested.
    const auto failed = [&] { return output.fail("실행 실패: " + *outcome.failure); };
    // A failure ends the run here only if there is nothing worth showing. With readable drives the
    // findings are rendered first and the failure follows further down; --report goes on with any
    // result at all, since it can print the reason a drive could not be read.
    if (outcome.failure && (check.results.empty() || check.only_refused()) && !(options.report && !check.results.empty()))
        return failed();
    if (options.report)
        return print_drive_reports(output, check.results, *options.report, options.show_serials);
    if (!check.refused.empty()) {
        output.report()["access_denied"] = check.refused;
        output.say(access_denied_message(check.refused));
    }
    // No drives and no failure is a quiet success; the JSON document then has neither "summary"
    // nor "drives".
    if (check.results.empty())
        return output.finish(0);
    try {
        if (!wanted.empty()) {
            AcceptedCounts accepted(paths.accepted_counts, dry_run);
            // One of the two names is set at this point, so an empty acknowledge means that the
            // other option, clearing, was used.
            return acknowledge_drive(output, accepted, check.results, wanted, options.acknowledge.empty());
        }
        Json& report = output.report();
        report["host"] = outcome.host;
        report["summary"] = {{"severity", severity_word(check.summary.severity)},
                             {"total_count", check.summary.total_count},
                             {"problem_count", check.summary.problem_count}};
        // Present only when above zero; a reader of the JSON takes its absence as none.
        if (check.summary.unreadable_count > 0)
            report["summary"]["unreadable_count"] = check.summary.unreadable_count;
        report["drives"] = Json::array();
        for (const DeviceResult& result : check.results) {
            report["drives"].push_back(device_result_to_json(result));
            if (!result.readable() && !is_refused(result)) // the refused are said above, in one line
                output.say(fmt::format("읽을 수 없는 장치: {} - {}", result.identity.name, *result.unreadable_reason));
        }
        // The key is written even when the list is empty, so its presence tells that the self-test
        // step ran.
        if (outcome.self_tests_ran) {
            report["self_tests"] = outcome.self_tests;
            for (const std::string& line : outcome.self_tests)
                output.say(line);
        }
        // Placed after the drives and self-tests so that the report holds what was found as well
        // as the error, and before the test mail so that a failed run sends none.
        if (outcome.failure)
            return failed();
        if (options.test_email)
            return send_test_mail(output, settings, {check.results, check.summary, outcome.host, outcome.log_path}, dry_run);
        if (outcome.alert)
            render_alert(output, *outcome.alert);
        // Every problem drive muted: no alert, said so rather than nothing.
        if (outcome.alert && outcome.alert->subject.empty() && check.summary.problem_count > 0 &&
            std::all_of(check.results.begin(), check.results.end(),
                        [](const DeviceResult& result) { return result.severity == Severity::Ok || result.muted; })) {
            // Reached only if each drive is Ok or muted. With one Ok drive and one muted drive
            // that has a problem, the line is printed; a third drive with a problem and not muted
            // would make all_of false, and the alert speaks for itself.
            std::vector<std::string> muted;
            for (const DeviceResult& result : check.results)
                if (result.muted)
                    muted.push_back(fmt::format("{} ({})", drive_display_name(result), result.identity.name));
            output.say("알림 보류 중인 장치의 문제만 있어 보낼 알림이 없습니다: " + join(muted, ", "));
        }
        render_status_report(output, outcome, dry_run);
        // The outcome decides the code, and it needs the action because the same findings can mean
        // a different result for an alert run than for a status report.
        return output.finish(outcome.exit_code(request.action));
    } catch (const std::exception& error) {
        // Logged as well as reported, since a scheduled run may have nobody reading its output.
        // What the report had gathered before the exception is still printed, with "error" added.
        log_exception("프로그램 실행 중 치명적 오류", error);
        return output.fail(std::string("실행 실패: ") + error.what());
    }
}

} // namespace korvane

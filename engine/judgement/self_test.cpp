#include "engine/judgement/self_test.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/config/settings.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "engine/smartctl/smartctl.h"
#include "engine/state/memory_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace korvane {
namespace {

bool is_nvme(const Json& document) { return ascii_lower(display_text(json_at(document, {"device", "protocol"}))) == "nvme"; }

std::string text_at(const Json& entry, std::initializer_list<std::string_view> path) {
    const Json& value = json_at(entry, path);
    return is_set(value) ? trim(display_text(value)) : std::string();
}

// ATA: the upper nibble of a self-test log entry's status says how the test ended: 0 without
// error, 1 aborted by the host, 2 interrupted by a reset, 3 to 8 failed, 15 running.
SelfTestOutcome ata_outcome(const Json& status) {
    const auto value = to_int(json_at(status, {"value"}));
    if (!value)
        return SelfTestOutcome::Other;
    const std::int64_t code = (*value >> 4) & 0xF;
    const Json& passed = json_at(status, {"passed"});
    if (code == 0)
        return SelfTestOutcome::Passed;
    if (code == 1 || code == 2)
        return SelfTestOutcome::Aborted;
    if (code >= 3 && code <= 8 && !(passed.is_boolean() && passed.get<bool>()))
        return SelfTestOutcome::Failed;
    if (code == 15)
        return SelfTestOutcome::Running;
    return SelfTestOutcome::Other;
}

// NVMe: the low nibble of a device self-test log entry's result: 0 without error, 1 to 4,
// 8 and 9 aborted, 5 to 7 failed, 15 an unused entry.
std::optional<SelfTestOutcome> nvme_outcome(const Json& result) {
    const auto value = to_int(json_at(result, {"value"}));
    if (!value)
        return SelfTestOutcome::Other;
    switch (*value & 0xF) {
    case 0: return SelfTestOutcome::Passed;
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
    case 9: return SelfTestOutcome::Aborted;
    case 5:
    case 6:
    case 7: return SelfTestOutcome::Failed;
    case 15: return std::nullopt;
    default: return SelfTestOutcome::Other;
    }
}

SelfTest logged(SelfTestOutcome outcome, std::string type, std::string result, std::optional<std::int64_t> hours, int scope) {
    SelfTest test;
    test.outcome = outcome;
    test.type = std::move(type);
    test.result = std::move(result);
    test.hours = hours;
    test.scope = scope;
    return test;
}

// The log's entries, newest first, as smartctl lists them.
std::vector<SelfTest> logged_tests(const Json& document) {
    std::vector<SelfTest> tests;
    if (is_nvme(document)) {
        const Json& table = json_at(document, {"nvme_self_test_log", "table"});
        for (const Json& entry : table.is_array() ? table : Json::array()) {
            const auto outcome = nvme_outcome(json_at(entry, {"self_test_result"}));
            if (!outcome)
                continue;
            tests.push_back(logged(*outcome, text_at(entry, {"self_test_code", "string"}),
                                   text_at(entry, {"self_test_result", "string"}), to_int(json_at(entry, {"power_on_hours"})),
                                   (to_int(json_at(entry, {"self_test_code", "value"})).value_or(1) & 0xF) == 2 ? 2 : 1));
        }
        return tests;
    }
    // -x prints the extended log (48-bit addresses, more entries), --all the standard one.
    const Json& log = section_or_empty(document, "ata_smart_self_test_log");
    const Json& extended = json_at(log, {"extended", "table"});
    const Json& table = extended.is_array() && !extended.empty() ? extended : json_at(log, {"standard", "table"});
    for (const Json& entry : table.is_array() ? table : Json::array()) {
        if (!entry.is_object())
            continue;
        const auto type = to_int(json_at(entry, {"type", "value"}));
        // 2 and 130: extended, off-line and captive
        tests.push_back(logged(ata_outcome(json_at(entry, {"status"})), text_at(entry, {"type", "string"}),
                               text_at(entry, {"status", "string"}), to_int(json_at(entry, {"lifetime_hours"})),
                               type && (*type & 0x7F) == 2 ? 2 : 1));
    }
    return tests;
}

bool self_tests_supported(const Json& document) {
    if (!is_nvme(document))
        return json_at(document, {"ata_smart_data", "capabilities", "self_tests_supported"}) == Json(true);
    // smartctl starts NVMe self-tests from 7.4 on; 7.3 neither starts them nor reads their log.
    const Json& version = json_at(document, {"smartctl", "version"});
    const bool new_enough = version.is_array() && version.size() >= 2 && version[0].is_number_integer() &&
                            version[1].is_number_integer() &&
                            std::pair(version[0].get<int>(), version[1].get<int>()) >= std::pair(7, 4);
    return new_enough && (json_at(document, {"nvme_optional_admin_commands", "self_test"}) == Json(true) ||
                          json_at(document, {"nvme_self_test_log"}).is_object());
}

// The test the drive runs now, from its current status rather than its log.
std::optional<SelfTest> running_test(const Json& document) {
    if (is_nvme(document)) {
        const Json& log = section_or_empty(document, "nvme_self_test_log");
        const auto operation = to_int(json_at(log, {"current_self_test_operation", "value"}));
        if (!operation || *operation == 0)
            return std::nullopt;
        SelfTest test = logged(SelfTestOutcome::Running,
                               *operation == 2   ? "Extended"
                               : *operation == 1 ? "Short"
                                                 : "",
                               text_at(log, {"current_self_test_operation", "string"}), std::nullopt, *operation == 2 ? 2 : 1);
        test.percent = to_int(json_at(log, {"current_self_test_completion_percent"}));
        return test;
    }
    const Json& status = json_at(document, {"ata_smart_data", "self_test", "status"});
    if (ata_outcome(status) != SelfTestOutcome::Running)
        return std::nullopt;
    // The low nibble counts the tenths left when smartctl gives no percent.
    const auto remaining = to_int(json_at(status, {"remaining_percent"}));
    const auto value = to_int(json_at(status, {"value"})).value_or(0);
    SelfTest test = logged(SelfTestOutcome::Running, "", text_at(status, {"string"}), std::nullopt, 1);
    test.percent = 100 - std::clamp<std::int64_t>(remaining.value_or((value & 0xF) * 10), 0, 100);
    return test;
}

std::string hours_text(const std::optional<std::int64_t>& hours) { return hours ? fmt::format("{}시간", *hours) : "시간 모름"; }

bool command_refused(const Json& document) {
    // Bit 2: the drive failed the command; bits 0 and 1: smartctl took no command or opened no device.
    const std::int64_t returncode = to_int(json_at(document, {"_meta", "returncode"})).value_or(0);
    return returncode > 0 && (returncode & 0b111);
}

} // namespace

SelfTestReading read_self_tests(const Json& document) {
    SelfTestReading reading;
    const auto tests = logged_tests(document);
    if (auto running = running_test(document))
        reading.newest = *running;
    else if (!tests.empty())
        reading.newest = tests.front();
    reading.newest.supported = self_tests_supported(document);
    for (auto failed = tests.begin(); failed != tests.end() && !reading.standing_failure; ++failed)
        if (failed->outcome == SelfTestOutcome::Failed && std::none_of(tests.begin(), failed, [&](const SelfTest& later) {
                return later.passed() && later.scope >= failed->scope;
            }))
            reading.standing_failure = *failed;
    reading.newest.failure_stands = reading.standing_failure.has_value();
    return reading;
}

std::string self_test_failure_message(const SelfTest& failed) {
    return fmt::format("자가 진단 실패: {} – {} ({})", failed.type.empty() ? "-" : failed.type,
                       failed.result.empty() ? "-" : failed.result, hours_text(failed.hours));
}

std::string describe_self_test(const SelfTest& test) {
    const std::string type = test.type.empty() ? "" : " · " + test.type;
    switch (test.outcome) {
    case SelfTestOutcome::Running:
        return test.percent ? fmt::format("자가 진단: 진행 중 {}%{}", *test.percent, type) : "자가 진단: 진행 중" + type;
    case SelfTestOutcome::Passed: return fmt::format("자가 진단: 통과{} ({})", type, hours_text(test.hours));
    case SelfTestOutcome::Failed: return fmt::format("자가 진단: 실패{} – {} ({})", type, test.result, hours_text(test.hours));
    case SelfTestOutcome::Aborted: return fmt::format("자가 진단: 중단됨{} – {} ({})", type, test.result, hours_text(test.hours));
    case SelfTestOutcome::Other:
        return fmt::format("자가 진단: {}{} ({})", test.result.empty() ? "-" : test.result, type, hours_text(test.hours));
    case SelfTestOutcome::None: break;
    }
    return test.supported ? "자가 진단: 기록 없음" : "자가 진단: 지원하지 않음";
}

void run_self_test_command(const std::string& smartctl_path, const ScanDevice& drive, SelfTestCommand command,
                           std::chrono::milliseconds timeout) {
    const std::string& name = drive.name;
    const std::string& type = drive.type;
    if (name.empty() || name.starts_with('-'))
        throw KorvaneError(
            fmt::format("자가 진단을 보낼 장치 이름이 올바르지 않습니다: '{}'", escape_control_characters(name, 200)));
    // One argument each, so the words can never be taken for a device name.
    std::vector<std::string> args{"--json", command == SelfTestCommand::StartShort ? "--test=short" : "--abort", name};
    if (!type.empty()) {
        args.push_back("--device");
        args.push_back(type);
    }
    const Json document = run_smartctl_json(smartctl_path, args, timeout);
    if (command_refused(document)) {
        const std::string messages = joined_messages(document);
        throw KorvaneError(fmt::format("{}: smartctl이 자가 진단 명령을 보내지 못했습니다 (rc={}){}", name,
                                       to_int(json_at(document, {"_meta", "returncode"})).value_or(0),
                                       messages.empty() ? "" : ": " + messages));
    }
}

ScanDevice command_target_of(const DeviceResult& result) {
    ScanDevice drive{.name = result.identity.name};
    if (const std::string& type = result.bridge_type ? *result.bridge_type : result.identity.type; !type.empty() && type != "-")
        drive.type = type;
    return drive;
}

SelfTestMemory::SelfTestMemory(std::filesystem::path path, bool read_only)
    : file_(std::move(path), "자가 진단 기록 파일을 읽지 못해 새로 시작합니다", "자가 진단 기록", read_only) {
    const Json& stored = file_.stored();
    for (const auto& [key, entry] : stored.items())
        if (const std::string day = text_at(entry, {"started_on"}); parse_iso_local(day))
            drives_[key] = {day, text_at(entry, {"outcome"}), text_at(entry, {"name"})};
}

const SelfTestMemory::Entry* SelfTestMemory::find(const std::string& key) const {
    const auto found = drives_.find(key);
    return found == drives_.end() ? nullptr : &found->second;
}

void SelfTestMemory::remember(const std::string& key, Entry entry) {
    drives_[key] = std::move(entry);
    save();
}

bool SelfTestMemory::save() {
    Json stored = Json::object();
    for (const auto& [drive, known] : drives_)
        stored[drive] = {{"started_on", known.started_on}, {"outcome", known.outcome}, {"name", known.name}};
    return file_.save(stored);
}

std::filesystem::path get_self_test_memory_path(const std::filesystem::path& state_file) {
    return state_file.parent_path() / "korvane_self_tests.json";
}

std::string self_test_key(const DeviceResult& result) { return drive_memory_key(result.identity).value_or(result.identity.name); }

std::vector<std::string> start_due_self_tests(const std::vector<DeviceResult>& results, const Settings& settings,
                                              SelfTestMemory& memory, LocalTime now) {
    std::vector<std::string> said;
    const auto say = [&](bool warning, std::string text) {
        warning ? log_warning("{}", text) : log_info("{}", text);
        said.push_back(std::move(text));
    };
    const auto period = settings.self_test_short_every_days;
    if (!period)
        return said;
    const auto today = std::chrono::floor<std::chrono::days>(now);
    const std::string today_text = format_iso_local(LocalTime(today)).substr(0, 10);
    struct Due {
        const DeviceResult* result;
        std::string key, who;
        std::optional<std::string> refusal;
    };
    std::vector<Due> due;
    for (const DeviceResult& result : results) {
        if (!result.readable() || result.asleep || !result.self_test || !result.self_test->supported)
            continue;
        const SelfTest& test = *result.self_test;
        const std::string key = self_test_key(result);
        const SelfTestMemory::Entry* started = memory.find(key);
        const std::string who = fmt::format("{} ({})", result.identity.name, result.identity.model);
        // What a bridge did with the test started last time is said once.
        if (started && started->outcome == "started" && test.outcome == SelfTestOutcome::Aborted) {
            say(true, fmt::format("자가 진단이 중단되었습니다: {} - {}.{} {}일 뒤에 다시 시도합니다.", who, test.result,
                                  result.bridge_type ? " USB 브리지가 자가 진단을 막는 것일 수 있습니다." : "", *period));
            memory.remember(key, {started->started_on, "aborted", result.identity.name});
            started = memory.find(key);
        }
        if (test.in_progress())
            continue;
        std::optional<std::chrono::local_days> newest;
        if (started) // a day in the future (a clock that jumped) counts as today
            newest = std::min(std::chrono::floor<std::chrono::days>(*parse_iso_local(started->started_on)),
                              std::chrono::floor<std::chrono::days>(now));
        // The log counts power-on hours: the test is at least that many hours old, however long the PC was off.
        const auto plausible = [](const std::optional<std::int64_t>& hours) {
            return hours && *hours >= 0 && *hours < 10'000'000;
        };
        if (plausible(test.hours) && plausible(result.power_on_hours) && test.outcome != SelfTestOutcome::None) {
            std::int64_t hours_since = *result.power_on_hours - *test.hours;
            // The ATA log keeps 16 bits of hours: past 65,535 they start again from 0.
            if (ascii_lower(result.identity.protocol) != "nvme" && *result.power_on_hours >= 65536 && *test.hours < 65536)
                hours_since = (hours_since % 65536 + 65536) % 65536;
            if (hours_since >= 0) {
                const auto logged = today - std::chrono::days(hours_since / 24);
                newest = newest ? std::max(*newest, logged) : logged;
            }
        }
        if (newest && (*newest == today || (today - *newest).count() < *period))
            continue;
        due.push_back({&result, key, who, {}});
    }
    // A few drives at a time, each command with a short time-out of its own: a bridge that hangs on it holds
    // only its own place, and only briefly.
    const auto timeout = std::min<std::chrono::milliseconds>(settings.smartctl_timeout, kSelfTestCommandTimeout);
    std::atomic<std::size_t> next{0};
    {
        std::vector<std::jthread> senders;
        for (std::size_t n = 0; n < std::min(kParallelSelfTests, due.size()); ++n)
            senders.emplace_back([&] {
                for (std::size_t taken; (taken = next++) < due.size();) {
                    try {
                        run_self_test_command(settings.smartctl_path, command_target_of(*due[taken].result),
                                              SelfTestCommand::StartShort, timeout);
                    } catch (const std::exception& error) {
                        due[taken].refusal = error.what();
                    }
                }
            });
    }
    for (const Due& drive : due) {
        const DeviceResult& result = *drive.result;
        memory.remember(drive.key, {today_text, drive.refusal ? "refused" : "started", result.identity.name});
        if (!drive.refusal)
            say(false, fmt::format("짧은 자가 진단을 시작했습니다: {}", drive.who));
        else
            say(true,
                fmt::format("짧은 자가 진단을 시작하지 못했습니다: {} - {}.{} {}일 뒤에 다시 시도합니다.", drive.who,
                            *drive.refusal,
                            result.bridge_type ? " USB 브리지가 자가 진단 명령을 전달하지 않는 것일 수 있습니다." : "", *period));
    }
    return said;
}

} // namespace korvane

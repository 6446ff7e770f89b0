#include "engine/drive/device_result.h"

#include "engine/base/readers.h"

#include <tuple>

namespace korvane {
namespace {

Json optional_json(const auto& value) { return value ? Json(*value) : Json(); }

std::optional<std::int64_t> stored_number(const Json& document, const char* key) {
    const Json& value = json_at(document, {key});
    return value.is_number_integer() ? std::optional(value.get<std::int64_t>()) : std::nullopt;
}

std::optional<double> stored_fraction(const Json& document, const char* key) {
    const Json& value = json_at(document, {key});
    return value.is_number() ? std::optional(value.get<double>()) : std::nullopt;
}

std::string stored_text(const Json& document, const char* key) {
    const Json& value = json_at(document, {key});
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::pair<FindingKind, std::string> finding_kind_from_words(std::string_view message) {
    for (const ErrorCounter& counter : kAcceptableCounters)
        if (message.starts_with(counter.finding_title) ||
            (message.starts_with(std::string(counter.label) + " ") && message.find("(확인됨") != std::string_view::npos))
            return {FindingKind::Counter, counter.name};
    static constexpr std::pair<std::string_view, FindingKind> kOpenings[] = {
        {kFailedReadPrefix, FindingKind::FailedRead},
        {"SMART self-check 상태가", FindingKind::SmartStatus},
        {"온도가 ", FindingKind::Temperature},
        {"드라이브가 보고한 ", FindingKind::Temperature},
        {"NVMe Critical Warning", FindingKind::CriticalWarning},
        {"NVMe Available Spare", FindingKind::Spare},
        {"수명 잔여율이", FindingKind::Life},
        {"예상 수명이", FindingKind::LifeForecast},
        {"자가 진단 실패", FindingKind::SelfTest},
    };
    for (const auto& [opening, kind] : kOpenings)
        if (message.starts_with(opening))
            return {kind, {}};
    return {FindingKind::Other, {}};
}

constexpr std::pair<FindingKind, std::string_view> kFindingKindWords[] = {
    {FindingKind::Other, "other"},
    {FindingKind::SmartStatus, "smart_status"},
    {FindingKind::Temperature, "temperature"},
    {FindingKind::CriticalWarning, "critical_warning"},
    {FindingKind::Spare, "spare"},
    {FindingKind::Counter, "counter"},
    {FindingKind::Life, "life"},
    {FindingKind::LifeForecast, "life_forecast"},
    {FindingKind::SelfTest, "self_test"},
    {FindingKind::Vanished, "vanished"},
    {FindingKind::FailedRead, "failed_read"},
    {FindingKind::CounterGrowth, "counter_growth"},
    {FindingKind::WearRate, "wear_rate"},
    {FindingKind::TemperatureTrend, "temperature_trend"},
    {FindingKind::FirmwareAdvisory, "firmware_advisory"},
};

} // namespace

std::string_view finding_kind_word(FindingKind kind) {
    for (const auto& [known, word] : kFindingKindWords)
        if (known == kind)
            return word;
    return "other";
}

std::optional<FindingKind> finding_kind_from_word(std::string_view word) {
    for (const auto& [kind, known] : kFindingKindWords)
        if (known == word)
            return kind;
    return std::nullopt;
}

std::string_view power_state_word(PowerState state) {
    switch (state) {
    case PowerState::Standby: return "standby";
    case PowerState::SleepOrSilent: return "sleep_or_silent";
    case PowerState::Active: break;
    }
    return "active";
}

std::string_view severity_word(Severity severity) {
    switch (severity) {
    case Severity::Warning: return "warning";
    case Severity::Critical: return "critical";
    case Severity::Ok: break;
    }
    return "ok";
}

std::optional<Severity> severity_from_word(std::string_view word) {
    for (const Severity severity : {Severity::Ok, Severity::Warning, Severity::Critical})
        if (word == severity_word(severity))
            return severity;
    return std::nullopt;
}

std::string_view self_test_outcome_word(SelfTestOutcome outcome) {
    switch (outcome) {
    case SelfTestOutcome::Passed: return "passed";
    case SelfTestOutcome::Failed: return "failed";
    case SelfTestOutcome::Aborted: return "aborted";
    case SelfTestOutcome::Running: return "running";
    case SelfTestOutcome::Other: return "other";
    case SelfTestOutcome::None: break;
    }
    return "none";
}

namespace {

Json self_test_to_json(const std::optional<SelfTest>& test) {
    if (!test)
        return nullptr;
    const bool logged = test->outcome != SelfTestOutcome::None;
    return {{"supported", test->supported},
            {"outcome", self_test_outcome_word(test->outcome)},
            {"type", logged && !test->type.empty() ? Json(test->type) : Json()},
            {"result", logged && !test->result.empty() ? Json(test->result) : Json()},
            {"hours", optional_json(test->hours)},
            {"passed", test->passed()},
            {"in_progress", test->in_progress()},
            {"percent", optional_json(test->percent)},
            {"failed", test->failure_stands},
            {"scope", test->scope == 2 ? "extended" : "short"}};
}

std::optional<SelfTest> self_test_from_json(const Json& item) {
    if (!item.is_object())
        return std::nullopt;
    SelfTest test;
    test.supported = json_at(item, {"supported"}).is_boolean() && json_at(item, {"supported"}).get<bool>();
    const std::string word = stored_text(item, "outcome");
    for (const SelfTestOutcome outcome : {SelfTestOutcome::Passed, SelfTestOutcome::Failed, SelfTestOutcome::Aborted,
                                          SelfTestOutcome::Running, SelfTestOutcome::Other})
        if (word == self_test_outcome_word(outcome))
            test.outcome = outcome;
    test.type = stored_text(item, "type");
    test.result = stored_text(item, "result");
    test.hours = stored_number(item, "hours");
    test.percent = stored_number(item, "percent");
    test.scope = stored_text(item, "scope") == "extended" ? 2 : 1;
    test.failure_stands = json_at(item, {"failed"}) == Json(true);
    return test;
}

} // namespace

std::string model_name_of(std::string_view model) {
    const std::string text = trim(model);
    const auto family_end = text.rfind(" / ");
    return family_end == std::string::npos ? text : trim(std::string_view(text).substr(family_end + 3));
}

std::string drive_display_name(const DeviceResult& result) {
    if (!result.label.empty())
        return result.label;
    std::string name = trim(result.identity.name);
    if (result.read_failure && !name.empty() && name != "unknown")
        return name;
    for (const std::string& candidate : {model_name_of(result.identity.model), model_name_of(result.identity.info_name), name})
        if (!candidate.empty())
            return candidate;
    return {};
}

std::optional<std::string> drive_memory_key(const DeviceIdentity& id) {
    if (id.serial.empty() || id.serial == "-")
        return std::nullopt;
    return id.serial + " (" + id.model + ")";
}

Json device_result_to_json(const DeviceResult& result) {
    const DeviceIdentity& id = result.identity;
    Json issues = Json::array();
    for (const Issue& issue : result.issues) {
        Json& finding = issues.emplace_back(Json{
            {"severity", severity_word(issue.severity)}, {"kind", finding_kind_word(issue.kind)}, {"message", issue.message}});
        if (!issue.counter.empty())
            finding["counter"] = issue.counter;
    }
    Json metrics = Json::array();
    for (const auto& [name, value] : result.metrics)
        metrics.push_back(Json::array({name, optional_json(value)}));
    Json item = {{"name", id.name},
                 {"info_name", id.info_name},
                 {"type", id.type},
                 {"protocol", id.protocol},
                 {"model", id.model},
                 {"serial", id.serial},
                 {"firmware", id.firmware},
                 {"severity", severity_word(result.severity)},
                 {"issues", std::move(issues)},
                 {"temperature_c", optional_json(result.temperature_c)},
                 {"smart_passed", result.smart_passed},
                 {"power_on_hours", optional_json(result.power_on_hours)},
                 {"percentage_used", optional_json(result.percentage_used)},
                 {"life_left_percent", optional_json(result.life_left_percent)},
                 {"life_source", optional_json(result.life_source)},
                 {"host_writes_bytes", optional_json(result.host_writes_bytes)},
                 {"host_writes_source", optional_json(result.host_writes_source)},
                 {"host_reads_bytes", optional_json(result.host_reads_bytes)},
                 {"forecast_days", optional_json(result.forecast_days)},
                 {"forecast_basis", optional_json(result.forecast_basis)},
                 {"temperature_op_limit_c", optional_json(result.temperature_op_limit_c)},
                 {"temperature_critical_limit_c", optional_json(result.temperature_critical_limit_c)},
                 {"metrics", std::move(metrics)},
                 {"temperature_delta_c", optional_json(result.temperature_delta_c)},
                 {"life_delta_percent", optional_json(result.life_delta_percent)},
                 {"readable", result.readable()},
                 {"unreadable_reason", optional_json(result.unreadable_reason)},
                 {"bridge_type", optional_json(result.bridge_type)},
                 {"self_test", self_test_to_json(result.self_test)},
                 {"present", result.present}};
    if (!result.label.empty())
        item["label"] = result.label;
    if (result.muted)
        item["muted"] = true;
    if (result.mute_ended)
        item["mute_ended"] = true;
    item["power_state"] = power_state_word(result.power_state);
    if (result.asleep) {
        item["asleep"] = true;
        item["last_read_at"] = optional_json(result.last_read_at.empty() ? std::nullopt : std::optional(result.last_read_at));
    }
    return item;
}

DeviceResult device_result_from_json(const Json& item) {
    DeviceResult result;
    result.identity = {stored_text(item, "name"),     stored_text(item, "info_name"), stored_text(item, "type"),
                       stored_text(item, "protocol"), stored_text(item, "model"),     stored_text(item, "serial"),
                       stored_text(item, "firmware")};
    // Any other word ranks like ok, as it always has.
    result.severity = severity_from_word(stored_text(item, "severity")).value_or(Severity::Ok);
    result.present = json_at(item, {"present"}) != Json(false);
    result.label = stored_text(item, "label");
    result.muted = json_at(item, {"muted"}) == true;
    result.mute_ended = json_at(item, {"mute_ended"}) == true;
    for (const Json& issue : json_at(item, {"issues"})) {
        Issue& stored = result.issues.emplace_back();
        stored.severity = severity_from_word(stored_text(issue, "severity")).value_or(Severity::Ok);
        stored.message = stored_text(issue, "message");
        // Files written before findings carried their kind: the words this program wrote them with tell it.
        if (const auto kind = finding_kind_from_word(stored_text(issue, "kind"))) {
            stored.kind = *kind;
            stored.counter = stored_text(issue, "counter");
        } else if (result.present) {
            std::tie(stored.kind, stored.counter) = finding_kind_from_words(stored.message);
        } else {
            stored.kind = FindingKind::Vanished;
        }
    }
    result.temperature_c = stored_number(item, "temperature_c");
    result.smart_passed = json_at(item, {"smart_passed"});
    result.power_on_hours = stored_number(item, "power_on_hours");
    result.percentage_used = stored_number(item, "percentage_used");
    result.life_left_percent = stored_number(item, "life_left_percent");
    if (const std::string source = stored_text(item, "life_source"); !source.empty())
        result.life_source = source;
    result.host_writes_bytes = stored_number(item, "host_writes_bytes");
    result.host_reads_bytes = stored_number(item, "host_reads_bytes");
    if (const std::string source = stored_text(item, "host_writes_source"); !source.empty())
        result.host_writes_source = source;
    if (const std::string reason = stored_text(item, "unreadable_reason"); !reason.empty())
        result.unreadable_reason = reason;
    if (const std::string bridge = stored_text(item, "bridge_type"); !bridge.empty())
        result.bridge_type = bridge;
    result.self_test = self_test_from_json(json_at(item, {"self_test"}));
    result.asleep = json_at(item, {"asleep"}) == Json(true);
    if (result.asleep)
        result.power_state =
            json_at(item, {"power_state"}) == "sleep_or_silent" ? PowerState::SleepOrSilent : PowerState::Standby;
    result.last_read_at = stored_text(item, "last_read_at");
    result.forecast_days = stored_number(item, "forecast_days");
    if (const std::string basis = stored_text(item, "forecast_basis"); !basis.empty())
        result.forecast_basis = basis;
    result.temperature_op_limit_c = stored_number(item, "temperature_op_limit_c");
    result.temperature_critical_limit_c = stored_number(item, "temperature_critical_limit_c");
    for (const Json& metric : json_at(item, {"metrics"}))
        if (metric.is_array() && metric.size() == 2 && metric[0].is_string())
            result.metrics.emplace_back(metric[0].get<std::string>(), metric[1].is_number_integer()
                                                                          ? std::optional(metric[1].get<std::int64_t>())
                                                                          : std::nullopt);
    result.temperature_delta_c = stored_fraction(item, "temperature_delta_c");
    result.life_delta_percent = stored_fraction(item, "life_delta_percent");
    // A stored result keeps no kind of failure: its finding's words, as this program wrote them, tell it.
    if (result.issues.size() == 1 && result.issues.front().kind == FindingKind::FailedRead) {
        const std::string& words = result.issues.front().message;
        const auto says = [&](std::string_view part) { return words.find(part) != std::string::npos; };
        const ReadFailureKind kind = says("안에 끝나지 않아")         ? ReadFailureKind::TimedOut
                                     : says("장치를 읽지 못했습니다") ? ReadFailureKind::CannotOpen
                                     : says("JSON 파싱 실패")         ? ReadFailureKind::Unparsable
                                     : says("출력이 비어")            ? ReadFailureKind::NoOutput
                                                                      : ReadFailureKind::NotRun;
        result.read_failure = ReadFailure{kind, 0};
    }
    return result;
}

const ErrorCounter* find_counter(std::string_view name) {
    for (const ErrorCounter& counter : kAcceptableCounters)
        if (name == counter.name)
            return &counter;
    return nullptr;
}

std::string counter_label(std::string_view counter) {
    const ErrorCounter* found = find_counter(counter);
    return found ? found->label : std::string(counter);
}

} // namespace korvane

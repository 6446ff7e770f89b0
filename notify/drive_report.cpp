/*
 * Turns the smartctl JSON of one drive and the findings of its check into a DriveReport, and that
 * report into plain text. build_drive_report picks the facts by protocol, then takes table rows,
 * self-tests and the error count from whichever sections the document holds. Small helpers format
 * the values and show a missing one as "-", so an incomplete document still gives a report. Facts,
 * statistics and rows are printed in the order in which they were added.
 */
#include "notify/drive_report.h"

#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/platform/platform.h"
#include "notify/report.h"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <regex>

namespace korvane {
namespace {

// Anything but a string, such as the null of a missing member, becomes an empty string, which the
// callers test for or replace with "-".
std::string text_of(const Json& value) { return value.is_string() ? trim(value.get<std::string>()) : std::string(); }

// The unit is added only to a real value: a missing temperature shows as "-", not as "- °C".
std::string number_text(const Json& value, std::string_view unit = {}) {
    if (value.is_string()) // smartctl's own decimal text, such as gigabytes processed ("2256.473")
        return trim(value.get<std::string>()) + std::string(unit);
    if (const auto number = to_int(value))
        return with_thousands(*number) + std::string(unit);
    if (value.is_number_float())
        return display_text(value) + std::string(unit);
    return "-";
}

// A raw value in decimal. smartctl packs some (a temperature with its minimum and maximum, hours with minutes):
// those show as its raw string does, the leading number in decimal and the rest after it in Korean.
std::string raw_text(const Json& raw) {
    const auto value = to_int(json_at(raw, {"value"}));
    const std::string text = text_of(json_at(raw, {"string"}));
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    // The numeric value is shown when the string has no leading digits, is hexadecimal, or is just
    // that number written out. "0x" needs its own test because its 0 counts as a leading digit. An
    // all-digit string that differs from the value goes on below and is shown in its place.
    if (digits == 0 || text.starts_with("0x") || (value && digits == text.size() && text == std::to_string(*value)))
        return value ? with_thousands(*value) : (text.empty() ? "-" : text);
    // "36 (Min/Max 20/45)" splits after two digits into the lead 36 and the rest "(Min/Max
    // 20/45)", and comes out as "36 (최소 20 / 최대 45)".
    const auto lead = parse_whole_number(text.substr(0, digits));
    std::string rest = trim(text.substr(digits));
    static const std::regex min_max(R"(\(Min/Max (-?\d+)/(-?\d+)\))");
    static const std::regex average(R"(\(Average (-?\d+)\))");
    rest = std::regex_replace(std::regex_replace(rest, min_max, "(최소 $1 / 최대 $2)"), average, "(평균 $1)");
    // Digits that do not parse as a whole number are kept as they stand, without thousands
    // separators.
    return (lead ? with_thousands(*lead) : text.substr(0, digits)) + (rest.empty() ? "" : " " + rest);
}

// What the check made of one line: the findings of its kind (and counter), each with its severity.
std::string state_of(const DeviceResult& result, FindingKind kind, std::string_view counter = {}) {
    // The counter name matters only for Counter findings; for other kinds it is ignored and all
    // findings of the kind are joined. An ok finding is shown without a severity tag, and no match
    // gives an empty string.
    std::vector<std::string> said;
    for (const Issue& issue : result.issues)
        if (issue.kind == kind && (kind != FindingKind::Counter || issue.counter == counter))
            said.push_back(issue.severity == Severity::Ok
                               ? issue.message
                               : fmt::format("[{}] {}", severity_upper(issue.severity), issue.message));
    return join(said, "; ");
}

std::string critical_warning_text(const Json& value) {
    const auto bits = to_int(value);
    if (!bits)
        return "-";
    // The position in this array is the bit number, so the order must not change. A value of 5 has
    // bits 0 and 2 set and gives "0x05 (예비 공간 부족, 신뢰성 저하)". A higher bit has no name here but
    // still shows in the hexadecimal number.
    static constexpr const char* kBits[] = {"예비 공간 부족", "온도 한계 벗어남",        "신뢰성 저하",
                                            "읽기 전용",      "휘발성 메모리 백업 실패", "영구 메모리 영역 읽기 전용"};
    std::vector<std::string> set;
    for (int bit = 0; bit < 6; ++bit)
        if (*bits & (1 << bit))
            set.emplace_back(kBits[bit]);
    return fmt::format("0x{:02X} ({})", static_cast<unsigned>(*bits), set.empty() ? "없음" : join(set, ", "));
}

std::string data_units_text(const Json& value) {
    // For 2,000 units the size is formatted from 2,000 × 512,000 = 1,024,000,000 bytes, and the
    // unit count follows in brackets.
    const auto units = to_int(value);
    if (!units)
        return "-";
    // One unit of the NVMe log is 1,000 blocks of 512 bytes.
    return fmt::format("{} ({} 단위)", format_written_bytes(static_cast<std::int64_t>(static_cast<double>(*units) * 512000.0)),
                       with_thousands(*units));
}

// Adds one row per attribute. Without the attribute table the loop has nothing to walk and adds no
// row, so the caller need not check the protocol first.
void add_ata_rows(DriveReport& report, const Json& document, const DeviceResult& result) {
    for (const Json& attribute : json_at(document, {"ata_smart_attributes", "table"})) {
        const std::string name = text_of(json_at(attribute, {"name"}));
        std::vector<std::string> state;
        // Findings carry the counter's name in lower case, so the attribute Reallocated_Sector_Ct
        // is looked up as "reallocated_sector_ct".
        if (std::string counter = state_of(result, FindingKind::Counter, ascii_lower(name)); !counter.empty())
            state.push_back(std::move(counter));
        const auto id = to_int(json_at(attribute, {"id"}));
        // Attributes 190 and 194 both hold a temperature. The finding is about the drive, not
        // about one attribute, so a drive that lists both shows it on both rows.
        if (id == 190 || id == 194)
            if (std::string hot = state_of(result, FindingKind::Temperature); !hot.empty())
                state.push_back(std::move(hot));
        // Two spellings mean that the attribute is failing at present. Any other text counts as a
        // past failure, and an empty or missing member adds nothing.
        const std::string failed = text_of(json_at(attribute, {"when_failed"}));
        if (failed == "now" || failed == "FAILING_NOW")
            state.emplace_back("지금 임계값 이하");
        else if (!failed.empty())
            state.emplace_back("과거에 임계값 이하");
        // The values must follow the member order of SmartRow. A missing id becomes "-", never an
        // empty string, because format_drive_report tells the ATA layout by a filled id. A missing
        // prefailure flag does not equal true and so gives "수명".
        report.table.push_back({id ? std::to_string(*id) : "-", name.empty() ? "-" : name,
                                number_text(json_at(attribute, {"value"})), number_text(json_at(attribute, {"worst"})),
                                number_text(json_at(attribute, {"thresh"})), raw_text(json_at(attribute, {"raw"})),
                                json_at(attribute, {"flags", "prefailure"}) == true ? "사전 실패" : "수명", join(state, "; ")});
    }
}

// An NVMe line has a single value, which goes into the raw column; the other ATA columns stay
// empty. The empty id is what makes format_drive_report print these rows as "name: value".
void add_nvme_rows(DriveReport& report, const Json& log, const DeviceResult& result) {
    const auto row = [&](std::string name, std::string value, std::string state = {}) {
        report.table.push_back({"", std::move(name), "", "", "", std::move(value), "", std::move(state)});
    };
    const auto field = [&](const char* key) -> const Json& { return json_at(log, {key}); };
    // The key serves both as the member's name in the log and as the counter's name in the
    // findings, so the two must stay equal.
    const auto counter = [&](const char* key) { return state_of(result, FindingKind::Counter, key); };
    row("치명적 경고", critical_warning_text(field("critical_warning")), state_of(result, FindingKind::CriticalWarning));
    row("온도", number_text(field("temperature"), " °C"), state_of(result, FindingKind::Temperature));
    const Json& sensors = field("temperature_sensors");
    // Sensors are numbered from 1 for the reader: [41, 38] gives sensor 1 with 41 °C and sensor 2
    // with 38 °C. A missing or non-array member adds no row.
    for (std::size_t i = 0; sensors.is_array() && i < sensors.size(); ++i)
        row(fmt::format("온도 센서 {}", i + 1), number_text(sensors[i], " °C"));
    row("예비 공간", number_text(field("available_spare"), "%"), state_of(result, FindingKind::Spare));
    row("예비 공간 임계값", number_text(field("available_spare_threshold"), "%"));
    row("수명 사용률", number_text(field("percentage_used"), "%"), state_of(result, FindingKind::Life));
    row("읽은 데이터", data_units_text(field("data_units_read")));
    row("쓴 데이터", data_units_text(field("data_units_written")));
    row("호스트 읽기 명령", number_text(field("host_reads")));
    row("호스트 쓰기 명령", number_text(field("host_writes")));
    row("컨트롤러 사용 시간", number_text(field("controller_busy_time"), "분"));
    row("전원 켠 횟수", number_text(field("power_cycles")));
    row("사용 시간", number_text(field("power_on_hours"), "시간"));
    row("비정상 종료", number_text(field("unsafe_shutdowns")), counter("unsafe_shutdowns"));
    row("미디어 오류", number_text(field("media_errors")), counter("media_errors"));
    row("오류 로그 항목", number_text(field("num_err_log_entries")), counter("num_err_log_entries"));
    row("경고 온도 시간", number_text(field("warning_temp_time"), "분"));
    row("임계 온도 시간", number_text(field("critical_comp_time"), "분"));
}

void add_scsi_rows(DriveReport& report, const Json& document, const DeviceResult& result) {
    const auto row = [&](std::string name, std::string value, std::string state = {}) {
        report.table.push_back({"", std::move(name), "", "", "", std::move(value), "", std::move(state)});
    };
    for (const auto& [key, title] : {std::pair{"read", "읽기"}, std::pair{"write", "쓰기"}, std::pair{"verify", "검증"}}) {
        // A direction the drive does not report is left out whole, where filling it in would give
        // seven rows of "-".
        const Json& counters = json_at(document, {"scsi_error_counter_log", key});
        if (!counters.is_object())
            continue;
        row(fmt::format("{} 오류 수정 (ECC 즉시)", title), number_text(json_at(counters, {"errors_corrected_by_eccfast"})));
        row(fmt::format("{} 오류 수정 (ECC 지연)", title), number_text(json_at(counters, {"errors_corrected_by_eccdelayed"})));
        row(fmt::format("{} 오류 수정 (재시도)", title),
            number_text(json_at(counters, {"errors_corrected_by_rereads_rewrites"})));
        row(fmt::format("{} 수정한 오류 합계", title), number_text(json_at(counters, {"total_errors_corrected"})));
        row(fmt::format("{} 수정 알고리즘 실행", title), number_text(json_at(counters, {"correction_algorithm_invocations"})));
        row(fmt::format("{} 처리량", title), number_text(json_at(counters, {"gigabytes_processed"}), " GB"));
        // The finding's name is put together from the direction: "read" looks for
        // "read_total_uncorrected_errors". It has to match the name the check gives its counter.
        row(fmt::format("{} 수정 불가 오류", title), number_text(json_at(counters, {"total_uncorrected_errors"})),
            state_of(result, FindingKind::Counter, std::string(key) + "_total_uncorrected_errors"));
    }
    // From here on a row appears only when its member exists; a count of 0 is a value and is
    // shown.
    if (const Json& grown = json_at(document, {"scsi_grown_defect_list"}); !grown.is_null())
        row("늘어난 결함 목록", number_text(grown), state_of(result, FindingKind::Counter, "scsi_grown_defect_list"));
    if (const Json& errors = json_at(document, {"scsi_nonmedium_error", "count"}); !errors.is_null())
        row("매체 외 오류", number_text(errors));
    if (const Json& used = json_at(document, {"scsi_percentage_used_endurance_indicator"}); !used.is_null())
        row("내구성 사용률", number_text(used, "%"), state_of(result, FindingKind::Life));
    if (const Json& cycles = json_at(document, {"scsi_start_stop_cycle_counter", "accumulated_start_stop_cycles"});
        !cycles.is_null())
        row("시작/정지 횟수", number_text(cycles));
}

void add_self_tests(DriveReport& report, const Json& document) {
    // The tests are stamped with the drive's power-on hours, not with a date, so their age is
    // worked out against the present count.
    const auto hours_now = to_int(json_at(document, {"power_on_time", "hours"}));
    const auto age = [&](const Json& hours) {
        const auto at = to_int(hours);
        if (!at)
            return std::string("-");
        // Without the present hours, or with a stamp later than them, there is no usable age and
        // only the stamp is shown.
        if (!hours_now || *hours_now < *at)
            return with_thousands(*at) + "시간";
        // With 10,000 hours now, a test at 9,960 is 40 hours old and reads "40시간 전"; one at 9,900
        // is 100 hours old, and 100 / 24 gives "4일 전". Below 48 hours the age stays in hours,
        // since whole days would be too coarse.
        const std::int64_t ago = *hours_now - *at;
        return fmt::format("{} ({}시간)", ago < 48 ? fmt::format("{}시간 전", ago) : fmt::format("{}일 전", ago / 24),
                           with_thousands(*at));
    };
    const auto add = [&](const Json& type, const Json& status, bool failed, const Json& hours) {
        // The number is taken from the list's size before the push, so it starts at 1 and runs on
        // across the logs.
        report.self_tests.push_back({std::to_string(report.self_tests.size() + 1), text_of(type).empty() ? "-" : text_of(type),
                                     text_of(status).empty() ? "-" : text_of(status), age(hours), failed});
    };
    for (const char* log : {"extended", "standard"}) {
        const Json& table = json_at(document, {"ata_smart_self_test_log", log, "table"});
        // Only an explicit false marks a failure; an entry that does not say whether it passed is
        // not counted as failed.
        for (const Json& entry : table)
            add(json_at(entry, {"type", "string"}), json_at(entry, {"status", "string"}),
                json_at(entry, {"status", "passed"}) == false, json_at(entry, {"lifetime_hours"}));
        if (!table.empty())
            break; // the extended log holds the standard one's entries too
    }
    for (const Json& entry : json_at(document, {"nvme_self_test_log", "table"})) {
        // 5 a fatal error, 6 and 7 failed segments; the others passed or were aborted.
        const auto code = to_int(json_at(entry, {"self_test_result", "value"})).value_or(0);
        add(json_at(entry, {"self_test_code", "string"}), json_at(entry, {"self_test_result", "string"}), code >= 5 && code <= 7,
            json_at(entry, {"power_on_hours"}));
    }
    // SCSI entries are separate numbered members, not an array. The first missing number ends the
    // search, and at most 20 are read.
    for (int n = 0; n < 20; ++n) {
        const Json& entry = json_at(document, {fmt::format("scsi_self_test_{}", n)});
        if (entry.is_null())
            break;
        // The failing range differs from the NVMe one above because the two standards number their
        // results differently.
        const auto code = to_int(json_at(entry, {"result", "value"})).value_or(0);
        add(json_at(entry, {"code", "string"}), json_at(entry, {"result", "string"}), code >= 3 && code <= 7,
            json_at(entry, {"power_on_time", "hours"}));
    }
}

std::string capacity_text(const Json& document) {
    // The NVMe total is only a fallback, used when user_capacity gives no number.
    auto bytes = to_int(json_at(document, {"user_capacity", "bytes"}));
    if (!bytes)
        bytes = to_int(json_at(document, {"nvme_total_capacity"}));
    if (!bytes)
        return "-";
    return fmt::format("{} ({} 바이트)", format_written_bytes(*bytes), with_thousands(*bytes));
}

// Only a real boolean picks one of the two words, so a feature the drive does not mention shows as
// "-" and not as switched off.
std::string switch_text(const Json& value, const char* on = "사용", const char* off = "사용 안 함") {
    return value.is_boolean() ? (value.get<bool>() ? on : off) : "-";
}

// How the drive is attached: the bus by its own name with the link's speed now and at most, not smartctl's device type.
std::string link_text(const Json& document, const DeviceResult& result) {
    const std::string now = text_of(json_at(document, {"interface_speed", "current", "string"}));
    const std::string most = text_of(json_at(document, {"interface_speed", "max", "string"}));
    // The text carries its own leading space so that it can be appended to any bus name, or vanish
    // when no speed is known. With 3.0 Gb/s now and 6.0 Gb/s at most, the link reads "SATA 3.0
    // Gb/s (최대 6.0 Gb/s)".
    const std::string speed = now.empty() && most.empty() ? ""
                              : now.empty()               ? fmt::format(" (최대 {})", most)
                              : most.empty()              ? " " + now
                                                          : fmt::format(" {} (최대 {})", now, most);
    // Tested before the protocol: a drive behind a bridge can still report "ata" and would
    // otherwise be shown as attached by SATA.
    if (result.bridge_type)
        return connection_text(result) + speed;
    const std::string protocol = ascii_lower(result.identity.protocol);
    if (protocol == "ata")
        return "SATA" + speed;
    if (protocol == "nvme")
        return "NVMe";
    if (std::string transport = text_of(json_at(document, {"scsi_transport_protocol", "name"})); !transport.empty())
        return transport;
    return connection_text(result);
}

// A value of the ATA device statistics by its page and offset, when the drive marks it valid.
std::optional<std::int64_t> device_statistic(const Json& document, int page, int offset) {
    // Comparing the flag with false lets an entry through that has no such flag. An explicit false
    // skips the entry, and the search ends in nullopt unless another one matches.
    for (const Json& entry : json_at(document, {"ata_device_statistics", "pages"}))
        if (to_int(json_at(entry, {"number"})) == page)
            for (const Json& item : json_at(entry, {"table"}))
                if (to_int(json_at(item, {"offset"})) == offset && json_at(item, {"flags", "valid"}) != false)
                    return to_int(json_at(item, {"value"}));
    return std::nullopt;
}

// A fact of the drive; a member it left out is "-".
void add_fact(DriveReport& report, std::string name, std::string value) {
    report.facts.emplace_back(std::move(name), value.empty() ? "-" : std::move(value));
}

void add_ata_facts(DriveReport& report, const Json& document) {
    add_fact(report, "ATA 버전", text_of(json_at(document, {"ata_version", "string"})));
    add_fact(report, "SATA 버전", text_of(json_at(document, {"sata_version", "string"})));
    add_fact(report, "쓰기 캐시", switch_text(json_at(document, {"write_cache", "enabled"})));
    add_fact(report, "미리 읽기", switch_text(json_at(document, {"read_lookahead", "enabled"})));
    // This local name hides the trim() function for the rest of the method.
    const Json& trim = json_at(document, {"trim"});
    std::string trim_text = switch_text(json_at(trim, {"supported"}), "지원", "지원 안 함");
    // What erased blocks read as is added only when the drive says that the result is
    // deterministic; a zeroed flag alone changes nothing.
    if (json_at(trim, {"deterministic"}) == true)
        trim_text += json_at(trim, {"zeroed"}) == true ? " (지운 곳은 0으로 읽힘)" : " (지운 곳은 일정한 값으로 읽힘)";
    add_fact(report, "TRIM", trim_text);
    // The NCQ command error log is kept by every drive that queues commands.
    const Json& directory = json_at(document, {"ata_log_directory", "table"});
    bool ncq = false;
    for (const Json& log : directory)
        ncq = ncq || to_int(json_at(log, {"address"})) == 0x10;
    // Without a log directory support is unknown and shows as "-"; "지원 안 함" needs a directory that
    // lacks address 0x10.
    add_fact(report, "NCQ", !directory.is_array() ? "-" : ncq ? "지원" : "지원 안 함");
    const Json& security = json_at(document, {"ata_security"});
    add_fact(report, "보안 기능",
             security.is_object() ? fmt::format("{} · {}", switch_text(json_at(security, {"enabled"})),
                                                switch_text(json_at(security, {"frozen"}), "잠김 (frozen)", "잠기지 않음"))
                                  : "-");
    for (const auto& [key, name] : {std::pair{"ata_apm", "APM"}, std::pair{"ata_aam", "AAM"}}) {
        const Json& feature = json_at(document, {key});
        // A drive without the feature gets no line at all, unlike most facts, which show "-".
        if (!feature.is_object())
            continue;
        // The level is shown only when the feature is on and the level is known: enabled with
        // level 128 gives "사용 (수준 128)".
        const auto level = to_int(json_at(feature, {"level"}));
        add_fact(report, name,
                 json_at(feature, {"enabled"}) == true && level ? fmt::format("사용 (수준 {})", *level)
                                                                : switch_text(json_at(feature, {"enabled"})));
    }
    // The summary the drive keeps of its own life, in the device statistics.
    const auto sector_bytes = to_int(json_at(document, {"logical_block_size"})).value_or(512);
    // The formatter runs only on a value that was found; otherwise the line is still added, with
    // "-".
    const auto statistic = [&](const char* name, int page, int offset, auto shown) {
        const auto value = device_statistic(document, page, offset);
        report.statistics.emplace_back(name, value ? shown(*value) : "-");
    };
    const auto bytes = [&](std::int64_t sectors) {
        const std::int64_t total = sectors * sector_bytes;
        return fmt::format("{} ({} 섹터)", format_written_bytes(total), with_thousands(sectors));
    };
    const auto count = [](std::int64_t value) { return with_thousands(value); };
    const auto hours = [](std::int64_t value) { return with_thousands(value) + "시간"; };
    const auto celsius = [](std::int64_t value) { return fmt::format("{} °C", value); };
    // The two numbers are the page and the offset that device_statistic searches for. Changing one
    // silently picks another statistic or none, so each pair has to fit its title and its
    // formatter.
    statistic("읽은 데이터", 1, 40, bytes);
    statistic("쓴 데이터", 1, 24, bytes);
    statistic("사용 시간", 1, 16, hours);
    statistic("전원 켠 횟수", 1, 8, count);
    statistic("기록된 최고 온도", 5, 32, celsius);
    statistic("기록된 최저 온도", 5, 40, celsius);
    statistic("하드웨어 리셋", 6, 8, count);
    statistic("인터페이스 CRC 오류", 6, 24, count);
}

void add_nvme_facts(DriveReport& report, const Json& document) {
    add_fact(report, "NVMe 버전", text_of(json_at(document, {"nvme_version", "string"})));
    const auto vendor = to_int(json_at(document, {"nvme_pci_vendor", "id"}));
    const auto subsystem = to_int(json_at(document, {"nvme_pci_vendor", "subsystem_id"}));
    // Four hexadecimal digits with leading zeros, the usual way to write PCI ids: 4660 shows as
    // 0x1234.
    add_fact(report, "PCI 제조사 ID", vendor ? fmt::format("0x{:04x}", *vendor) : "-");
    add_fact(report, "PCI 서브시스템 ID", subsystem ? fmt::format("0x{:04x}", *subsystem) : "-");
    std::vector<std::string> sizes;
    // Only namespaces with a known size are listed; one without an id is shown as #0.
    for (const Json& space : json_at(document, {"nvme_namespaces"}))
        if (const auto bytes = to_int(json_at(space, {"size", "bytes"})))
            sizes.push_back(fmt::format("#{} {}", to_int(json_at(space, {"id"})).value_or(0), format_written_bytes(*bytes)));
    // Without the count the fact is "-", even if sizes were found. With a count of 1 and no size
    // it reads "1개", and with one the list follows after a colon.
    const auto spaces = to_int(json_at(document, {"nvme_number_of_namespaces"}));
    add_fact(report, "네임스페이스",
             !spaces         ? "-"
             : sizes.empty() ? fmt::format("{}개", *spaces)
                             : fmt::format("{}개: {}", *spaces, join(sizes, ", ")));
    const Json& limits = json_at(document, {"nvme_composite_temperature_threshold"});
    add_fact(report, "경고 온도 (장치 기준)", number_text(json_at(limits, {"warning"}), " °C"));
    add_fact(report, "임계 온도 (장치 기준)", number_text(json_at(limits, {"critical"}), " °C"));
    if (const auto slots = to_int(json_at(document, {"nvme_firmware_update_capabilities", "slots"})))
        add_fact(report, "펌웨어 슬롯",
                 fmt::format("{}개{}", *slots,
                             json_at(document, {"nvme_firmware_update_capabilities", "first_slot_is_read_only"}) == true
                                 ? " (1번은 읽기 전용)"
                                 : ""));
}

void add_scsi_facts(DriveReport& report, const Json& document) {
    add_fact(report, "SCSI 버전", text_of(json_at(document, {"scsi_version"})));
    const Json& cycles = json_at(document, {"scsi_start_stop_cycle_counter"});
    // Year and week are read as text and shown as written, so a week "07" keeps its zero. A week
    // without a year is dropped.
    const std::string year = text_of(json_at(cycles, {"year_of_manufacture"}));
    const std::string week = text_of(json_at(cycles, {"week_of_manufacture"}));
    add_fact(report, "제조 시기", year.empty() ? "-" : week.empty() ? year + "년" : fmt::format("{}년 {}주", year, week));
}

} // namespace

std::string mask_serial(std::string_view serial) {
    // The length is counted in characters, one asterisk for each hidden one: "ABCD1234" becomes
    // "****1234". A serial of four characters or fewer is returned whole; the early return also
    // keeps length - 4 from wrapping round below zero.
    const std::size_t length = count_code_points(serial);
    if (serial.empty() || serial == "-" || length <= 4)
        return std::string(serial);
    std::size_t keep = serial.size();
    // Walks back from the end and counts only bytes that start a UTF-8 character; continuation
    // bytes have the form 10xxxxxx. So the cut falls on a character boundary.
    for (int kept = 0; kept < 4 && keep > 0;) // the last four characters, not bytes
        if ((static_cast<unsigned char>(serial[--keep]) & 0xC0) != 0x80)
            ++kept;
    return std::string(length - 4, '*') + std::string(serial.substr(keep));
}

DriveReport build_drive_report(const Json& document, const DeviceResult& result, bool show_serial) {
    DriveReport report;
    const std::string serial = text_of(json_at(document, {"serial_number"}));
    // SCSI drives may give their model and revision under members of their own, which are used
    // when the general ones are empty.
    add_fact(report, "모델",
             text_of(json_at(document, {"model_name"})).empty() ? text_of(json_at(document, {"scsi_model_name"}))
                                                                : text_of(json_at(document, {"model_name"})));
    add_fact(report, "제품군", text_of(json_at(document, {"model_family"})));
    add_fact(report, "펌웨어",
             text_of(json_at(document, {"firmware_version"})).empty() ? text_of(json_at(document, {"scsi_revision"}))
                                                                      : text_of(json_at(document, {"firmware_version"})));
    // The choice is made here and not when printing: the fact holds the masked form unless
    // show_serial is set, and format_drive_report prints it as it stands.
    add_fact(report, "시리얼", show_serial ? serial : mask_serial(serial));
    add_fact(report, "용량", capacity_text(document));
    const std::string protocol = ascii_lower(result.identity.protocol);
    add_fact(report, "연결", link_text(document, result));
    add_fact(report, "폼 팩터", text_of(json_at(document, {"form_factor", "name"})));
    const auto rotation = to_int(json_at(document, {"rotation_rate"}));
    const bool nvme = json_at(document, {"nvme_smart_health_information_log"}).is_object();
    // A rotation rate of 0 means no moving parts, and 7200 shows as "7,200 rpm". When the rate is
    // missing, the presence of the NVMe health log is enough to call the drive an SSD; otherwise
    // the type stays unknown.
    add_fact(report, "회전 속도",
             rotation ? (*rotation == 0 ? "SSD (회전 없음)" : with_thousands(*rotation) + " rpm")
             : nvme   ? "SSD (NVMe)"
                      : "-");
    const auto logical = to_int(json_at(document, {"logical_block_size"}));
    const auto physical = to_int(json_at(document, {"physical_block_size"}));
    add_fact(report, "섹터 크기",
             logical ? fmt::format("논리 {} 바이트{}", *logical, physical ? fmt::format(" / 물리 {} 바이트", *physical) : "")
                     : "-");
    const auto naa = to_int(json_at(document, {"wwn", "naa"}));
    const auto oui = to_int(json_at(document, {"wwn", "oui"}));
    const auto wwn_id = to_int(json_at(document, {"wwn", "id"}));
    // The three parts are padded to 1, 6 and 9 hexadecimal digits, together the 16 digits of a
    // 64-bit name. If one is missing, no partial name is shown.
    add_fact(report, "WWN", naa && oui && wwn_id ? fmt::format("{:x} {:06x} {:09x}", *naa, *oui, *wwn_id) : "-");
    if (protocol == "ata")
        add_ata_facts(report, document);
    else if (protocol == "nvme")
        add_nvme_facts(report, document);
    else if (protocol == "scsi")
        add_scsi_facts(report, document);
#ifdef _WIN32
    add_fact(report, "드라이브 문자", result.volume_letters);
#endif

    // The protocol chose the facts above, but the rows depend on the sections present. The log is
    // checked here because add_nvme_rows adds its fixed lines even for missing members; the ATA
    // and SCSI functions add nothing when their sections are absent.
    if (const Json& log = json_at(document, {"nvme_smart_health_information_log"}); log.is_object())
        add_nvme_rows(report, log, result);
    add_ata_rows(report, document, result);
    add_scsi_rows(report, document, result);
    add_self_tests(report, document);
    // The first log that gives a count wins: extended ATA, then summary, then the NVMe entries. A
    // count of 0 shows as "0건", while "-" means that no count was found.
    if (const auto errors = to_int(json_at(document, {"ata_smart_error_log", "extended", "count"})))
        report.error_log = fmt::format("{}건", *errors);
    else if (const auto summary = to_int(json_at(document, {"ata_smart_error_log", "summary", "count"})))
        report.error_log = fmt::format("{}건", *summary);
    else if (const auto entries = to_int(json_at(document, {"nvme_smart_health_information_log", "num_err_log_entries"})))
        report.error_log = fmt::format("{}건", *entries);
    else
        report.error_log = "-";
    return report;
}

std::string format_drive_report(const DriveReport& report, const DeviceResult& result) {
    std::string text = fmt::format("=== {} ({}) ===\n", drive_display_name(result), result.identity.name);
    text += fmt::format("판정: {}\n", severity_upper(result.severity));
    for (const Issue& issue : result.issues)
        text += fmt::format("  - [{}] {}\n", severity_upper(issue.severity), issue.message);
    if (result.issues.empty())
        text += "  - 이슈 없음\n";
    text += "\n[장치 정보]\n";
    for (const auto& [name, value] : report.facts)
        text += fmt::format("{}: {}\n", name, value);
    if (!report.statistics.empty())
        text += "\n[장치 통계]\n";
    for (const auto& [name, value] : report.statistics)
        text += fmt::format("{}: {}\n", name, value);
    if (!report.table.empty()) {
        // The first row decides the layout for the whole table. ATA rows have at least "-" as
        // their id, while NVMe and SCSI rows leave it empty.
        const bool ata = !report.table.front().id.empty();
        text += ata ? "\n[SMART 속성]\nID | 항목 | 현재 | 최악 | 임계 | 원시값 | 종류 | 상태\n" : "\n[SMART 상태 기록]\n";
        for (const SmartRow& row : report.table)
            text += ata ? fmt::format("{} | {} | {} | {} | {} | {} | {} | {}\n", row.id, row.name, row.current, row.worst,
                                      row.threshold, row.raw, row.kind, row.state.empty() ? "-" : row.state)
                        : fmt::format("{}: {}{}\n", row.name, row.raw, row.state.empty() ? "" : "  ← " + row.state);
    }
    // This heading is printed even without entries, so that the reader sees that no test is on
    // record.
    text += "\n[자가 진단 기록]\n";
    for (const SelfTestRow& test : report.self_tests)
        text += fmt::format("#{} {} | {} | {}\n", test.number, test.type, test.result, test.age);
    if (report.self_tests.empty())
        text += "기록 없음\n";
    text += fmt::format("\n오류 로그: {}\n", report.error_log);
    return text;
}

} // namespace korvane

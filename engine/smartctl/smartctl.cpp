/*
 * Locates smartctl, runs it as a child process and turns what it prints into JSON documents, scan
 * entries and a drive identity. Scans and drive reads both go through `run_smartctl_json`, which
 * throws when there is no usable JSON and otherwise stores the command and exit status under
 * `_meta`. That member is how later steps learn how the run ended: `is_asleep` and
 * `check_device_read` read it from the document and need no process state. A drive read therefore
 * runs first and is judged afterwards, and `read_device_detail` does both in that order. The
 * functions keep no state between calls, so known device types and paths come in as arguments.
 */
#include "engine/smartctl/smartctl.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "engine/platform/process.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace korvane {
namespace {

// One argument as the runtime of the original tooling quotes a text: single quotes unless the text holds
// a single quote and no double quote.
// One word as a POSIX shell reads it: plain when it holds nothing a shell would act on, else in single
// quotes (a quote inside as '\''). Control characters are shown escaped: a log line stays one line.
std::string quote_argument(std::string_view arg) {
    // An empty argument does not count as plain: left bare it would vanish from the logged
    // command, so it comes out as ''. The cast matters because isalnum is undefined for negative
    // values, which the bytes of UTF-8 text can be where char is signed.
    const bool plain = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
    });
    if (plain)
        return std::string(arg);
    std::string out = "'";
    for (char c : arg) {
        // The quote is closed, an escaped quote added and the quote opened again, so it's becomes
        // 'it'\''s'. A tab becomes \x09, while bytes from 0x80 up pass through unchanged and keep
        // UTF-8 names readable.
        if (c == '\'')
            out += "'\\''";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out + "'";
}

std::string text_or_dash(const Json& value) { return is_set(value) ? display_text(value) : "-"; }

std::string trimmed_text(const Json& value) { return is_set(value) ? trim(display_text(value)) : std::string(); }

} // namespace

// Entries without a non-empty `string` are skipped, so two usable messages A and B give "A / B".
// The result is never empty: the placeholder stands in when nothing was usable. `is_asleep` and
// `check_device_read` search this text for smartctl's wording, so changing how messages are copied
// here changes what they detect.
std::string joined_messages(const Json& document) {
    std::string joined;
    const Json& messages = json_at(document, {"smartctl", "messages"});
    if (messages.is_array()) {
        for (const Json& message : messages) {
            const Json& text = json_at(message, {"string"});
            if (text.is_string() && !text.get_ref<const std::string&>().empty())
                joined += (joined.empty() ? "" : " / ") + text.get<std::string>();
        }
    }
    return joined.empty() ? "(없음)" : joined;
}

#ifdef _WIN32
constexpr const char* kSmartctlFileName = "smartctl.exe";
#else
constexpr const char* kSmartctlFileName = "smartctl";
#endif

SmartctlPlaces default_smartctl_places() {
#ifdef _WIN32
    return {program_dir(), R"(C:\Program Files\smartmontools\bin)"};
#else
    return {program_dir(), "/usr/sbin"};
#endif
}

SmartctlLocation find_smartctl(std::string_view configured, const SmartctlPlaces& places) {
    SmartctlLocation location;
    const std::string wanted = trim(configured);
    const auto wanted_path = utf8_path(wanted);
    // Passing an error code makes the file checks below report an unreadable or invalid path as
    // "not a file" instead of throwing, so the search simply goes on to the next place.
    std::error_code ec;
    // Only a value with a folder part is tested as a path: "/opt/tools/smartctl" is checked, while
    // "smartctl" goes straight to the search and produces no warning.
    if (wanted_path.has_parent_path()) {
        if (std::filesystem::is_regular_file(wanted_path, ec)) {
            location.path = wanted;
            return location;
        }
        // The warning stays set even when a later place succeeds, so a caller can get both a
        // usable path and a warning.
        location.warning = fmt::format("설정의 smartctl 경로에 파일이 없어 다른 곳에서 찾습니다: {}", wanted);
    }
    for (const auto& folder : {places.program_dir, places.install_dir}) {
        const auto candidate = folder / kSmartctlFileName;
        // An empty folder must be skipped: joined with the file name it would give a relative
        // path, and a file in the current directory would be accepted.
        if (!folder.empty() && std::filesystem::is_regular_file(candidate, ec)) {
            location.path = utf8_text(candidate);
            return location;
        }
    }
    location.path = utf8_text(find_on_search_path("smartctl"));
    return location;
}

std::string smartctl_not_found_message() {
#ifdef _WIN32
    return "smartctl을 찾을 수 없습니다. 설정의 smartctl 경로, 프로그램 폴더, C:\\Program Files\\smartmontools\\bin, PATH를 "
           "찾아보았습니다. Korvane을 다시 설치하거나 압축을 다시 풀어 korvane.exe 옆에 smartctl.exe가 있게 하거나, 설정 "
           "페이지의 smartctl 경로에 smartctl.exe를 지정해 주세요.";
#else
    return "smartctl을 찾을 수 없습니다. 설정의 smartctl 경로, 프로그램 폴더, /usr/sbin, PATH를 찾아보았습니다. "
           "smartmontools를 설치하거나(sudo apt install smartmontools) 설정 페이지의 smartctl 경로에 smartctl 파일을 "
           "지정해 주세요.";
#endif
}

std::string access_denied_message(const std::vector<std::string>& names) {
#ifdef _WIN32
    return fmt::format("관리자 권한이 없어 장치 {}개를 읽지 못했습니다: {}. Korvane을 관리자 권한으로 실행해 주세요.",
                       names.size(), join(names, ", "));
#else
    return fmt::format("root 권한이 없어 장치 {}개를 읽지 못했습니다: {}. root 권한으로(sudo) 실행해 주세요.", names.size(),
                       join(names, ", "));
#endif
}

std::string format_command(const std::vector<std::string>& command) {
    std::string out;
    for (const std::string& arg : command)
        out += (out.empty() ? "" : " ") + quote_argument(arg);
    return out;
}

std::string extract_first_json_block(std::string_view text) {
    std::string trimmed = trim(text);
    std::string_view view = trimmed;
    while (view.starts_with("\xEF\xBB\xBF"))
        view.remove_prefix(3);
    const auto first = view.find('{');
    const auto last = view.rfind('}');
    // Text such as "} {" has both braces but no block, which is why the order is checked too. For
    // `note {"a":{}} end` the result is `{"a":{}}`: searching for the last brace keeps nested
    // objects whole.
    if (first == std::string_view::npos || last == std::string_view::npos || last <= first)
        throw KorvaneError("JSON 블록을 찾지 못했습니다.");
    return std::string(view.substr(first, last - first + 1));
}

Json run_smartctl_json(const std::string& smartctl_path, const std::vector<std::string>& args,
                       std::chrono::milliseconds timeout) {
    std::vector<std::string> command{smartctl_path};
    command.insert(command.end(), args.begin(), args.end());
    if (log_enabled(LogLevel::Debug))
        log_debug("smartctl 실행: {}", format_command(command));

    const ProcessResult run = run_process(command, timeout);
    // What failed is said in words; the command itself, for whoever runs it again by hand, goes to the log.
    const auto fail = [&](ReadFailureKind kind, const std::string& message, std::string cause = {}) {
        log_warning("실패한 smartctl 명령: {}", format_command(command));
        return DriveReadError({kind, run.exit_code}, message, std::move(cause));
    };
    // Timeout and overflow are tested before the output is looked at, because the text of a run
    // that was cut short may be incomplete and would otherwise be reported as a parse failure.
    if (run.timed_out)
        throw fail(ReadFailureKind::TimedOut, fmt::format("smartctl이 {}초 안에 끝나지 않아 강제로 종료했습니다.",
                                                          std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));

    if (run.output_overflow)
        throw fail(ReadFailureKind::TooLong,
                   fmt::format("smartctl 출력이 {}MB를 넘어 읽기를 중단했습니다.", kMaxProcessOutputBytes / (1024 * 1024)));

    // Standard error is appended after standard output, so a run that explains itself only there
    // still shows its words in the failure preview instead of counting as empty.
    std::string combined = normalize_line_breaks(decode_utf8_lossy(run.out));
    if (!run.err.empty()) {
        if (!combined.empty())
            combined += '\n';
        combined += normalize_line_breaks(decode_utf8_lossy(run.err));
    }
    if (trim(combined).empty())
        throw fail(ReadFailureKind::NoOutput, fmt::format("smartctl 출력이 비어 있습니다. rc={}", run.exit_code));

    Json document;
    try {
        document = parse_json_text(extract_first_json_block(combined));
    } catch (const std::exception& error) {
        // Line breaks become spaces and the text is cut at 500 code points, not bytes, so the
        // message stays on one line and no multi-byte character is split.
        std::string preview = trim(combined);
        std::replace(preview.begin(), preview.end(), '\n', ' ');
        throw fail(ReadFailureKind::Unparsable,
                   fmt::format("smartctl JSON 파싱 실패. rc={}, output={}", run.exit_code, take_code_points(preview, 500)),
                   error.what());
    }
    // The extracted block starts with '{', so the parsed document is an object and indexing it
    // creates `_meta` when it is absent. A `_meta` of another type is replaced, since members
    // could not be set on it.
    Json& meta = document["_meta"];
    if (!meta.is_object())
        meta = Json::object();
    meta["command"] = command;
    // A non-zero exit status is not a failure at this level, because smartctl also uses its status
    // bits to report on the drive's condition. Callers that care must read this value.
    meta["returncode"] = run.exit_code;
    return document;
}

ScanDevice scan_device_of(const Json& entry) {
    const auto member = [&](std::string_view key) {
        const Json& value = json_at(entry, {key});
        return is_set(value) ? display_text(value) : std::string();
    };
    ScanDevice device{member("name"), member("info_name"), member("type"), member("protocol")};
    // A null member leaves the optional empty, so "no error reported" stays distinct from an error
    // whose text is empty.
    if (const Json& open_error = json_at(entry, {"open_error"}); !open_error.is_null())
        device.open_error = display_text(open_error);
    return device;
}

std::string scan_entry_name(const ScanDevice& entry) { return entry.name.empty() ? "-" : entry.name; }

std::vector<ScanDevice> get_scan_devices(const std::optional<std::vector<ScanDevice>>& listed, const std::string& smartctl_path,
                                         std::chrono::milliseconds timeout,
                                         const std::map<std::string, std::string>& known_types) {
    // The test is whether a list was given, not whether it has entries: an empty list returns no
    // drives and starts no scan.
    if (listed) {
        log_info("수동 지정 장치 {}개를 사용합니다.", listed->size());
        return *listed;
    }
    if (!known_types.empty()) {
        try {
            const Json scan = run_smartctl_json(smartctl_path, {"--json", "--scan"}, timeout);
            const Json& plain = json_at(scan, {"devices"});
            std::vector<ScanDevice> devices;
            // When `devices` is missing or not an array the loop runs over an empty array, and the
            // size check below then leads to the full scan.
            for (const Json& entry : plain.is_array() ? plain : Json::array()) {
                ScanDevice device = scan_device_of(entry);
                const auto known = known_types.find(device.name);
                // One device without a usable type ends the shortcut, as its type can only be
                // found by opening it. "-" is what `get_device_identity` writes for a missing
                // type, so it must not reach smartctl as a `--device` value.
                if (known == known_types.end() || known->second.empty() || known->second == "-")
                    break;
                device.type = known->second;
                devices.push_back(std::move(device));
            }
            // The shortcut counts only if it covers the whole scan: with three devices and the
            // second unknown, one entry was collected, 1 differs from 3, and the partial list is
            // dropped. An empty plain scan also falls through to `--scan-open`.
            if (plain.is_array() && !plain.empty() && devices.size() == plain.size()) {
                log_debug("장치를 열지 않고 찾았습니다: 모두 전에 찾은 장치이므로 그때의 형식으로 읽습니다.");
                log_info("자동 스캔 장치 {}개를 찾았습니다.", devices.size());
                return devices;
            }
        } catch (const std::exception& error) {
            // A failed plain scan is not fatal, so it is logged at debug level only; an error from
            // the `--scan-open` run below does reach the caller.
            log_debug("장치를 열지 않는 스캔이 실패하여 --scan-open으로 찾습니다: {}", error.what());
        }
    }

    Json scan = run_smartctl_json(smartctl_path, {"--json", "--scan-open"}, timeout);
    const Json& found = json_at(scan, {"devices"});
    // No `devices` member means that nothing was found and is a normal result, whereas a member of
    // another type is an error.
    if (found.is_null()) {
        log_info("자동 스캔 장치 0개를 찾았습니다.");
        return {};
    }
    if (!found.is_array())
        throw KorvaneError("smartctl 스캔 결과 형식이 올바르지 않습니다.");
    std::vector<ScanDevice> devices;
    for (const Json& entry : found)
        devices.push_back(scan_device_of(entry));
    log_info("자동 스캔 장치 {}개를 찾았습니다.", devices.size());
    return devices;
}

Json run_device_read(const std::string& smartctl_path, const std::string& name, const std::string& type,
                     std::chrono::milliseconds timeout, bool may_wake) {
    // smartctl would take such a name for one of its options ("--smart=off").
    if (name.starts_with('-'))
        throw KorvaneError(fmt::format("장치 이름이 '-'로 시작하여 smartctl 옵션으로 읽힐 수 있으므로 읽지 않습니다: {}",
                                       escape_control_characters(name, 200)));
    // --all leaves out the ATA device statistics (endurance used, the drive's own summary), the SCT temperature
    // status (its own limit), its settings (write cache, security) and the log directory (NCQ); NVMe ignores them.
    // A drive without one prints a notice, or sets exit bit 2.
    // "=o" keeps smartctl's text lines too: its drive database's warnings are printed only there.
    std::vector<std::string> args{"--json=o", "--all", "--get=all", "--log=devstat", "--log=scttempsts", "--log=directory"};
    // A disk in standby answers that and is not spun up; NVMe drives ignore the option.
    if (!may_wake)
        args.emplace_back("--nocheck=standby");
    args.push_back(name);
    // With an empty type the option is left out altogether, so smartctl detects the type itself.
    // Option and value are separate arguments, not one joined text.
    if (!type.empty()) {
        args.push_back("--device");
        args.push_back(type);
    }
    // The exit status is not judged here. A caller that wants to tell a sleeping disk from a
    // failed read calls `is_asleep` on the result before `check_device_read`.
    return run_smartctl_json(smartctl_path, args, timeout);
}

bool is_asleep(const Json& document) {
    // The status must equal 2 exactly, not merely contain that bit: 3 or 6 carries further bits
    // and is not taken for sleep. The messages decide the rest, since a device that could not be
    // opened also gives 2.
    if (to_int(json_at(document, {"_meta", "returncode"})) != kSmartctlOpenFailed)
        return false;
    const std::string messages = joined_messages(document);
    return messages.find("Device is in STANDBY") != std::string::npos || messages.find("Device is in SLEEP") != std::string::npos;
}

void check_device_read(const Json& document, const std::string& name) {
    // Without these bits checked, a drive smartctl could not open would look like a healthy drive with no data.
    const int returncode = document["_meta"]["returncode"].get<int>();
    // The sign is tested first because a negative status such as -1 has every bit set and would
    // match any mask. This branch also has to precede the general one below, which tests the same
    // bit and would hide the lack of rights.
    if (returncode > 0 && (returncode & kSmartctlOpenFailed)) {
        const std::string messages = joined_messages(document);
        for (const char* refusal : {"Permission denied", "Error=5", "Access is denied"})
            if (messages.find(refusal) != std::string::npos)
                throw DriveAccessDenied(returncode, fmt::format("권한이 없어 장치를 열지 못했습니다: {} ({})", name, messages));
    }
    // Only the two lowest bits fail the read: 1, 2 and 6 throw, while 4 or 64 pass and the report
    // is used. A disk left asleep has status 2 and therefore throws here as well.
    if (returncode > 0 && (returncode & (kSmartctlCommandLineError | kSmartctlOpenFailed))) {
        log_warning("실패한 smartctl 명령: {}", format_command(document["_meta"]["command"].get<std::vector<std::string>>()));
        throw DriveReadError(
            {ReadFailureKind::CannotOpen, returncode},
            fmt::format("smartctl이 장치를 읽지 못했습니다. rc={}, 메시지: {}", returncode, joined_messages(document)));
    }
}

Json read_device_detail(const std::string& smartctl_path, const ScanDevice& device, std::chrono::milliseconds timeout) {
    Json document = run_device_read(smartctl_path, device.name, device.type, timeout, device.may_wake);
    check_device_read(document, device.name);
    return document;
}

bool is_ssd_like(const Json& document) {
    const Json& protocol = json_at(document, {"device", "protocol"});
    if (protocol.is_string()) {
        std::string upper = protocol.get<std::string>();
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        if (upper == "NVME")
            return true;
    }
    // A rate of 0 settles it without looking at the names; a rate such as 7200 does not rule an
    // SSD out, and the name check still follows.
    if (to_int(json_at(document, {"rotation_rate"})) == 0)
        return true;
    const auto text_or_empty = [](const Json& value) { return is_set(value) ? display_text(value) : std::string(); };
    // The space keeps the two names apart, so a family ending in "ss" followed by a name starting
    // with "d" does not read as "ssd".
    std::string words =
        text_or_empty(json_at(document, {"model_family"})) + " " + text_or_empty(json_at(document, {"model_name"}));
    std::transform(words.begin(), words.end(), words.begin(), [](unsigned char c) { return std::tolower(c); });
    return words.find("ssd") != std::string::npos || words.find("nvme") != std::string::npos ||
           words.find("m.2") != std::string::npos;
}

DeviceIdentity get_device_identity(const Json& document) {
    const Json& device = section_or_empty(document, "device");
    const std::string model_name = trimmed_text(json_at(document, {"model_name"}));
    const std::string model_family = trimmed_text(json_at(document, {"model_family"}));
    std::string model;
    // Both texts were trimmed, so one made only of blanks counts as absent: a blank family with
    // the name "X1" gives "X1", not " / X1". The device's own names are used only when neither
    // model text is left.
    if (!model_family.empty() && !model_name.empty())
        model = model_family + " / " + model_name;
    else if (!model_name.empty())
        model = model_name;
    else if (!model_family.empty())
        model = model_family;
    else if (is_set(json_at(device, {"info_name"})))
        model = display_text(device["info_name"]);
    else if (is_set(json_at(device, {"name"})))
        model = display_text(device["name"]);
    else
        model = "Unknown Device";

    DeviceIdentity identity;
    identity.name = text_or_dash(json_at(device, {"name"}));
    identity.info_name = text_or_dash(json_at(device, {"info_name"}));
    identity.type = text_or_dash(json_at(device, {"type"}));
    identity.protocol = text_or_dash(json_at(device, {"protocol"}));
    identity.model = text_or_dash(Json(model));
    identity.serial = text_or_dash(json_at(document, {"serial_number"}));
    identity.firmware = text_or_dash(json_at(document, {"firmware_version"}));
    if (identity.firmware == "-") // SCSI and SAS drives call it their revision
        identity.firmware = text_or_dash(json_at(document, {"scsi_revision"}));
    return identity;
}

} // namespace korvane

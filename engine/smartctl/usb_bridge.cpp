#include "engine/smartctl/usb_bridge.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"

#include <fmt/format.h>

#include <algorithm>
#include <regex>

namespace korvane {
namespace {

// A maker's own NVMe pass-through (sntasmedia, sntjmicron, sntrealtek): safe only on that maker's bridge.
bool is_maker_pass_through(const std::string& type) { return type.starts_with("snt"); }

bool mentions(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

bool opened(const Json& document) {
    const std::int64_t returncode = to_int(json_at(document, {"_meta", "returncode"})).value_or(0);
    return returncode <= 0 || !(returncode & (kSmartctlCommandLineError | kSmartctlOpenFailed));
}

std::string unreadable_reason(const std::optional<UsbBridge>& bridge) {
    return bridge ? fmt::format(
                        "USB 브리지({})를 smartctl이 지원하지 않습니다. 설정의 장치 목록에서 형식을 지정해 보세요 (예: -d sat).",
                        bridge->id())
                  : "USB 브리지가 SMART 정보를 전달하지 않습니다. 설정의 장치 목록에서 형식을 지정해 보세요 (예: -d sat).";
}

} // namespace

std::optional<UsbBridge> usb_bridge_in(const Json& document) {
    static const std::regex pattern(R"(USB bridge \[(0x[0-9A-Fa-f]{1,4}):(0x[0-9A-Fa-f]{1,4}))");
    const std::string messages = joined_messages(document);
    std::smatch found;
    if (!std::regex_search(messages, found, pattern))
        return std::nullopt;
    return UsbBridge{ascii_lower(found[1]), ascii_lower(found[2])};
}

bool has_smart_data(const Json& document) {
    for (const char* member :
         {"smart_status", "ata_smart_attributes", "nvme_smart_health_information_log", "scsi_error_counter_log", "temperature"})
        if (is_set(json_at(document, {member})))
            return true;
    return false;
}

bool asks_for_bridge_type(const Json& document) {
    const std::string messages = joined_messages(document);
    for (const char* answer : {"Unknown USB bridge", "Unsupported USB bridge", "type is ambiguous"})
        if (mentions(messages, answer))
            return true;
    const Json& protocol = json_at(document, {"device", "protocol"});
    return opened(document) && protocol.is_string() && protocol.get<std::string>() == "SCSI" && !has_smart_data(document);
}

std::vector<std::string> bridge_types_for(const std::optional<UsbBridge>& bridge) {
    std::vector<std::string> types{"sat"};
    static const std::pair<const char*, const char*> kNvmeBridges[] = {
        {"0x174c", "sntasmedia"}, // ASMedia
        {"0x152d", "sntjmicron"}, // JMicron
        {"0x0bda", "sntrealtek"}, // Realtek
    };
    if (bridge)
        for (const auto& [vendor, type] : kNvmeBridges)
            if (bridge->vendor == vendor)
                types.push_back(type);
    return types;
}

DriveRead read_drive(const std::string& smartctl_path, const ScanDevice& device, bool fixed_type,
                     const RememberedBridge* remembered, std::chrono::milliseconds timeout) {
    const std::string& name = device.name;
    const std::string& scan_type = device.type;
    const auto drive_of = [](const Json& document) { return drive_memory_key(get_device_identity(document)).value_or(""); };
    const auto learned = [&](const std::string& type, const std::string& bridge_id, const Json& document) {
        return RememberedBridge{type, bridge_id, drive_of(document)};
    };
    if (fixed_type)
        remembered = nullptr;
    bool forget_remembered = false;
    const auto read_as = [&](const std::string& type) {
        return run_device_read(smartctl_path, name, type, timeout, device.may_wake);
    };
    // The type that read the drive last time, in one call; the ladder only when it no longer reads it.
    if (remembered) {
        Json document = read_as(remembered->type);
        // Asleep: no other type is tried, for each try would ask the disk again.
        if (is_asleep(document))
            return {.document = std::move(document), .asleep = true};
        if (opened(document) && has_smart_data(document)) {
            // Another drive read with it (another enclosure at the name) is simply that drive, whose type it now is.
            const std::string drive = drive_of(document);
            std::optional<RememberedBridge> renamed;
            if (drive != remembered->drive) {
                if (!remembered->drive.empty())
                    log_info("{}에 기억한 형식 {}을(를) 배운 장치가 아닌 다른 장치가 있습니다.", name, remembered->type);
                renamed = RememberedBridge{remembered->type, remembered->drive.empty() ? remembered->bridge : "-", drive};
            }
            return {std::move(document), remembered->type, std::move(renamed), {}};
        }
        log_info("기억한 형식 {}(으)로 {}을(를) 읽지 못해 형식을 다시 찾습니다.", remembered->type, name);
    }
    const auto finish = [&](DriveRead read) {
        read.forget_remembered = forget_remembered && !read.learned;
        return read;
    };
    // For a remembered maker's type, smartctl's own detection names the bridge at once (a typed scan entry,
    // as Windows lists a USB drive, names none).
    const bool detect_first = remembered && is_maker_pass_through(remembered->type) && !scan_type.empty();
    const std::string first_type = detect_first ? std::string() : scan_type;
    Json document = read_as(first_type);
    if (is_asleep(document))
        return {.document = std::move(document), .asleep = true};
    // Windows' Intel RST/VMD driver answers no NVMe command: the drive is there, smartctl cannot reach it.
    if (mentions(joined_messages(document), "IOCTL_STORAGE_QUERY_PROPERTY(NVMe) failed, Error=1"))
        return finish({.document = std::move(document), .unreadable = std::string(kHiddenByRaidDriver)});
    // AMD's RAID driver shows its arrays (and on Windows each drive) as a SCSI device of the vendor "AMD-RAID"
    // that answers no SMART command.
    if (const std::string vendor = display_text(json_at(document, {"scsi_vendor"})) + display_text(json_at(document, {"vendor"}));
        vendor.find("AMD-RAID") != std::string::npos || display_text(json_at(document, {"model_name"})).starts_with("AMD-RAID"))
        return finish({.document = std::move(document), .unreadable = std::string(kHiddenByAmdRaid)});
    if (detect_first && opened(document) && has_smart_data(document) && !asks_for_bridge_type(document)) {
        const std::string type = display_text(json_at(document, {"device", "type"}));
        RememberedBridge found = learned(type, "-", document);
        return finish({std::move(document), type, std::move(found), {}});
    }
    if (fixed_type || !asks_for_bridge_type(document)) {
        check_device_read(document, name);
        return finish({std::move(document), {}, {}, {}});
    }

    std::optional<UsbBridge> bridge = usb_bridge_in(document);
    std::vector<std::string> tried{first_type};
    if (remembered)
        tried.push_back(remembered->type);
    if (!bridge && !first_type.empty()) {
        // A typed scan entry (a SCSI one, as on Windows) names no bridge: smartctl's own detection learns it.
        Json detected = read_as("");
        tried.push_back("");
        if (opened(detected) && has_smart_data(detected) && !asks_for_bridge_type(detected)) {
            const std::string type = display_text(json_at(detected, {"device", "type"}));
            RememberedBridge found = learned(type, "-", detected);
            return finish({std::move(detected), type, std::move(found), {}});
        }
        bridge = usb_bridge_in(detected);
    }
    // Another maker's bridge at the name: another enclosure, whose drive the remembered type says nothing of.
    if (remembered && bridge && remembered->bridge != "-" && bridge->id() != remembered->bridge) {
        log_info("{}의 USB 브리지가 {}에서 {}(으)로 바뀌어 기억한 형식 {}을(를) 쓰지 않습니다.", name, remembered->bridge,
                 bridge->id(), remembered->type);
        remembered = nullptr;
        forget_remembered = true;
    }
    // The types this bridge allows; a remembered one of them first.
    std::vector<std::string> types = bridge_types_for(bridge);
    if (remembered)
        if (const auto known = std::find(types.begin(), types.end(), remembered->type); known != types.end())
            std::rotate(types.begin(), known, known + 1);
    for (const std::string& type : types) {
        if (std::find(tried.begin(), tried.end(), type) != tried.end())
            continue;
        Json candidate = read_as(type);
        if (opened(candidate) && has_smart_data(candidate)) {
            if (!remembered || remembered->type != type)
                log_info("{}을(를) USB 브리지 형식 {}(으)로 읽었습니다.", name, type);
            RememberedBridge found = learned(type, bridge ? bridge->id() : "-", candidate);
            if (remembered && found == *remembered)
                return finish({std::move(candidate), type, {}, {}});
            return finish({std::move(candidate), type, std::move(found), {}});
        }
    }
    // A drive read before that now gives nothing may be dying: that is a failed read, not an unreadable drive.
    if (remembered)
        throw DriveReadError({ReadFailureKind::NoSmartData, document["_meta"]["returncode"].get<int>()},
                             fmt::format("이전에 형식 {}(으)로 읽은 장치가 SMART 정보를 주지 않습니다: {}", remembered->type,
                                         joined_messages(document)));
    return finish({std::move(document), {}, {}, unreadable_reason(bridge)});
}

} // namespace korvane

#include "engine/smartctl/usb_bridge.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"

#include <fmt/format.h>

#include <regex>

namespace korvane {
namespace {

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
    const std::string name = display_text(json_at(device, {"name"}));
    const Json& type_member = json_at(device, {"type"});
    const std::string scan_type = is_set(type_member) ? display_text(type_member) : std::string();
    if (remembered && !fixed_type) {
        Json document = run_device_read(smartctl_path, name, remembered->type, timeout);
        if (opened(document) && has_smart_data(document))
            return {std::move(document), remembered->type, {}, {}};
        log_info("기억한 형식 {}(으)로 {}을(를) 읽지 못해 형식을 다시 찾습니다.", remembered->type, name);
    }
    Json document = run_device_read(smartctl_path, name, scan_type, timeout);
    if (fixed_type || !asks_for_bridge_type(document)) {
        check_device_read(document, name);
        return {std::move(document), {}, {}, {}};
    }

    std::optional<UsbBridge> bridge = usb_bridge_in(document);
    std::vector<std::string> tried{scan_type};
    if (!bridge && !scan_type.empty()) {
        // A typed scan entry (a SCSI one, as on Windows) names no bridge: smartctl's own detection learns it.
        Json detected = run_device_read(smartctl_path, name, "", timeout);
        tried.push_back("");
        if (opened(detected) && has_smart_data(detected) && !asks_for_bridge_type(detected)) {
            const std::string type = display_text(json_at(detected, {"device", "type"}));
            return {std::move(detected), type, RememberedBridge{type, "-"}, {}};
        }
        bridge = usb_bridge_in(detected);
    }
    for (const std::string& type : bridge_types_for(bridge)) {
        if (std::find(tried.begin(), tried.end(), type) != tried.end())
            continue;
        Json candidate = run_device_read(smartctl_path, name, type, timeout);
        if (opened(candidate) && has_smart_data(candidate)) {
            log_info("{}을(를) USB 브리지 형식 {}(으)로 읽었습니다.", name, type);
            return {std::move(candidate), type, RememberedBridge{type, bridge ? bridge->id() : "-"}, {}};
        }
    }
    // A drive read before that now gives nothing may be dying: that is a failed read, not an unreadable drive.
    if (remembered)
        throw KorvaneError(fmt::format("이전에 형식 {}(으)로 읽은 장치가 SMART 정보를 주지 않습니다: {}", remembered->type,
                                       joined_messages(document)));
    return {std::move(document), {}, {}, unreadable_reason(bridge)};
}

} // namespace korvane

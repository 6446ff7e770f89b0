#pragma once

#include "engine/base/json.h"
#include "engine/smartctl/smartctl.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// A USB bridge as smartctl names it: "[0x174c:0x2362 (0x100)]" is vendor 0x174c, product 0x2362.
struct UsbBridge {
    std::string vendor;
    std::string product;
    std::string id() const { return vendor + ":" + product; }
};

/// The bridge of smartctl's "Unknown USB bridge [0x0781:0x5571 (0x100)]" or "Unsupported USB bridge [...]".
std::optional<UsbBridge> usb_bridge_in(const Json& document);

/// Whether the report holds anything to judge a drive by: its health, its counters or its temperature.
bool has_smart_data(const Json& document);

/// Whether the drive answered its type in a way its bridge's type may mend: an unknown or unsupported USB
/// bridge, an ambiguous type, or a SCSI answer without SMART data.
bool asks_for_bridge_type(const Json& document);

/// The types that can read a drive behind `bridge` without harm, in order: sat, which most USB-SATA bridges
/// speak, then the NVMe pass-through of the bridge's own maker only. Another maker's pass-through can reset
/// or disconnect the drive.
std::vector<std::string> bridge_types_for(const std::optional<UsbBridge>& bridge);

/// The type that read each bridged drive, kept in `korvane_bridges.json` beside the alert state so later
/// checks read the drive with one smartctl call.
struct RememberedBridge {
    std::string type;
    std::string bridge; ///< the bridge's id, "-" when smartctl never named it
    /// The drive it read ("serial (model)"); empty when it reported no serial, or for a type learned before
    /// drives were named here.
    std::string drive{};
    bool operator==(const RememberedBridge&) const = default;
};

/// How one drive was read.
/// Why a drive behind Windows' Intel RST/VMD driver cannot be read, and what the user can do.
inline constexpr std::string_view kHiddenByRaidDriver =
    "Intel RST/VMD가 드라이브를 가리고 있어 읽을 수 없습니다. 제조사(Intel)의 도구로 상태를 확인하거나, BIOS에서 저장 장치 "
    "모드를 AHCI로 바꾸세요 (그 전에 Windows가 AHCI로 시작할 수 있도록 준비하지 않으면 Windows가 시작되지 않을 수 있습니다).";

/// Why a drive behind AMD's RAID driver (RAIDXpert2) cannot be read, and what the user can do.
inline constexpr std::string_view kHiddenByAmdRaid =
    "AMD RAID가 드라이브를 가리고 있어 읽을 수 없습니다. 제조사(AMD RAIDXpert2)의 도구로 상태를 확인하거나, BIOS에서 RAID "
    "모드를 끄세요 (RAID 배열을 풀면 그 안의 데이터가 사라지고, 준비 없이 바꾸면 Windows가 시작되지 않을 수 있으니 먼저 "
    "백업하세요).";

struct DriveRead {
    Json document{};
    /// The bridge type it was read with, when not its scan's or the configuration's own.
    std::string bridge_type{};
    /// The bridge type that read it when its scan type could not, to be remembered.
    std::optional<RememberedBridge> learned{};
    /// Set when no type gave SMART data and the drive was never read before: why, and what to do.
    std::optional<std::string> unreadable{};
    /// The remembered type read another drive than the one it was learned for (another enclosure at the same
    /// name), and no type was learned for this one: the remembered type is to be forgotten.
    bool forget_remembered = false;
    /// The disk is asleep and was left so: `document` is smartctl's word of it, and nothing else is known.
    bool asleep = false;
};

/// Reads one drive: as remembered, then as the scan or the configuration typed it, then, when it asks for
/// its bridge's type, through the types `bridge_types_for` allows (a type given in the configuration,
/// `fixed_type`, is the only one tried). A remembered maker's pass-through is never sent first: only once the
/// drive's answer names that maker's bridge (another maker's bridge may reset the drive on it). A remembered
/// type that reads another drive than its own is not that drive's. A drive read before that now gives no
/// data fails like any read.
DriveRead read_drive(const std::string& smartctl_path, const ScanDevice& device, bool fixed_type,
                     const RememberedBridge* remembered, std::chrono::milliseconds timeout);

} // namespace korvane

#pragma once

#include "engine/base/json.h"
#include "engine/config/settings.h"
#include "engine/drive/device_result.h"
#include "engine/smartctl/smartctl.h"
#include "engine/smartctl/usb_bridge.h"
#include "engine/state/accepted_counts.h"
#include "engine/state/bridge_memory.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

/// How a front end reports the reading loop: the command line logs, the window's job shows progress.
struct ReadingReport {
    std::function<void(const ScanDevice& entry)> reading;
    std::function<void(const ScanDevice& entry, const Json& document)> skipped;
    std::function<void(const ScanDevice& entry, const std::exception& error)> failed;
    /// A drive this process had no rights to open; it is listed as unreadable, not judged.
    std::function<void(const ScanDevice& entry)> access_denied;
};

/// Drives read at once, one smartctl each, so a slow or hung drive holds only its own place.
inline constexpr std::size_t kParallelReads = 4;

/// Reads up to kParallelReads drives at once and judges them in the given order, so reports, log records
/// and results come in that order as if read one after another: entries smartctl could not open are left out, drives that are
/// not solid-state are skipped when `only_ssd` is on, a drive refused for lack of rights is left out, and a
/// drive that fails otherwise becomes a critical failure record. One drive never ends the loop, not even one whose smartctl hangs
/// past `smartctl_timeout`. Error counts in `accepted` are judged by what was added since. A drive behind a USB bridge is read
/// through its bridge's type (see read_drive), remembered in `bridges`; one no type reads is listed as
/// unreadable.
std::vector<DeviceResult> read_and_evaluate_devices(const std::vector<ScanDevice>& devices, const Settings& settings,
                                                    const ReadingReport& report, AcceptedCounts* accepted = nullptr,
                                                    BridgeMemory* bridges = nullptr);

} // namespace korvane

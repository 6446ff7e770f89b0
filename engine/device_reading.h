#pragma once

#include "engine/device_result.h"
#include "engine/json.h"
#include "engine/smartctl.h"

#include <string>
#include <vector>

namespace korvane {

/// Reads and judges every drive in order: entries smartctl could not open are left out, drives that are
/// not solid-state are skipped when `only_ssd` is on, and a drive that fails becomes a critical failure
/// record. One drive never ends the loop.
std::vector<DeviceResult> read_and_evaluate_devices(const std::vector<ScanDevice>& devices,
                                                    const std::string& smartctl_path, const Json& config);

} // namespace korvane

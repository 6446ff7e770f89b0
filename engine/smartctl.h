#pragma once

#include "engine/device_result.h"
#include "engine/json.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// One drive to read: a scan entry exactly as smartctl printed it, or one built from `devices`.
using ScanDevice = Json;

/// How long one smartctl run may take before it is killed; a hung drive must not stall monitoring.
inline constexpr std::chrono::seconds kSmartctlTimeout{120};

/// smartctl's exit status bits that mean it read nothing: the command line was refused, or the device
/// could not be opened.
inline constexpr int kSmartctlCommandLineError = 1 << 0;
inline constexpr int kSmartctlOpenFailed = 1 << 1;

std::string guess_smartctl_path();

/// The command as ['smartctl', '--json', '--scan-open'], backslashes and quotes escaped.
std::string format_command(const std::vector<std::string>& command);

/// The text from the first '{' to the last '}' after trimming; fails when there is no such block.
std::string extract_first_json_block(std::string_view text);

/// Runs smartctl once and returns its JSON document with `_meta` (`command`, `returncode`) added.
Json run_smartctl_json(const std::string& smartctl_path, const std::vector<std::string>& args,
                       std::chrono::milliseconds timeout = kSmartctlTimeout);

/// The drives the configuration lists, when it lists any, otherwise smartctl's `--scan-open`.
std::vector<ScanDevice> get_scan_devices(const std::optional<std::vector<ScanDevice>>& listed,
                                         const std::string& smartctl_path);

/// Reads one drive's full report. Fails when smartctl says it could not take the command or open the
/// device, with smartctl's own messages.
Json read_device_detail(const std::string& smartctl_path, const ScanDevice& device,
                        std::chrono::milliseconds timeout = kSmartctlTimeout);

bool is_ssd_like(const Json& document);

DeviceIdentity get_device_identity(const Json& document);

} // namespace korvane

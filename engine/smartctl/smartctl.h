#pragma once

#include "engine/base/error.h"
#include "engine/base/json.h"
#include "engine/drive/device_result.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// One drive to read: an entry of smartctl's scan, or one the configuration's `devices` lists. Empty texts
/// are members the entry does not have.
struct ScanDevice {
    std::string name{};
    std::string info_name{};
    std::string type{}; ///< empty: smartctl finds the type itself
    std::string protocol{};
    std::optional<std::string> open_error{}; ///< why the scan could not open the device
    bool may_wake = false;                   ///< read even if it is asleep (it has slept longer than allowed)
    bool operator==(const ScanDevice&) const = default;
};

/// An entry as smartctl's scan prints it ({"name", "info_name", "type", "protocol", "open_error"}); other
/// members are left out, and a number or a flag in place of a text is read as its text.
ScanDevice scan_device_of(const Json& entry);

/// How long one smartctl run may take before it is killed; a hung drive must not stall monitoring.
inline constexpr std::chrono::seconds kSmartctlTimeout{120};

/// smartctl's exit status bits that mean it read nothing: the command line was refused, or the device
/// could not be opened.
inline constexpr int kSmartctlCommandLineError = 1 << 0;
inline constexpr int kSmartctlOpenFailed = 1 << 1;

/// Where smartctl is looked for when the configuration names no file that exists, in this order.
struct SmartctlPlaces {
    std::filesystem::path program_dir; ///< the folder of the running program (a download ships smartctl there)
    std::filesystem::path install_dir; ///< where smartmontools installs it
};

/// The device name of a scan entry, "-" when it has none.
std::string scan_entry_name(const ScanDevice& entry);

/// This machine's places: the program's folder, then C:\Program Files\smartmontools\bin or /usr/sbin.
SmartctlPlaces default_smartctl_places();

/// The smartctl a run uses, and a warning when the configured one was not there.
struct SmartctlLocation {
    std::string path;    ///< empty: none anywhere
    std::string warning; ///< names the configured path that does not exist
};

/// The configured path when it names an existing file; otherwise smartctl in the program's folder, in the
/// install folder, then on the search path. A blank or bare name ("smartctl") is a request to search, so a
/// stored guess never outlives the smartctl it meant.
SmartctlLocation find_smartctl(std::string_view configured, const SmartctlPlaces& places = default_smartctl_places());

/// What a run says when `find_smartctl` found nothing: where it looked and how to fix it.
std::string smartctl_not_found_message();

/// The command as a POSIX shell would take it: smartctl --json '/dev/disk by-id/x' (for the log only).
std::string format_command(const std::vector<std::string>& command);

/// The text from the first '{' to the last '}' after trimming; fails when there is no such block.
std::string extract_first_json_block(std::string_view text);

/// Runs smartctl once and returns its JSON document with `_meta` (`command`, `returncode`) added.
Json run_smartctl_json(const std::string& smartctl_path, const std::vector<std::string>& args,
                       std::chrono::milliseconds timeout = kSmartctlTimeout);

/// The drives the configuration lists, when it lists any, otherwise smartctl's scan. `--scan-open` opens every
/// device to find its type, which may spin up a disk in standby; when `known_types` (device name: the type
/// it was read as) holds every device of the plain `--scan`, which opens none, those types are used instead.
std::vector<ScanDevice> get_scan_devices(const std::optional<std::vector<ScanDevice>>& listed, const std::string& smartctl_path,
                                         std::chrono::milliseconds timeout = kSmartctlTimeout,
                                         const std::map<std::string, std::string>& known_types = {});

/// smartctl gave no usable report of a drive: the kind of failure, set where smartctl's answer is read.
class DriveReadError : public KorvaneError {
public:
    DriveReadError(ReadFailure failure, const std::string& message, std::string cause = {},
                   SourceLocation where = SourceLocation::current())
        : KorvaneError(message, std::move(cause), where), failure_(failure) {}
    const ReadFailure& failure() const { return failure_; }

private:
    ReadFailure failure_;
};

/// smartctl could not open a drive because this process lacks the rights (Windows' "Error=5" / "Access is
/// denied", "Permission denied" elsewhere): a fault of how the program runs, not of the drive.
class DriveAccessDenied : public DriveReadError {
public:
    DriveAccessDenied(int exit_status, const std::string& message, SourceLocation where = SourceLocation::current())
        : DriveReadError({ReadFailureKind::Refused, exit_status}, message, {}, where) {}
};

/// The one line a run says for the drives it had no rights to open, naming the rights it needs.
std::string access_denied_message(const std::vector<std::string>& names);

/// smartctl's messages in the document, joined.
std::string joined_messages(const Json& document);

/// Runs smartctl's full report of `name`, read as `type` when one is given; the document as it came. A disk
/// in standby or asleep is left so (see is_asleep) unless `may_wake`.
Json run_device_read(const std::string& smartctl_path, const std::string& name, const std::string& type,
                     std::chrono::milliseconds timeout = kSmartctlTimeout, bool may_wake = false);

/// Whether smartctl left the disk alone because it is in standby or asleep: exit status 2 with its word
/// "Device is in STANDBY mode" (or SLEEP, or STANDBY (OS) where the system put it there).
bool is_asleep(const Json& document);

/// Fails when the report says smartctl could not take the command or open the device, with smartctl's own
/// messages; DriveAccessDenied when the device was refused for lack of rights.
void check_device_read(const Json& document, const std::string& name);

/// Reads one drive's full report. Fails when smartctl says it could not take the command or open the
/// device, with smartctl's own messages; DriveAccessDenied when the device was refused for lack of rights.
Json read_device_detail(const std::string& smartctl_path, const ScanDevice& device,
                        std::chrono::milliseconds timeout = kSmartctlTimeout);

bool is_ssd_like(const Json& document);

DeviceIdentity get_device_identity(const Json& document);

} // namespace korvane

#pragma once

#include "engine/base/local_time.h"
#include "engine/drive/device_result.h"
#include "engine/state/memory_file.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvane {

/// A drive a check has read, as it was last seen.
struct SeenDrive {
    std::string name, model, serial, protocol, type;
    std::string last_seen; ///< YYYY-MM-DDTHH:MM:SS
    bool usb = false;      ///< read through a USB bridge: unplugged, it is only "연결 안 됨"
    Json reading{};        ///< its last judged result (device_result_to_json), shown while it sleeps
    bool operator==(const SeenDrive&) const = default;
};

/// The drives checks have read, by model and serial, kept in `korvane_drives.json` beside the alert state: a drive
/// that drops out of the scan (a dying SSD often falls off the bus) is then a finding instead of silence.
class SeenDrives {
public:
    /// Reads the file; a missing or damaged one remembers nothing (a damaged one is warned about).
    /// `read_only` (a dry run) writes nothing.
    explicit SeenDrives(std::filesystem::path path, bool read_only = false);

    /// Remembers every drive read with a serial, and adds to `results` a WARNING record for each drive
    /// remembered but missing from them (a drive behind a USB bridge is only "연결 안 됨": no finding). A failed
    /// read of the device name it last had, a disk left asleep there, or a device in `also_present` (refused
    /// for lack of rights, say), counts as present; the asleep one takes its last reading and its time.
    /// Drives sharing serial and model are told apart by name. With `listed` (the configuration's own device
    /// list), a missing drive whose name the list no longer holds is forgotten, not missing.
    void account_for(std::vector<DeviceResult>& results, const std::vector<std::string>& also_present = {},
                     const std::optional<std::vector<std::string>>& listed = {}, LocalTime now = local_now());
    /// Forgets the one drive of this key (`drive_memory_key`), or every drive of this serial or last device
    /// name; false when none is remembered so.
    bool forget(const std::string& which);
    /// Forgets this one drive (as a card shows it), not every drive of its serial.
    bool forget(const DeviceIdentity& drive);

    /// Whether a drive was read under this device name.
    bool knows(const std::string& name) const;
    /// When the drive last read under this device name was read (a time after `now` is `now`); none when no drive was.
    std::optional<LocalTime> last_read_at(const std::string& name, LocalTime now = local_now()) const;

    const std::map<std::string, SeenDrive>& drives() const { return drives_; }

    /// Drives (by serial) the user said come and go: missing, they are "연결 안 됨" like a USB drive, no finding.
    void set_removable(std::set<std::string> serials) { removable_ = std::move(serials); }

private:
    static std::string base_key(const SeenDrive& drive);
    void save();

    MemoryFile file_;
    std::map<std::string, SeenDrive> drives_;
    std::set<std::string> removable_;
};

/// `korvane_drives.json` in the folder of the alert state file.
std::filesystem::path get_seen_drives_path(const std::filesystem::path& state_file);

/// The record of a remembered drive missing from a check: "이전에 있던 {model} ({serial})이(가) 보이지 않습니다".
DeviceResult build_vanished_result(const SeenDrive& drive);

} // namespace korvane

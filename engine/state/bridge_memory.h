#pragma once

#include "engine/smartctl/usb_bridge.h"
#include "engine/state/memory_file.h"

#include <filesystem>
#include <map>
#include <string>

namespace korvane {

class BridgeMemory {
public:
    /// Reads the file; a missing or damaged one remembers nothing (a damaged one is warned about).
    /// `read_only` (a dry run) writes nothing.
    explicit BridgeMemory(std::filesystem::path path, bool read_only = false);

    const RememberedBridge* find(const std::string& name) const;
    /// Keeps what read the drive, and writes the file when that changed it.
    void remember(const std::string& name, const RememberedBridge& bridge);
    /// Forgets the type remembered under this device name, or for this drive ("serial (model)"), or for every
    /// drive of this serial; false when there was none.
    bool forget(const std::string& which);

private:
    void save();

    MemoryFile file_;
    std::map<std::string, RememberedBridge> drives_;
};

/// `korvane_bridges.json` in the folder of the alert state file.
std::filesystem::path get_bridge_memory_path(const std::filesystem::path& state_file);

} // namespace korvane

/*
 * Holds a name-to-bridge map in memory and mirrors it to a JSON file. The constructor fills the
 * map from what MemoryFile loaded; after that, lookups read only the map, and a change rewrites
 * the whole file from it. A write that fails or is read-only leaves the map changed, so later
 * lookups still see the new entry.
 */
#include "engine/state/bridge_memory.h"

#include "engine/base/readers.h"
#include "engine/platform/json_file.h"
#include "engine/state/memory_file.h"

namespace korvane {

std::filesystem::path get_bridge_memory_path(const std::filesystem::path& state_file) {
    return state_file.parent_path() / "korvane_bridges.json";
}

BridgeMemory::BridgeMemory(std::filesystem::path path, bool read_only)
    : file_(std::move(path), "USB 브리지 형식 파일을 읽지 못해 형식을 다시 찾습니다", "USB 브리지 형식", read_only) {
    const Json& stored = file_.stored();
    for (const auto& [name, entry] : stored.items()) {
        const Json& type = json_at(entry, {"type"});
        const Json& bridge = json_at(entry, {"bridge"});
        const Json& drive = json_at(entry, {"drive"});
        // An entry without a non-empty text type is skipped here, so the next save drops it from
        // the file.
        if (type.is_string() && !type.get<std::string>().empty())
            drives_[name] = {type.get<std::string>(), bridge.is_string() ? bridge.get<std::string>() : "-",
                             drive.is_string() ? drive.get<std::string>() : ""};
    }
}

const RememberedBridge* BridgeMemory::find(const std::string& name) const {
    const auto found = drives_.find(name);
    // Points into the map: valid until this entry is erased, whatever else is inserted.
    return found == drives_.end() ? nullptr : &found->second;
}

void BridgeMemory::remember(const std::string& name, const RememberedBridge& bridge) {
    if (const RememberedBridge* known = find(name); known && *known == bridge)
        return;
    drives_[name] = bridge;
    save();
}

bool BridgeMemory::forget(const std::string& which) {
    const auto erased = std::erase_if(drives_, [&](const auto& entry) {
        const std::string& drive = entry.second.drive;
        // The added " (" ends the serial: "S1" matches "S1 (M)" but not "S12 (M)".
        return entry.first == which || (!drive.empty() && (drive == which || drive.starts_with(which + " (")));
    });
    if (erased > 0)
        save();
    return erased > 0;
}

void BridgeMemory::save() {
    Json stored = Json::object();
    for (const auto& [name, entry] : drives_) {
        stored[name] = {{"type", entry.type}, {"bridge", entry.bridge}};
        if (!entry.drive.empty())
            stored[name]["drive"] = entry.drive;
    }
    file_.save(stored);
}

} // namespace korvane

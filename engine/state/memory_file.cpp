#include "engine/state/memory_file.h"

#include "engine/log/log.h"
#include "engine/platform/json_file.h"

namespace korvane {

Json load_memory_file(const std::filesystem::path& path, std::string_view warning) {
    if (!std::filesystem::exists(path))
        return Json::object();
    try {
        return load_json_file(path);
    } catch (const std::exception& error) {
        log_warning("{}: {}", warning, error.what());
        return Json::object();
    }
}

} // namespace korvane

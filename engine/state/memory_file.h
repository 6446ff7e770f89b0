#pragma once

#include "engine/base/json.h"

#include <filesystem>
#include <string_view>

namespace korvane {

/// A file of what earlier checks learned: its object; an empty one when there is no file, or when it is
/// damaged (then `warning` and the reason go to the log, and the checks learn it again).
Json load_memory_file(const std::filesystem::path& path, std::string_view warning);

} // namespace korvane

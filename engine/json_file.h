#pragma once

#include "engine/json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

/// Creates the folder that is to hold the file `path`, with every missing folder above it.
void ensure_parent_dir(const std::filesystem::path& path);

/// Reads a UTF-8 JSON file (an optional byte-order mark is skipped) whose top level must be an object.
Json load_json_file(const std::filesystem::path& path);

/// The bytes `save_json_file` writes: indent 2, members in order, non-ASCII kept, no final line break.
std::string render_json_file(const Json& data);

/// Writes `data` as a JSON file, replacing any old file atomically.
void save_json_file(const std::filesystem::path& path, const Json& data);

/// `default_path` for an absent or empty value, an absolute value unchanged, otherwise `base_dir`/value
/// made absolute and normalised.
std::filesystem::path resolve_path(const std::filesystem::path& base_dir, const std::optional<std::string>& raw_value,
                                   const std::filesystem::path& default_path);

} // namespace korvane

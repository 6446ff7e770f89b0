#pragma once

#include "engine/base/json.h"
#include "engine/base/local_time.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

/// Creates the folder that is to hold the file `path`, with every missing folder above it.
void ensure_parent_dir(const std::filesystem::path& path);

/// Throws KorvaneError naming `path` when it exists and is not a regular file (a folder, a device node, a
/// pipe): the programs read, replace and rotate only regular files, so a mistyped path can never
/// overwrite /dev/null or block on a pipe.
void refuse_special_file(const std::filesystem::path& path);

/// Nothing the programs read nests deeper than this; deeper text is refused before it is parsed.
inline constexpr int kMaxJsonDepth = 64;
/// Configuration and state files larger than this are refused unread.
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 10 * 1024 * 1024;

/// Parses JSON text. A syntax error names its line and column and never the text read, which may hold a
/// password; text nested deeper than kMaxJsonDepth is refused. `outer_depth` counts the levels around a
/// piece cut from a larger document.
Json parse_json_text(std::string_view text, int outer_depth = 0);

/// Reads a UTF-8 JSON file (an optional byte-order mark is skipped) whose top level must be an object.
/// Files larger than `max_bytes` are refused unread.
Json load_json_file(const std::filesystem::path& path, std::uintmax_t max_bytes = kMaxSettingsFileBytes);

/// The bytes `save_json_file` writes: indent 2, members in order, non-ASCII kept, no final line break.
std::string render_json_file(const Json& data);

/// Writes `data` as a JSON file, replacing any old file atomically; `owner_only` as for
/// write_file_atomically.
void save_json_file(const std::filesystem::path& path, const Json& data, bool owner_only = false);

/// Renames a file that cannot be read to `<name>.bad-YYYYMMDD-HHMMSS`, so the next save does not overwrite
/// what it held; returns the new path. Throws std::filesystem::filesystem_error when the rename fails.
std::filesystem::path set_file_aside(const std::filesystem::path& path, LocalTime now);

/// `default_path` for an absent or empty value, an absolute value unchanged, otherwise `base_dir`/value
/// made absolute and normalised.
std::filesystem::path resolve_path(const std::filesystem::path& base_dir, const std::optional<std::string>& raw_value,
                                   const std::filesystem::path& default_path);

} // namespace korvane

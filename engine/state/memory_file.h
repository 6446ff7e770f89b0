#pragma once

#include "engine/base/json.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

/// What becomes of a memory file that cannot be read.
enum class DamagedFile : std::uint8_t {
    Rebuild,  ///< the checks learn it again and write it anew
    SetAside, ///< it holds what a person decided: it is moved beside itself (".bad-<time>") for them to see
};

/// A file of what earlier checks learned: its object; an empty one when there is no file, or when it cannot
/// be read (then `warning` and the reason go to the log in one line). A folder or a pipe in its place is
/// only warned about, never moved; `read_only` (a dry run) moves nothing.
Json load_memory_file(const std::filesystem::path& path, std::string_view warning, DamagedFile damaged = DamagedFile::Rebuild,
                      bool read_only = false);

/// One file of what checks learn (the drives seen, the bridge types, the self-tests started), read once and
/// written whole, atomically, when what it holds changes. Learning is never worth a check: a file that cannot
/// be read is a fresh start, and one that cannot be written (a folder in its place, a read-only disk) is one
/// warning, after which the check goes on with what it learned in memory.
class MemoryFile {
public:
    /// Reads the file (see load_memory_file); `what` names it in the warning when it cannot be written.
    /// `read_only` (a dry run) writes nothing.
    MemoryFile(std::filesystem::path path, std::string_view read_warning, std::string what, bool read_only);

    const Json& stored() const { return stored_; }
    /// Writes `data` in place of the file; false when it was not written (read only, or it failed).
    bool save(const Json& data);

private:
    std::filesystem::path path_;
    std::string what_;
    bool read_only_;
    bool failed_ = false;
    Json stored_;
};

} // namespace korvane

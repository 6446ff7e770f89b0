/*
 * Loads and saves JSON files so that a failure ends in a log warning, not in an exception for the
 * caller. Loading falls back to an empty object; MemoryFile loads once, when constructed, and from
 * then on only writes.
 */
#include "engine/state/memory_file.h"

#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"

namespace korvane {

Json load_memory_file(const std::filesystem::path& path, std::string_view warning, DamagedFile damaged, bool read_only) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status))
        return Json::object();
    try {
        return load_json_file(path);
    } catch (const std::exception& error) {
        if (damaged == DamagedFile::Rebuild || read_only || !std::filesystem::is_regular_file(status)) {
            log_warning("{}: {}", warning, error.what());
            return Json::object();
        }
        try {
            // The move runs while the arguments are built, before anything is logged: if it
            // throws, this warning never appears and the catch below logs the only one.
            log_warning("{}: {} (읽지 못한 파일은 {}(으)로 옮겼습니다)", warning, error.what(),
                        utf8_text(set_file_aside(path, local_now())));
        } catch (const std::exception& rename_error) {
            log_warning("{}: {} (파일을 옮기지 못했습니다: {})", warning, error.what(), rename_error.what());
        }
        return Json::object();
    }
}

// stored_ is declared after path_, so the load sees the path already moved in.
MemoryFile::MemoryFile(std::filesystem::path path, std::string_view read_warning, std::string what, bool read_only)
    : path_(std::move(path)), what_(std::move(what)), read_only_(read_only), stored_(load_memory_file(path_, read_warning)) {}

bool MemoryFile::save(const Json& data) {
    if (read_only_ || failed_)
        return false;
    try {
        save_json_file(path_, data);
        return true;
    } catch (const std::exception& error) {
        // Stays set: later saves return false at once, without another warning.
        failed_ = true;
        log_warning("{} 파일을 쓰지 못했습니다. 이번 점검은 그대로 계속합니다: {} ({})", what_, error.what(), utf8_text(path_));
        return false;
    }
}

} // namespace korvane

#pragma once

#include "engine/platform/utf8_path.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

namespace korvane {

/// The line break of files and logs on this platform.
#ifdef _WIN32
inline constexpr std::string_view kLineBreak = "\r\n";
#else
inline constexpr std::string_view kLineBreak = "\n";
#endif

/// The folder that holds the running executable (symbolic links resolved), not the current directory.
std::filesystem::path program_dir();

/// A stream buffer that writes to the console behind standard output (`error`: standard error) through the console's
/// UTF-16 interface, when that stream is a Windows console: its code page (949, 65001, …) then cannot garble Korean.
/// None elsewhere, or when the stream is a pipe or a file, which take the UTF-8 bytes as they are.
std::unique_ptr<std::streambuf> console_buffer(bool error);

#ifdef _WIN32
/// UTF-8 text as Windows' UTF-16.
std::wstring widen_utf8(std::string_view text);
#endif

/// Writes whole UTF-8 `text` to `stream` through the console's UTF-16 interface when it is a Windows console; false
/// (and nothing written) otherwise, for the caller to write the bytes as they are.
bool write_to_console(std::FILE* stream, std::string_view text);

/// The computer's network name, or "UNKNOWN-HOST" when it has none.
std::string host_name();

/// The Windows disk number of a device as smartctl names it there: "/dev/sda" is disk 0, "/dev/sdz" 25, "/dev/sdaa"
/// 26, "/dev/pd3" 3; none for another name.
std::optional<int> windows_disk_number(std::string_view device_name);

/// The letters of the volumes on that disk on Windows ("C:, D:"), asked of the volume manager, which wakes no disk;
/// empty elsewhere, or when none is on it.
std::string volume_letters(std::string_view device_name);

/// Whether the system puts the disk on a bus it can be unplugged from: on Linux its sysfs device path runs over a USB
/// bus or its block device is marked removable (`sysfs_root` stands for /sys in tests); on Windows its storage bus type
/// is USB, 1394, SD or MMC. smartctl's type ("sat") says nothing of it. False when the system does not say.
bool on_removable_bus(std::string_view device_name, const std::filesystem::path& sysfs_root = "/sys");

/// Whether a Windows storage bus type (STORAGE_BUS_TYPE) is one a disk is unplugged from: USB (7), 1394 (4), SD (12) or
/// MMC (13).
bool removable_bus_type(std::uint32_t bus_type);

/// Writes `bytes` to a temporary file beside `path` and puts it in place of `path` in one step, so a
/// crash leaves either the old or the new file. A new file is readable by its owner only; an existing
/// file keeps its permissions unless `owner_only` asks for owner-only access anyway.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, bool owner_only = false);

/// Removes the temporary files of writes of `path` that were cut short (the process killed while writing) and are older
/// than `older_than`: each write of the file removes those a minute old, which no write still running can be.
void remove_interrupted_writes(const std::filesystem::path& path, std::chrono::seconds older_than);

/// Hands one piece of a file's content to the file being written.
using WritePiece = std::function<void(std::string_view piece)>;

/// As above, with the content handed over in pieces by `write_content`, so a large file is never held in
/// memory whole. Whatever `write_content` throws leaves the old file as it was.
void write_file_atomically(const std::filesystem::path& path, const std::function<void(const WritePiece&)>& write_content,
                           bool owner_only = false);

/// As above, and readable by everyone (0644), whatever the old file allowed: for files that hold no secret
/// and that another service reads, such as the metrics.
void write_public_file_atomically(const std::filesystem::path& path, std::string_view bytes);

/// An exclusive lock on a lock file, held until destruction. Both programs take it around an alert
/// pass, so two checks that meet never send the same alert twice.
class FileLock {
public:
    /// Waits up to `wait` for the lock; nothing when another process held it all that time. Throws
    /// KorvaneError when the lock file cannot be opened.
    static std::optional<FileLock> acquire(const std::filesystem::path& path, std::chrono::milliseconds wait);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    ~FileLock();

private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

/// Opens `path` for appending, creating it when missing. A symbolic link is refused (KorvaneError naming
/// the path), so a log link planted beside the program cannot make a root-run check write into another file.
std::FILE* open_for_append(const std::filesystem::path& path);

/// Searches the executable search path for `name` (with the platform's executable extensions).
std::filesystem::path find_on_search_path(std::string_view name);

} // namespace korvane

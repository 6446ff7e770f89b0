/*
 * Implements the platform functions with POSIX calls wherever _WIN32 is not defined. The three
 * public writers all end in write_with_mode and differ there only in how the new file's permission
 * bits are chosen: it fills a temporary file beside the target and renames it into place. FileLock
 * owns a descriptor that carries an flock lock, so the lock lasts as long as the object holding
 * the descriptor. The console functions decline, which sends their callers to plain UTF-8 bytes.
 */
#ifndef _WIN32
#include "engine/platform/platform.h"

#include "engine/base/error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvane {

std::filesystem::path program_dir() {
    std::error_code ec;
    // Linux keeps this link to the running executable. Where it cannot be read, the working folder
    // stands in.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path();
    return std::filesystem::weakly_canonical(exe).parent_path();
}

std::unique_ptr<std::streambuf> console_buffer(bool /*error*/) { return nullptr; }

bool write_to_console(std::FILE* /*stream*/, std::string_view /*text*/) { return false; }

std::string host_name() {
    char buffer[256] = {};
    // The last byte is held back and stays zero, because gethostname need not terminate a name it
    // had to cut.
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
        return "UNKNOWN-HOST";
    return buffer;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, bool owner_only) {
    write_file_atomically(
        path, [bytes](const WritePiece& write) { write(bytes); }, owner_only);
}

namespace {

// mkstemp replaces the six X characters. remove_interrupted_writes looks for ".tmp" and at most
// six more characters, so the two must change together.
constexpr const char* kTempSuffix = ".tmpXXXXXX";

// `mode` for the new file; the old file's mode when absent (owner-only when there is none).
void write_with_mode(const std::filesystem::path& path, const std::function<void(const WritePiece&)>& write_content,
                     std::optional<mode_t> wanted) {
    // Copies errno before anything else, since formatting the message may change it. It always
    // throws.
    const auto fail = [&](const char* what) {
        const int code = errno;
        throw KorvaneError(fmt::format("파일을 저장하지 못했습니다: {} ({}: {})", path.string(), what, std::strerror(code)));
    };
    // An explicit mode wins, then the old file's bits (a 0640 file stays 0640), then 0600 for a
    // new file.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat existing {};
    if (wanted)
        mode = *wanted;
    else if (::stat(path.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;

    remove_interrupted_writes(path, std::chrono::minutes(1));
    // The same folder means the same file system, without which rename could not replace the
    // target in one step.
    std::string temp = path.string() + kTempSuffix;
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail("mkstemp");
    try {
        write_content([&](std::string_view piece) {
            // write may take less than it was given: if 4096 of 10000 bytes go out, the next call
            // starts at offset 4096 with 5904 left. An interrupted call repeats the same rest.
            for (std::size_t written = 0; written < piece.size();) {
                const ssize_t n = ::write(fd, piece.data() + written, piece.size() - written);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    fail("write");
                }
                written += static_cast<std::size_t>(n);
            }
        });
        // mkstemp created the file for its owner only; wider access comes once the content is
        // complete, and fchmod ignores the umask.
        if (::fchmod(fd, mode) != 0)
            fail("fchmod");
        // The data must be on disk before the rename, or a crash could leave the new name on an
        // incomplete file.
        if (::fsync(fd) != 0)
            fail("fsync");
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        fail("close");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // unlink may overwrite errno, and fail has to report the error of the rename.
        const int code = errno;
        ::unlink(temp.c_str());
        errno = code;
        fail("rename");
    }
}

} // namespace

void remove_interrupted_writes(const std::filesystem::path& path, std::chrono::seconds older_than) {
    const std::string prefix = path.filename().string() + ".tmp";
    const auto now = std::filesystem::file_time_type::clock::now();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path().empty() ? "." : path.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // For "state.json" the prefix has 14 characters, so names over 20 belong to something
        // else. Links are tested separately because is_regular_file follows them.
        if (name.size() > prefix.size() + 6 || !name.starts_with(prefix) || entry.is_symlink(ec) || !entry.is_regular_file(ec))
            continue;
        if (const auto written = entry.last_write_time(ec); !ec && now - written >= older_than)
            std::filesystem::remove(entry.path(), ec);
    }
}

void write_file_atomically(const std::filesystem::path& path, const std::function<void(const WritePiece&)>& write_content,
                           bool owner_only) {
    write_with_mode(path, write_content, owner_only ? std::optional<mode_t>(S_IRUSR | S_IWUSR) : std::nullopt);
}

void write_public_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    write_with_mode(
        path, [bytes](const WritePiece& write) { write(bytes); }, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
}

std::optional<FileLock> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    // O_CLOEXEC keeps the descriptor from programs started later; an inherited copy would hold the
    // flock lock after this one is closed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        throw KorvaneError(fmt::format("잠금 파일을 열 수 없습니다: {} ({})", path.string(), std::strerror(errno)));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw KorvaneError(fmt::format("일반 파일이 아니므로 잠금 파일로 쓰지 않습니다: {}", path.string()));
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    // Tries about every 50 ms: a wait of 120 ms gives tries near 0, 50, 100 and 150 ms, and a wait
    // of zero gives one.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
            ::close(fd);
            return std::nullopt;
        }
        ::usleep(50 * 1000);
    }
    return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock::~FileLock() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_)); // closing the file releases the lock
}

std::FILE* open_for_append(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == ELOOP)
            throw KorvaneError(fmt::format("심볼릭 링크이므로 열지 않습니다: {}", path.string()));
        throw KorvaneError(fmt::format("파일을 열 수 없습니다: {} ({})", path.string(), std::strerror(errno)));
    }
    // From here the stream owns the descriptor, and fclose closes both.
    std::FILE* file = ::fdopen(fd, "ab");
    if (!file) {
        ::close(fd);
        throw KorvaneError(fmt::format("파일을 열 수 없습니다: {} ({})", path.string(), std::strerror(errno)));
    }
    return file;
}

std::filesystem::path find_on_search_path(std::string_view name) {
    const char* path_env = std::getenv("PATH");
    std::string_view dirs = path_env ? path_env : "";
    while (true) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty or relative entry means the working folder, which a root-run check must never search.
        auto candidate = std::filesystem::path(std::string(dir)) / std::string(name);
        std::error_code ec;
        // Folders pass the X_OK test too, hence the check for a regular file.
        if (dir.starts_with('/') && std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        dirs.remove_prefix(colon + 1);
    }
}

} // namespace korvane
#endif

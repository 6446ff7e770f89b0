#ifndef _WIN32
#include "engine/platform.h"

#include "engine/error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

std::filesystem::path program_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path();
    return std::filesystem::weakly_canonical(exe).parent_path();
}

std::string host_name() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
        return "UNKNOWN-HOST";
    return buffer;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    const auto fail = [&](const char* what) {
        const int code = errno;
        throw KorvaneError(fmt::format("파일을 저장하지 못했습니다: {} ({}: {})", path.string(), what, std::strerror(code)));
    };
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;

    std::string temp = path.string() + ".tmpXXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail("mkstemp");
    const auto abandon = [&](const char* what) {
        const int code = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = code;
        fail(what);
    };
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon("write");
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, mode) != 0)
        abandon("fchmod");
    if (::fsync(fd) != 0)
        abandon("fsync");
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        fail("close");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        errno = code;
        fail("rename");
    }
}

std::filesystem::path find_on_search_path(std::string_view name) {
    const char* path_env = std::getenv("PATH");
    std::string_view dirs = path_env ? path_env : "";
    while (true) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const auto candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / std::string(name);
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return std::filesystem::absolute(candidate, ec);
        if (colon == std::string_view::npos)
            return {};
        dirs.remove_prefix(colon + 1);
    }
}

} // namespace korvane
#endif

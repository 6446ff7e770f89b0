#include "engine/log.h"

#include "engine/error.h"
#include "engine/json_file.h"
#include "engine/local_time.h"
#include "engine/platform.h"
#include "engine/readers.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

namespace korvane {
namespace {

constexpr std::array<std::pair<LogLevel, std::string_view>, 5> kLevelNames{{
    {LogLevel::Debug, "DEBUG"},
    {LogLevel::Info, "INFO"},
    {LogLevel::Warning, "WARNING"},
    {LogLevel::Error, "ERROR"},
    {LogLevel::Critical, "CRITICAL"},
}};

std::string_view level_name(LogLevel level) {
    for (const auto& [value, name] : kLevelNames)
        if (value == level)
            return name;
    return "INFO";
}

/// The process-wide log: one rotating file and optionally standard output, replaced by each setup.
class Log {
public:
    void configure(const std::filesystem::path& file, LogLevel level, bool console) {
        std::lock_guard lock(mutex_);
        stream_.close();
        path_ = file;
        level_ = level;
        console_ = console;
        open_stream();
    }

    bool enabled(LogLevel level) {
        std::lock_guard lock(mutex_);
        return !path_.empty() && level >= level_;
    }

    void write(LogLevel level, std::string_view message) {
        std::lock_guard lock(mutex_);
        if (path_.empty() || level < level_)
            return;
        std::string line = format_display_local(local_now());
        line += " | ";
        line += level_name(level);
        line += " | ";
        for (char c : message) {
            if (c == '\n')
                line += kLineBreak;
            else
                line += c;
        }
        line += kLineBreak;

        if (size_ > 0 && size_ + line.size() >= kLogMaxBytes)
            rotate();
        if (stream_.is_open()) {
            stream_.write(line.data(), static_cast<std::streamsize>(line.size()));
            stream_.flush();
            size_ += line.size();
        }
        if (console_) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        }
    }

private:
    void open_stream() {
        stream_.open(path_, std::ios::binary | std::ios::app);
        if (!stream_)
            throw KorvaneError(fmt::format("로그 파일을 열 수 없습니다: {} ({})", path_.string(), std::strerror(errno)));
        std::error_code ec;
        size_ = std::filesystem::file_size(path_, ec);
        if (ec)
            size_ = 0;
    }

    void rotate() {
        stream_.close();
        const auto numbered = [this](int n) {
            auto p = path_;
            p += "." + std::to_string(n);
            return p;
        };
        std::error_code ec;
        std::filesystem::remove(numbered(kLogBackupCount), ec);
        for (int n = kLogBackupCount - 1; n >= 1; --n)
            if (std::filesystem::exists(numbered(n), ec))
                std::filesystem::rename(numbered(n), numbered(n + 1), ec);
        std::filesystem::rename(path_, numbered(1), ec);
        try {
            open_stream();
        } catch (const KorvaneError&) {
            // Keep going on the console; the next setup retries the file.
        }
    }

    std::mutex mutex_;
    std::filesystem::path path_;
    std::ofstream stream_;
    std::uintmax_t size_ = 0;
    LogLevel level_ = LogLevel::Info;
    bool console_ = false;
};

Log& the_log() {
    static Log log;
    return log;
}

} // namespace

LogLevel parse_log_level(const Json& value) {
    if (!value.is_string())
        return LogLevel::Info;
    std::string upper = value.get<std::string>();
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const auto& [level, name] : kLevelNames)
        if (upper == name)
            return level;
    return LogLevel::Info;
}

std::filesystem::path setup_logging(const Json& config, const std::filesystem::path& base_dir) {
    const Json& logging = section_or_empty(config, "logging");
    const Json& raw_file = safe_get(logging, {"log_file"});
    std::optional<std::string> configured;
    if (is_truthy(raw_file))
        configured = python_str(raw_file);
    const auto log_path = resolve_path(base_dir, configured, program_dir() / "korvane.log");
    ensure_parent_dir(log_path);
    the_log().configure(log_path, parse_log_level(safe_get(logging, {"level"})),
                        read_flag(logging, "console_enabled", false));
    return log_path;
}

void log_line(LogLevel level, std::string_view message) { the_log().write(level, message); }

void log_exception(std::string_view message, const std::exception& error) {
    log_line(LogLevel::Error, fmt::format("{}\n{}", message, describe_error(error)));
}

bool log_enabled(LogLevel level) { return the_log().enabled(level); }

} // namespace korvane

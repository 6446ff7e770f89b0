/*
 * Turns records into timestamped lines and writes them to one process-wide file, with an optional
 * console copy. log_line and log_exception escape the text and pass it to write_record, which
 * either appends it to the list this thread is holding or hands it to the shared Log. Log filters
 * by level, rotates and writes under its mutex, so threads take turns record by record. Records
 * that reach it before setup_logging has named a file are dropped.
 */
#include "engine/log/log.h"

#include "engine/base/error.h"
#include "engine/base/local_time.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"

#include <array>
#include <filesystem>
#include <memory>
#include <typeinfo>
#ifdef __GNUG__
#include <cxxabi.h>
#endif
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

namespace korvane {
namespace {
// typeid on a reference gives the object's own type, not std::exception. __cxa_demangle allocates
// with malloc, hence std::free; when it fails, the raw name is returned.
std::string type_name(const std::exception& error) {
    const char* raw = typeid(error).name();
#ifdef __GNUG__
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    if (status == 0 && readable)
        return readable.get();
#endif
    return raw;
}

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
    // Closes the old file before opening the new one. If open_stream throws, path_ is already set
    // and stream_ is null, so records still reach the console.
    void configure(const std::filesystem::path& file, LogLevel level, std::FILE* console) {
        std::lock_guard lock(mutex_);
        close_stream();
        path_ = file;
        write_failed_ = false;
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
        // The time is taken here, so records kept by hold_log_records carry the time they are
        // written, not the time they arose.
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

        // Rotation comes before the write: at 999,950 bytes a 49-byte line still fits (999,999),
        // while a 50-byte line moves the file away first. The size_ > 0 test keeps an oversized
        // line from rotating an empty file.
        if (size_ > 0 && size_ + line.size() >= kLogMaxBytes)
            rotate();
        if (stream_) {
            const bool written = std::fwrite(line.data(), 1, line.size(), stream_) == line.size();
            if (std::fflush(stream_) != 0 || !written) {
                // A full disk or a lost folder must not pass unseen; say it once and keep the run going.
                if (!write_failed_)
                    std::fprintf(stderr, "로그 파일에 쓰지 못했습니다: %s (%s)\n", utf8_text(path_).c_str(),
                                 std::strerror(errno));
                write_failed_ = true;
                std::clearerr(stream_);
            }
            size_ += line.size();
        }
        if (console_) {
            if (!write_to_console(console_, line)) {
                std::fwrite(line.data(), 1, line.size(), console_);
                std::fflush(console_);
            }
        }
    }

private:
    // Needs mutex_ held and stream_ closed. The file's existing length becomes size_, so a log
    // continued from an earlier run rotates at the same limit.
    void open_stream() {
        refuse_special_file(path_);
        try {
            stream_ = open_for_append(path_);
        } catch (const KorvaneError& error) {
            throw KorvaneError(fmt::format("로그 파일을 열 수 없습니다: {}", error.what()));
        }
        std::error_code ec;
        size_ = std::filesystem::file_size(path_, ec);
        if (ec)
            size_ = 0;
    }

    void close_stream() {
        if (stream_)
            std::fclose(stream_);
        stream_ = nullptr;
    }

    void rotate() {
        close_stream();
        const auto numbered = [this](int n) {
            auto p = path_;
            p += "." + std::to_string(n);
            return p;
        };
        // Only regular files move: a backup name or the log itself that became a device or a folder stays put.
        const auto regular = [](const std::filesystem::path& p) {
            std::error_code ec;
            return std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec));
        };
        std::error_code ec;
        if (regular(numbered(kLogBackupCount)))
            std::filesystem::remove(numbered(kLogBackupCount), ec);
        // Runs from the oldest down so each target name is free: .4 to .5, then .3 to .4, down to
        // .1 to .2, and last the log to .1. An occupied target stops its own move: a folder at .3
        // leaves .2 where it is.
        for (int n = kLogBackupCount - 1; n >= 1; --n)
            if (regular(numbered(n)) && !std::filesystem::exists(std::filesystem::symlink_status(numbered(n + 1), ec)))
                std::filesystem::rename(numbered(n), numbered(n + 1), ec);
        if (regular(path_) && !std::filesystem::exists(std::filesystem::symlink_status(numbered(1), ec)))
            std::filesystem::rename(path_, numbered(1), ec);
        try {
            open_stream();
        } catch (const KorvaneError&) {
            // Keep going on the console; the next setup retries the file.
        }
    }

    // Guards every field below. The private methods expect it to be held and do not lock, since
    // one thread must not lock a std::mutex twice.
    std::mutex mutex_;
    std::filesystem::path path_;
    std::FILE* stream_ = nullptr;
    std::uintmax_t size_ = 0;
    LogLevel level_ = LogLevel::Info;
    std::FILE* console_ = nullptr;
    bool write_failed_ = false;
};

Log& the_log() {
    static Log log;
    return log;
}

/// Where this thread's records go instead of the log, while hold_log_records runs.
thread_local HeldRecords* held_records = nullptr;

// A held record is kept whatever its level; the level test comes later, in Log::write.
void write_record(LogLevel level, std::string message) {
    if (held_records)
        held_records->emplace_back(level, std::move(message));
    else
        the_log().write(level, message);
}

} // namespace

std::string describe_error(const std::exception& error) {
    if (const auto* own = dynamic_cast<const KorvaneError*>(&error)) {
        std::string details =
            fmt::format("  KorvaneError: {}\n  위치: {}:{}", escape_control_characters(own->what()),
                        utf8_text(std::filesystem::path(own->where().file_name()).filename()), own->where().line());
        if (!own->cause().empty())
            details += fmt::format("\n  원인: {}", escape_control_characters(own->cause()));
        return details;
    }
    return fmt::format("  {}: {}", type_name(error), escape_control_characters(error.what()));
}

LogLevel parse_log_level(const Json& value) {
    if (!value.is_string())
        return LogLevel::Info;
    std::string upper = value.get<std::string>();
    // Only ASCII letters are changed, so the result does not depend on the locale: "warning"
    // matches WARNING, while "warn" matches no row and gives INFO.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const auto& [level, name] : kLevelNames)
        if (upper == name)
            return level;
    return LogLevel::Info;
}

std::filesystem::path log_file_path(const LoggingSettings& logging, const std::filesystem::path& base_dir) {
    return resolve_path(base_dir, logging.log_file, program_dir() / kDefaultLogFile);
}

std::filesystem::path setup_logging(const LoggingSettings& logging, const std::filesystem::path& base_dir,
                                    bool console_on_stderr) {
    auto log_path = log_file_path(logging, base_dir);
    ensure_parent_dir(log_path);
    the_log().configure(log_path, logging.level, logging.console_enabled ? (console_on_stderr ? stderr : stdout) : nullptr);
    return log_path;
}

void log_line(LogLevel level, std::string_view message) { write_record(level, escape_control_characters(message)); }

void log_exception(std::string_view message, const std::exception& error) {
    // The details are lines of their own, each indented; what they quote is escaped by describe_error.
    write_record(LogLevel::Error, escape_control_characters(message) + "\n" + describe_error(error));
}

void hold_log_records(HeldRecords& held, const std::function<void()>& work) {
    // The outer target is saved so holds can nest. It is restored on a throw as well, or
    // held_records would keep pointing at a list the caller may already have destroyed.
    HeldRecords* const outer = std::exchange(held_records, &held);
    try {
        work();
    } catch (...) {
        held_records = outer;
        throw;
    }
    held_records = outer;
}

// Goes straight to the log, even inside another hold. The lock is taken per record, so other
// threads' lines may fall between, and `held` is not emptied: a second call writes it again.
void write_held_records(const HeldRecords& held) {
    for (const auto& [level, message] : held)
        the_log().write(level, message);
}

bool log_enabled(LogLevel level) { return the_log().enabled(level); }

} // namespace korvane

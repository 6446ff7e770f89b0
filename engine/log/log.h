#pragma once

#include "engine/base/json.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

/// The log file beside the program when the configuration names none.
inline constexpr std::string_view kDefaultLogFile = "korvane.log";

struct LoggingSettings {
    std::optional<std::string> log_file;
    LogLevel level = LogLevel::Info;
    bool console_enabled = false;
    bool operator==(const LoggingSettings&) const = default;
};

/// Bytes at which the log file is rotated, and the number of old files kept (korvane.log.1 … .5).
inline constexpr std::uintmax_t kLogMaxBytes = 1'000'000;
inline constexpr int kLogBackupCount = 5;

/// The log file `logging` names, resolved against the configuration's folder.
std::filesystem::path log_file_path(const LoggingSettings& logging, const std::filesystem::path& base_dir);

/// Opens the process-wide log as `logging` says and returns the log file's path.
/// Replaces every output of an earlier call. `console_on_stderr` sends the console copy
/// (`logging.console_enabled`) to standard error, for a run whose standard output is a document.
std::filesystem::path setup_logging(const LoggingSettings& logging, const std::filesystem::path& base_dir,
                                    bool console_on_stderr = false);

/// The level named by `logging.level` (any case); anything else means INFO.
LogLevel parse_log_level(const Json& value);

void log_line(LogLevel level, std::string_view message);

/// The detail lines written under an ERROR record: the kind of error, its text, where it arose, its cause.
std::string describe_error(const std::exception& error);

/// An ERROR record followed by the error's details on the next lines.
void log_exception(std::string_view message, const std::exception& error);

template <typename... Args> void log_debug(fmt::format_string<Args...> format, Args&&... args) {
    log_line(LogLevel::Debug, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args> void log_info(fmt::format_string<Args...> format, Args&&... args) {
    log_line(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args> void log_warning(fmt::format_string<Args...> format, Args&&... args) {
    log_line(LogLevel::Warning, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args> void log_error(fmt::format_string<Args...> format, Args&&... args) {
    log_line(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
}

/// Records kept back instead of written.
using HeldRecords = std::vector<std::pair<LogLevel, std::string>>;

/// Runs `work` with every record this thread logs meanwhile kept in `held`, so work done side by side can be
/// logged afterwards in its own order with write_held_records.
void hold_log_records(HeldRecords& held, const std::function<void()>& work);
void write_held_records(const HeldRecords& held);

/// Whether a record of `level` would be written anywhere (lets callers skip building costly messages).
bool log_enabled(LogLevel level);

} // namespace korvane

#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace korvane {

struct ProcessResult {
    std::string out;
    std::string err;
    /// The exit status; minus the signal number when a signal ended the child.
    int exit_code = 0;
    bool timed_out = false;
    /// Set when the child wrote more than the cap; it was then killed and what it wrote is cut.
    bool output_overflow = false;
};

/// Real drive reports are under 100 KB; a child that writes more than this is stopped.
inline constexpr std::size_t kMaxProcessOutputBytes = 8 * 1024 * 1024;

/// Runs `argv` (never through a shell) with no console window, reads standard output and standard error
/// apart, and waits at most `timeout`; a child still running then is killed and `timed_out` is set.
/// A child whose standard output and error together pass `max_output` bytes is killed and
/// `output_overflow` is set. Throws std::system_error with the operating system's text when the program
/// cannot be started.
ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          std::size_t max_output = kMaxProcessOutputBytes);

} // namespace korvane

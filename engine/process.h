#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace korvane {

struct ProcessResult {
    std::string out;
    std::string err;
    /// The exit status; minus the signal number when a signal ended the child.
    int exit_code = 0;
    bool timed_out = false;
};

/// Runs `argv` (never through a shell) with no console window, reads standard output and standard error
/// apart, and waits at most `timeout`; a child still running then is killed and `timed_out` is set.
/// Throws std::system_error with the operating system's text when the program cannot be started.
ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

} // namespace korvane

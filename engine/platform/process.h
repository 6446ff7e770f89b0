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
/// A program named without a folder is looked up in the absolute folders of the search path only, and the
/// path found is what is started. Every child runs tied to this process: see end_child_processes.
ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          std::size_t max_output = kMaxProcessOutputBytes);

/// Kills every child run_process has running now; for a program that is about to exit with a job still
/// running. (On Windows the children also die with the process by themselves: they run in a job object.)
void end_child_processes();

/// On SIGTERM, SIGINT or SIGHUP: end the running children, then exit with 128 + the signal's number, so a
/// stopped check or window never leaves a hung smartctl behind. Nothing on Windows, where the job object
/// does the same.
void end_children_on_termination_signals();

} // namespace korvane

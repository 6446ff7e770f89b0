/*
 * Starts a child with its outputs on two pipes and collects them in one poll loop, with no extra
 * threads. The loop ends when both pipes are closed and the child is reaped, or early at the
 * deadline or the output cap; the child is then killed if need be and reaped, and its wait status
 * becomes the exit code.
 */
#ifndef _WIN32
#include "engine/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace korvane {
namespace {

// Owns both ends of a pipe. A closed end is set to -1, so an early close and the destructor never
// close the same descriptor twice.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps these ends out of other programs started meanwhile; the copies dup2
        // makes for the child do not carry the flag.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read_end >= 0)
            ::close(read_end);
        read_end = -1;
    }
    void close_write() {
        if (write_end >= 0)
            ::close(write_end);
        write_end = -1;
    }
};

// Exit status 3 gives 3, an end by SIGKILL gives -9.
int decode_status(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return -1;
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, std::size_t max_output) {
    if (argv.empty())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "empty command");
    Pipe out_pipe, err_pipe;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child finds its input at an end at once instead of waiting on a terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe.write_end, STDERR_FILENO);

    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    const int spawn_error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0)
        throw std::system_error(spawn_error, std::generic_category(), argv[0]);
    // While this process holds a write end, the reads below would never see the end of the output.
    out_pipe.close_write();
    err_pipe.close_write();

    // A pidfd tells when the child has ended without polling; kernels before 5.3 fall back to short naps.
    const int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // poll skips negative descriptors, so a finished pipe or a missing pidfd just keeps its slot
    // with -1.
    pollfd fds[3] = {{out_pipe.read_end, POLLIN, 0}, {err_pipe.read_end, POLLIN, 0}, {pid_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    char buffer[65536];
    int open_pipes = 2;
    int status = 0;
    bool exited = false;
    // A descendant that holds a pipe open keeps the loop going after the child itself has ended;
    // at the deadline `timed_out` is then set beside the child's own exit code.
    while (open_pipes > 0 || !exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            break;
        }
        // Capped so that a long time-out fits poll's int; the next round works out the rest.
        int wait_ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
        // With both pipes closed and no pidfd, nothing would wake poll when the child ends.
        if (open_pipes == 0 && pid_fd < 0)
            wait_ms = std::min(wait_ms, 1);
        if (::poll(fds, 3, wait_ms) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                result.output_overflow = result.out.size() + result.err.size() > max_output;
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_pipes;
            }
        }
        if (result.output_overflow)
            break;
        // Once reaped, the pid may be given to another process, so `exited` bars any further wait
        // or kill.
        if (!exited && (pid_fd < 0 || fds[2].revents != 0) && ::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            fds[2].fd = -1;
        }
    }
    if (pid_fd >= 0)
        ::close(pid_fd);
    if (!exited) {
        if (result.timed_out || result.output_overflow)
            ::kill(pid, SIGKILL);
        // Reaping also after a kill leaves no zombie and supplies the status decoded below.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    result.exit_code = decode_status(status);
    return result;
}

} // namespace korvane
#endif

#ifndef _WIN32
#include "engine/platform/process.h"

#include "engine/platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace korvane {
namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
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

// The children running now, in slots a signal handler can read without a lock.
constexpr std::size_t kChildSlots = 64;
std::atomic<pid_t> running_children[kChildSlots];
// Set once the program is ending its children: one started meanwhile ends itself at once.
std::atomic<bool> ending_children{false};

// Puts `pid` into the first slot holding `was`: a new child into a free slot, or 0 into an ended child's.
void track_child(pid_t pid, pid_t was) {
    for (auto& slot : running_children)
        if (pid_t expected = was; slot.compare_exchange_strong(expected, pid))
            return;
}

void kill_running_children() {
    for (auto& slot : running_children)
        if (const pid_t pid = slot.load(); pid > 0)
            ::kill(pid, SIGKILL);
}

void end_on_signal(int signal_number) {
    kill_running_children();
    ::_exit(128 + signal_number);
}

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
    // A bare name is looked up here, in absolute folders only: posix_spawnp would also search an empty or
    // relative entry of PATH, that is the working folder, and run whatever "smartctl" lies there.
    std::string program = argv[0];
    if (program.find('/') == std::string::npos) {
        program = find_on_search_path(program).string();
        if (program.empty())
            throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), argv[0]);
    }

    Pipe out_pipe, err_pipe;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe.write_end, STDERR_FILENO);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // No termination signal between the start and the bookkeeping, so the handler sees every child.
    sigset_t termination, previous;
    sigemptyset(&termination);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&termination, signal_number);
    pthread_sigmask(SIG_BLOCK, &termination, &previous);
    pid_t pid = 0;
    const int spawn_error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error == 0) {
        track_child(pid, 0);
        if (ending_children)
            ::kill(pid, SIGKILL);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (spawn_error != 0)
        throw std::system_error(spawn_error, std::generic_category(), argv[0]);
    out_pipe.close_write();
    err_pipe.close_write();

    // A pidfd tells when the child has ended without polling; kernels before 5.3 fall back to short naps.
    const int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[3] = {{out_pipe.read_end, POLLIN, 0}, {err_pipe.read_end, POLLIN, 0}, {pid_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    char buffer[65536];
    int open_pipes = 2;
    int status = 0;
    bool exited = false;
    while (open_pipes > 0 || !exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            break;
        }
        int wait_ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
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
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    track_child(0, pid);
    result.exit_code = decode_status(status);
    return result;
}

void end_child_processes() {
    ending_children = true;
    kill_running_children();
}

void end_children_on_termination_signals() {
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal_number, &action, nullptr);
}

} // namespace korvane
#endif

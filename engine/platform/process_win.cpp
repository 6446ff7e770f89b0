/*
 * Starts a child with CreateProcessW, its two outputs on pipes, and lets one thread drain each
 * pipe while the calling thread waits on the process. The two threads share a byte total and an
 * overflow flag; the one that passes the cap ends the child, which also ends the wait. The result
 * is complete only after both threads have been joined. Started children are put into one job
 * object, through which end_child_processes reaches them.
 */
#ifdef _WIN32
#include "engine/platform/process.h"

#include "engine/platform/platform.h"

#include <windows.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace korvane {
namespace {

// Quotes one argument by the rules the C runtime uses to split a command line back into argv.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    // Backslashes alone need no quoting, so C:\a\b goes in as it stands. An empty argument takes
    // the quoted path and becomes "", since otherwise it would vanish from the child's argv.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    // The loop has no end condition because backslashes at the end of the argument still need
    // handling before the closing quote.
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        // These backslashes will stand right before the closing quote, so they are doubled; a
        // single one would escape that quote and run this argument into the next.
        if (it == arg.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        // Before a quote, n backslashes become 2n + 1: one backslash and a quote turn into three
        // backslashes and a quote. Before other characters they are literal and copied unchanged.
        if (*it == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        line += *it;
    }
    line += L'"';
}

// Reads until the child closes the pipe; past `limit` bytes on both pipes together the child is ended.
void drain(HANDLE pipe, std::string& sink, std::atomic<std::size_t>& total, std::size_t limit, HANDLE process,
           std::atomic<bool>& overflow) {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        sink.append(buffer, n);
        // The addition returns the new sum over both pipes: with a limit of 100, 60 bytes on one
        // and 41 on the other stop the child. The chunk that passed the limit is already in the
        // sink.
        if ((total += n) > limit) {
            overflow = true;
            TerminateProcess(process, 1);
            return;
        }
    }
}

// Every child is put into this job, which ends them all when the last handle to it closes: when this
// process ends, however it ends.
HANDLE children_job() {
    // Created once, on first use, and never closed here, so the last handle goes with the process.
    // Without security attributes the handle is not inheritable, so no child can keep the job
    // open.
    static const HANDLE job = [] {
        const HANDLE created = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (created)
            SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return created;
    }();
    return job;
}

} // namespace

// A run_process waiting in another thread sees its child end and returns exit code 1 with
// `timed_out` unset.
void end_child_processes() {
    if (children_job())
        TerminateJobObject(children_job(), 1);
}

void end_children_on_termination_signals() {}

ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, std::size_t max_output) {
    if (argv.empty())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "empty command");
    std::wstring command_line;
    for (const auto& arg : argv) {
        if (!command_line.empty())
            command_line += L' ';
        append_quoted(command_line, widen_utf8(arg));
    }

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&err_read, &err_write, &inherit, 0))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreatePipe");
    // The child needs the write ends only, so the read ends stop being inheritable.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    // The child inherits its own two pipe ends only: drives are read side by side, and a pipe end inherited
    // by another drive's smartctl would keep this one's output open until that one ends.
    HANDLE inherited[] = {out_write, err_write};
    SIZE_T attributes_size = 0;
    // This first call only reports how much storage the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributes_size);
    std::vector<char> attributes_storage(attributes_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_storage.data());
    const bool initialized = InitializeProcThreadAttributeList(attributes, 1, 0, &attributes_size);
    // The list keeps a pointer to `inherited`, so that array must live until the list is deleted.
    const bool listed = initialized && UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                                 sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = out_write;
    startup.StartupInfo.hStdError = err_write;
    startup.lpAttributeList = listed ? attributes : nullptr;
    PROCESS_INFORMATION info{};
    // CreateProcessW may change the command line in place, so it gets the writable buffer.
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr, nullptr,
                                        &startup.StartupInfo, &info);
    // Taken at once, since the clean-up calls below may overwrite the last error.
    const DWORD start_error = GetLastError();
    if (initialized)
        DeleteProcThreadAttributeList(attributes);
    // A pipe reports its end only when every write handle is closed; with these left open the
    // readers would never finish.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (!started) {
        CloseHandle(out_read);
        CloseHandle(err_read);
        throw std::system_error(static_cast<int>(start_error), std::system_category(), argv[0]);
    }
    if (children_job())
        AssignProcessToJobObject(children_job(), info.hProcess);

    ProcessResult result;
    std::atomic<std::size_t> total{0};
    std::atomic<bool> overflow{false};
    // Both pipes are read at once, because a child blocked on a full pipe that nobody reads would
    // never end.
    std::thread out_reader(drain, out_read, std::ref(result.out), std::ref(total), max_output, info.hProcess, std::ref(overflow));
    std::thread err_reader(drain, err_read, std::ref(result.err), std::ref(total), max_output, info.hProcess, std::ref(overflow));
    if (WaitForSingleObject(info.hProcess, static_cast<DWORD>(timeout.count())) == WAIT_TIMEOUT) {
        result.timed_out = true;
        TerminateProcess(info.hProcess, 1);
        // Termination is not immediate; without this wait the exit code below could still read as
        // "running".
        WaitForSingleObject(info.hProcess, INFINITE);
    }
    // The threads write into `result` and use the pipe and process handles, so they must finish
    // before the flag is read and the handles are closed.
    out_reader.join();
    err_reader.join();
    result.output_overflow = overflow;
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    // Exit codes with the top bit set come out negative: 0xC0000005 becomes -1073741819.
    result.exit_code = static_cast<int>(code);
    CloseHandle(out_read);
    CloseHandle(err_read);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return result;
}

} // namespace korvane
#endif

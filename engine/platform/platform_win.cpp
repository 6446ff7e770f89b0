/*
 * Implements the platform functions on Windows through the UTF-16 Win32 calls. Console text is
 * widened from UTF-8 and given to WriteConsoleW, either directly by write_to_console or gathered
 * by ConsoleBuffer; both paths are taken only when GetConsoleMode accepts the handle. The atomic
 * writers all end in the overload that takes pieces, which fills one fixed temporary name beside
 * the target and moves it over the target. FileLock owns a file handle, and the lock goes when
 * that handle is closed.
 */
#ifdef _WIN32
#include "engine/platform/platform.h"

#include "engine/base/error.h"
#include "engine/platform/folder_rights.h"

#include <fmt/format.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <io.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace korvane {

std::filesystem::path program_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut and the full buffer size returned, so only a smaller
        // result is complete. The buffer grows from 260 to 520 characters and so on until it is.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::filesystem::current_path();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::weakly_canonical(std::filesystem::path(buffer)).parent_path();
}

std::wstring widen_utf8(std::string_view text) {
    // The first call only counts the UTF-16 units, the second fills them in. As the length is
    // passed explicitly, no terminating zero is counted, and empty text gives an empty string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

namespace {

// Converts each call's bytes on their own, so callers must pass whole characters: one split over
// two calls would be garbled.
void write_console_text(HANDLE console, const char* text, std::size_t size) {
    const std::wstring wide = widen_utf8({text, size});
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// Holds the bytes written until a line ends or the stream is flushed, then hands the console the whole UTF-8
// characters among them as UTF-16; a character cut at the buffer's end waits for its last bytes.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}
    // Sends text that never got its line end. The console handle is not closed, as it belongs to
    // the process.
    ~ConsoleBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        // The buffer sets up no put area, so single characters arrive here one by one; eof in
        // place of a character asks for a flush.
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        pending_.push_back(traits_type::to_char_type(c));
        // The 4096-byte limit keeps output without line breaks from piling up.
        if (c == '\n' || pending_.size() >= 4096)
            write_whole_characters();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        // One line break anywhere sends everything pending, including the start of the next line.
        if (pending_.find('\n') != std::string::npos || pending_.size() >= 4096)
            write_whole_characters();
        return count;
    }
    int sync() override {
        write_whole_characters();
        return 0;
    }

private:
    void write_whole_characters() {
        std::size_t whole = pending_.size();
        // Back over a last character whose continuation bytes have not all come.
        std::size_t lead = whole;
        // Example: "가" is EA B0 80. With only EA B0 pending, lead steps back from 2 to 1, the
        // first byte EA calls for 3 bytes, 2 are there, and whole becomes 0, so nothing is sent.
        // When 80 arrives all 3 go out.
        while (lead > 0 && whole - lead < 4 && (static_cast<unsigned char>(pending_[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const auto first = static_cast<unsigned char>(pending_[lead - 1]);
            // A stray continuation byte counts as length 1 and is sent along, so malformed text
            // cannot stay pending for good.
            const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (whole - (lead - 1) < length)
                whole = lead - 1;
        }
        if (whole == 0)
            return;
        write_console_text(console_, pending_.data(), whole);
        // A cut character moves to the front, where its remaining bytes are appended.
        pending_.erase(0, whole);
    }

    HANDLE console_;
    std::string pending_;
};

} // namespace

std::unique_ptr<std::streambuf> console_buffer(bool error) {
    const HANDLE handle = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr; // a pipe or a file: UTF-8 bytes as they are
    return std::make_unique<ConsoleBuffer>(handle);
}

bool write_to_console(std::FILE* stream, std::string_view text) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return false;
    // WriteConsoleW bypasses the C stream's buffer; without the flush this text would overtake
    // output written earlier.
    std::fflush(stream);
    write_console_text(handle, text.data(), text.size());
    return true;
}

std::string host_name() {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // size goes in as the buffer's capacity and comes back as the name's length without the
    // terminating zero, so the converted name has none either.
    if (!GetComputerNameW(buffer, &size) || size == 0)
        return "UNKNOWN-HOST";
    const int length = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(size), name.data(), length, nullptr, nullptr);
    return name;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, bool owner_only) {
    write_file_atomically(
        path, [bytes](const WritePiece& write) { write(bytes); }, owner_only);
}

// The temporary file of a write here has one name, which the next write replaces: none is left to pile up.
void remove_interrupted_writes(const std::filesystem::path& path, std::chrono::seconds older_than) {
    auto temp = path;
    temp += L".tmp";
    std::error_code ec;
    // With no temporary file present, ec is set here and nothing more happens.
    if (const auto written = std::filesystem::last_write_time(temp, ec);
        !ec && std::filesystem::file_time_type::clock::now() - written >= older_than &&
        std::filesystem::is_regular_file(temp, ec))
        std::filesystem::remove(temp, ec);
}

// A file written here inherits its folder's access rights, but for `owner_only`: settings and state are made
// readable by SYSTEM, Administrators and the user who writes them only, from the moment the file exists. One that
// exists keeps the access list it has: what the SYSTEM check's guard gave its files stays theirs.
void write_file_atomically(const std::filesystem::path& path, const std::function<void(const WritePiece&)>& write_content,
                           bool owner_only) {
    auto temp = path;
    temp += L".tmp";
    PSECURITY_DESCRIPTOR private_rights = nullptr;
    if (owner_only) {
        PACL kept = nullptr;
        PSECURITY_DESCRIPTOR existing = nullptr;
        if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &kept, nullptr,
                                  &existing) == ERROR_SUCCESS) {
            LPWSTR sddl = nullptr;
            // Going through the text form gives private_rights a copy of its own: existing can be
            // freed at once, and one LocalFree serves whichever branch filled private_rights.
            if (ConvertSecurityDescriptorToStringSecurityDescriptorW(existing, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl,
                                                                     nullptr)) {
                ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &private_rights, nullptr);
                LocalFree(sddl);
            }
            LocalFree(existing);
        }
        // Reached when there is no file yet or its access list could not be copied.
        if (!private_rights)
            ConvertStringSecurityDescriptorToSecurityDescriptorW(utf8_path(private_file_rights(current_user_sid())).c_str(),
                                                                 SDDL_REVISION_1, &private_rights, nullptr);
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), private_rights, FALSE};
    // Share mode 0 makes a second writer of the same path fail while this one has the temporary
    // file open.
    const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, private_rights ? &attributes : nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(private_rights);
    // Returns the error for the caller to throw. The code is a parameter so that GetLastError is
    // read before DeleteFileW can change it.
    const auto fail = [&](DWORD code) {
        DeleteFileW(temp.c_str());
        return KorvaneError(fmt::format("파일을 저장하지 못했습니다: {} (오류 {})", utf8_text(path), code));
    };
    if (file == INVALID_HANDLE_VALUE)
        throw fail(GetLastError());
    // Keeps the first write error. Later pieces are then skipped, and the error is thrown once the
    // handle is closed.
    DWORD failed = 0;
    try {
        write_content([&](std::string_view piece) {
            DWORD written = 0;
            if (!failed && !WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr))
                failed = GetLastError();
        });
    } catch (...) {
        // The handle goes first: a file opened without delete sharing cannot be deleted while it
        // is open.
        CloseHandle(file);
        DeleteFileW(temp.c_str());
        throw;
    }
    // The content is forced to disk before the move gives it the target's name.
    if (!failed && !FlushFileBuffers(file))
        failed = GetLastError();
    // Both the deletion in fail and the move below need the handle closed.
    CloseHandle(file);
    if (failed)
        throw fail(failed);
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw fail(GetLastError());
}

std::optional<FileLock> FileLock::acquire(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    // Sharing lets other processes open the same file, so they compete for the lock below and do
    // not fail at the open.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw KorvaneError(fmt::format("잠금 파일을 열 수 없습니다: {} (오류 {})", utf8_text(path), GetLastError()));
    const auto until = std::chrono::steady_clock::now() + wait;
    OVERLAPPED whole{};
    // The zeroed OVERLAPPED starts the range at offset 0 and the two MAXDWORD values stretch it
    // over any size, so even an empty file can be locked. The deadline is tested after a failed
    // try, so a wait of zero still gives one.
    while (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        if (std::chrono::steady_clock::now() >= until) {
            CloseHandle(file);
            return std::nullopt;
        }
        Sleep(50);
    }
    return FileLock(reinterpret_cast<std::intptr_t>(file));
}

// The moved-from object gets -1, which its destructor skips, so the handle is closed once.
// CreateFileW uses that value only for failure.
FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock::~FileLock() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_)); // closing the handle releases the lock
}

void write_public_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    write_file_atomically(path, bytes); // access follows the folder's on Windows
}

std::FILE* open_for_append(const std::filesystem::path& path) {
    std::error_code ec;
    // A missing file is not a link, so it passes and is created by the open below.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        throw KorvaneError(fmt::format("심볼릭 링크이므로 열지 않습니다: {}", utf8_text(path)));
    std::FILE* file = _wfopen(path.c_str(), L"ab");
    if (!file)
        throw KorvaneError(fmt::format("파일을 열 수 없습니다: {}", utf8_text(path)));
    return file;
}

std::filesystem::path find_on_search_path(std::string_view name) {
    // The folders of PATH only, absolute ones: SearchPathW would also look in the working folder, where
    // anyone may have left a smartctl.exe for an administrator's window or the SYSTEM check to run.
    std::filesystem::path file = utf8_path(name);
    // "smartctl" becomes "smartctl.exe"; a name that has an extension is searched as given.
    if (!file.has_extension())
        file += L".exe";
    // The first call counts the terminating zero and the second does not, so the resize drops it.
    // Without PATH both return 0 and the loop sees one empty entry.
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring folders(size, L'\0');
    folders.resize(GetEnvironmentVariableW(L"PATH", folders.data(), size));
    // For "C:\a;;D:\b" (10 characters) the entries start at 0, 5 and 6; the last ends at 10, and
    // start 11 ends the loop.
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(L';', start), folders.size());
        const std::filesystem::path folder(folders.substr(start, end - start));
        std::error_code ec;
        // An absolute path here needs both drive and root: "C:tools" and "\tools" are passed over
        // like an empty entry.
        if (folder.is_absolute() && std::filesystem::is_regular_file(folder / file, ec))
            return folder / file;
        start = end + 1;
    }
    return {};
}

} // namespace korvane
#endif

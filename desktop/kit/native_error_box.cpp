#include "desktop/kit/native_error_box.h"

#include "engine/platform/platform.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace korvane {

bool show_native_error_box(const std::u16string& title, const std::u16string& text, bool information) {
#ifdef _WIN32
    MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), reinterpret_cast<LPCWSTR>(title.c_str()),
                MB_OK | (information ? MB_ICONINFORMATION : MB_ICONERROR));
    return true;
#else
    (void)title;
    (void)text;
    (void)information;
    return false;
#endif
}

bool print_to_starter(const std::string& line) {
    const std::string text = line + "\n";
#ifdef _WIN32
    // A console takes UTF-16, whatever its code page: Korean shows as Korean.
    const std::wstring wide = widen_utf8(text);
    const auto to_console = [&](HANDLE console) {
        DWORD written = 0;
        return WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
    };
    DWORD written = 0;
    DWORD mode = 0;
    if (const HANDLE err = GetStdHandle(STD_ERROR_HANDLE); err != nullptr && err != INVALID_HANDLE_VALUE) {
        // A console handed down by the starter (as Wine's cmd does) is written as a console; a pipe or a file
        // takes the UTF-8 bytes.
        if (GetConsoleMode(err, &mode) && to_console(err))
            return true;
        if (GetFileType(err) != FILE_TYPE_UNKNOWN && GetFileType(err) != FILE_TYPE_CHAR)
            return WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
    }
    // A window program started from a console has none of its own: it borrows the starter's to answer there.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    bool shown = false;
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        shown = to_console(console);
        CloseHandle(console);
    }
    FreeConsole();
    return shown;
#else
    return std::fputs(text.c_str(), stderr) >= 0;
#endif
}

} // namespace korvane

#include "desktop/native_error_box.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvane {

bool show_native_error_box(const std::u16string& title, const std::u16string& text) {
#ifdef _WIN32
    MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), reinterpret_cast<LPCWSTR>(title.c_str()), MB_OK | MB_ICONERROR);
    return true;
#else
    (void)title;
    (void)text;
    return false;
#endif
}

} // namespace korvane

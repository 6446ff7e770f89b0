#include "desktop/kit/dpi_awareness.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvane {

void enable_windows_dpi_awareness() {
#ifdef _WIN32
    // SetProcessDpiAwareness(1) where shcore has it; the older user32 call only when it is missing. A
    // looked-up function goes through void (*)() on its way to its own type, the cast GCC takes as meant.
    using AnyFunction = void (*)();
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        using SetAwareness = HRESULT(WINAPI*)(int);
        if (auto set_awareness =
                reinterpret_cast<SetAwareness>(reinterpret_cast<AnyFunction>(GetProcAddress(shcore, "SetProcessDpiAwareness")))) {
            set_awareness(1);
            return;
        }
    }
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        using SetAware = BOOL(WINAPI*)();
        if (auto set_aware =
                reinterpret_cast<SetAware>(reinterpret_cast<AnyFunction>(GetProcAddress(user32, "SetProcessDPIAware"))))
            set_aware();
    }
#endif
}

} // namespace korvane

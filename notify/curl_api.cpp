#include "notify/curl_api.h"

#include "engine/base/error.h"

#include "engine/platform/platform.h"

#include <fmt/format.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace korvane {
namespace {

CurlApi load_curl() {
    CurlApi api{};
    // Loaded on the first send, so a check that sends nothing works without it.
#ifdef _WIN32
    // Beside the program only: never from the working folder or the search path.
    const auto path = program_dir() / "libcurl.dll";
    HMODULE library = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library)
        throw KorvaneError(fmt::format("{}을(를) 불러오지 못했습니다 (오류 {}). 메일과 카카오 알림을 보낼 수 없습니다. "
                                       "프로그램 폴더에 libcurl.dll이 있는지 확인해 주세요.",
                                       utf8_text(path), ::GetLastError()));
    const auto symbol = [library](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(library, name)); };
#else
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw KorvaneError("libcurl을 불러오지 못했습니다. 메일과 카카오 알림을 보낼 수 없습니다.", ::dlerror());
    const auto symbol = [library](const char* name) { return ::dlsym(library, name); };
#endif
    const auto resolve = [&symbol](auto& slot, const char* name) {
        void* found = symbol(name);
        if (!found)
            throw KorvaneError(std::string("libcurl에 필요한 함수가 없습니다: ") + name);
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(found);
    };
    resolve(api.global_init, "curl_global_init");
    resolve(api.easy_init, "curl_easy_init");
    resolve(api.easy_cleanup, "curl_easy_cleanup");
    resolve(api.easy_setopt, "curl_easy_setopt");
    resolve(api.easy_perform, "curl_easy_perform");
    resolve(api.easy_getinfo, "curl_easy_getinfo");
    resolve(api.easy_strerror, "curl_easy_strerror");
    resolve(api.slist_append, "curl_slist_append");
    resolve(api.slist_free_all, "curl_slist_free_all");
    api.global_init(CURL_GLOBAL_DEFAULT);
    return api;
}

} // namespace

const CurlApi& curl_api() {
    static const CurlApi api = load_curl();
    return api;
}

} // namespace korvane

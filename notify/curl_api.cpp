#include "notify/curl_api.h"

#include "engine/error.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace korvane {
namespace {

CurlApi load_curl() {
    CurlApi api{};
#ifdef _WIN32
    api = {curl_global_init, curl_easy_init,    curl_easy_cleanup,  curl_easy_setopt,   curl_easy_perform,
           curl_easy_getinfo, curl_easy_strerror, curl_slist_append, curl_slist_free_all};
#else
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw KorvaneError("libcurl을 불러오지 못했습니다. 메일과 카카오 알림을 보낼 수 없습니다.", ::dlerror());
    const auto resolve = [library](auto& slot, const char* name) {
        void* symbol = ::dlsym(library, name);
        if (!symbol)
            throw KorvaneError(std::string("libcurl에 필요한 함수가 없습니다: ") + name);
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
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
#endif
    api.global_init(CURL_GLOBAL_DEFAULT);
    return api;
}

} // namespace

const CurlApi& curl_api() {
    static const CurlApi api = load_curl();
    return api;
}

} // namespace korvane

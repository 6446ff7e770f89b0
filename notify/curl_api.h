#pragma once

#include <curl/curl.h>

namespace korvane {

/// The libcurl functions the program uses. On Linux libcurl is loaded on first use: a scheduled check
/// that sends nothing does not pay for loading it and its many dependencies at every start.
struct CurlApi {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL* handle);
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

/// libcurl, loaded and initialised once; throws KorvaneError when it cannot be loaded.
const CurlApi& curl_api();

} // namespace korvane

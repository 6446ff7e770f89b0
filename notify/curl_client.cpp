#include "notify/curl_client.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"

#include <fmt/format.h>

#include <cstdlib>

namespace korvane {

CurlClient::CurlClient() : handle_(curl_api().easy_init(), curl_api().easy_cleanup) {
    if (!handle_)
        throw KorvaneError("네트워크 클라이언트를 만들지 못했습니다.");
    set(CURLOPT_ERRORBUFFER, error_buffer_);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle)
        set(CURLOPT_CAINFO, bundle);
    set(CURLOPT_DEBUGFUNCTION, &CurlClient::on_debug);
    set(CURLOPT_DEBUGDATA, this);
    set(CURLOPT_VERBOSE, 1L);
}

int CurlClient::on_debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    // Only the server's replies are kept; what we send (credentials included) is never looked at.
    if (type == CURLINFO_HEADER_IN) {
        std::string line = trim(std::string_view(data, size));
        if (!line.empty())
            static_cast<CurlClient*>(self)->last_reply_ = std::move(line);
    }
    return 0;
}

void CurlClient::refuse_option(CURLoption option, CURLcode code) {
    // An option left unset could mean a transfer without its time-out or its certificate check.
    throw KorvaneError(
        fmt::format("네트워크 설정 {}을(를) 적용하지 못했습니다: {}", static_cast<int>(option), curl_api().easy_strerror(code)));
}

void CurlClient::perform() {
    error_buffer_[0] = '\0';
    const CURLcode code = curl_api().easy_perform(handle_.get());
    if (code == CURLE_OK)
        return;
    std::string text = error_buffer_[0] ? std::string(error_buffer_) : std::string(curl_api().easy_strerror(code));
    throw KorvaneError(trim(text));
}

} // namespace korvane

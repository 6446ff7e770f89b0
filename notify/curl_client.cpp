#include "notify/curl_client.h"

#include "engine/error.h"
#include "engine/readers.h"

#include <fmt/format.h>

#include <cstdlib>

namespace korvane {

CurlClient::CurlClient() : handle_(curl_api().easy_init(), curl_api().easy_cleanup) {
    if (!handle_)
        throw KorvaneError("네트워크 클라이언트를 만들지 못했습니다.");
    CURL* curl = handle_.get();
    curl_api().easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_api().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_api().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_api().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    curl_api().easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle)
        curl_api().easy_setopt(curl, CURLOPT_CAINFO, bundle);
    curl_api().easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &CurlClient::on_debug);
    curl_api().easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    curl_api().easy_setopt(curl, CURLOPT_VERBOSE, 1L);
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

void CurlClient::perform() {
    error_buffer_[0] = '\0';
    const CURLcode code = curl_api().easy_perform(handle_.get());
    if (code == CURLE_OK)
        return;
    std::string text = error_buffer_[0] ? std::string(error_buffer_) : std::string(curl_api().easy_strerror(code));
    throw KorvaneError(trim(text));
}

} // namespace korvane

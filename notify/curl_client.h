#pragma once

#include "notify/curl_api.h"

#include <memory>
#include <string>

namespace korvane {

/// One libcurl easy handle with the settings every connection of ours shares: certificates always
/// verified against the trust roots and the host name (SSL_CERT_FILE names another bundle when set;
/// on Windows the system store), no signals, and the error text collected.
class CurlClient {
public:
    CurlClient();
    CURL* handle() const { return handle_.get(); }

    /// Sets one option; throws KorvaneError when libcurl refuses it.
    template <typename Value> void set(CURLoption option, Value value) {
        if (const CURLcode code = curl_api().easy_setopt(handle_.get(), option, value); code != CURLE_OK)
            refuse_option(option, code);
    }

    /// Runs the transfer; throws KorvaneError with libcurl's own error text when it fails.
    void perform();

    /// The last reply line the server sent (SMTP), for error texts.
    const std::string& last_server_reply() const { return last_reply_; }

private:
    [[noreturn]] static void refuse_option(CURLoption option, CURLcode code);
    static int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* self);

    std::unique_ptr<CURL, void (*)(CURL*)> handle_;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    std::string last_reply_;
};

} // namespace korvane

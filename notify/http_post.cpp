#include "notify/http_post.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/config/config_schema.h"
#include "notify/curl_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace korvane {
namespace {

struct Body {
    std::string text;
    bool over_cap = false;
};

// A reply is kept up to the cap; past it the transfer ends at once, so a server that sends without end costs
// neither memory nor waiting.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    if (body->text.size() + size * count > kMaxReplyBytes) {
        body->text.append(data, kMaxReplyBytes - body->text.size());
        body->over_cap = true;
        return 0; // libcurl ends the transfer with a write error
    }
    body->text.append(data, size * count);
    return size * count;
}

size_t collect_status_line(char* data, size_t size, size_t count, void* user) {
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/"))
        *static_cast<std::string*>(user) = trim(line);
    return size * count;
}

} // namespace

HttpReply http_post(const std::string& url, const char* protocols, const std::string& content_type, const std::string& body,
                    const HttpHeaders& headers, std::int64_t timeout_seconds) {
    CurlClient client;
    client.set(CURLOPT_URL, url.c_str());
    client.set(CURLOPT_PROTOCOLS_STR, protocols);
    client.set(CURLOPT_POST, 1L);
    client.set(CURLOPT_POSTFIELDS, body.c_str());
    client.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(
        curl_api().slist_append(nullptr, ("Content-Type: " + content_type).c_str()), curl_api().slist_free_all);
    for (const auto& [name, value] : headers)
        header_list.reset(curl_api().slist_append(header_list.release(), fmt::format("{}: {}", name, value).c_str()));
    client.set(CURLOPT_HTTPHEADER, header_list.get());
    client.set(CURLOPT_TIMEOUT, static_cast<long>(std::clamp<std::int64_t>(timeout_seconds, 1, kMaxTimeoutSeconds)));
    Body reply;
    std::string status_line;
    client.set(CURLOPT_WRITEFUNCTION, &collect_body);
    client.set(CURLOPT_WRITEDATA, &reply);
    client.set(CURLOPT_HEADERFUNCTION, &collect_status_line);
    client.set(CURLOPT_HEADERDATA, &status_line);
    try {
        client.perform();
    } catch (const KorvaneError& error) {
        if (!reply.over_cap) // a reply cut at the cap is still the server's answer
            throw KorvaneError(std::string("네트워크 오류: ") + error.what());
    }
    HttpReply answer;
    curl_api().easy_getinfo(client.handle(), CURLINFO_RESPONSE_CODE, &answer.status);
    answer.status_line = std::move(status_line);
    answer.text = decode_utf8_lossy(reply.text);
    return answer;
}

std::string reason_phrase(const std::string& status_line) {
    const auto first = status_line.find(' ');
    const auto second = first == std::string::npos ? first : status_line.find(' ', first + 1);
    return second == std::string::npos ? std::string() : status_line.substr(second + 1);
}

} // namespace korvane

#include "notify/http_post.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/config/config_schema.h"
#include "notify/curl_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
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

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Every byte but the unreserved ones as %XX, in upper or lower case hexadecimal.
std::string percent_encoded(std::string_view text, bool lower) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~')
            out += c;
        else
            out += lower ? fmt::format("%{:02x}", byte) : fmt::format("%{:02X}", byte);
    }
    return out;
}

} // namespace

// The parts of the URL after its host, which may carry a token: the whole, the path, the query, and each
// path segment and query value long enough to be one. Longest first, so a part is hidden whole.
std::vector<std::string> url_secrets(const std::string& url) {
    const auto scheme = url.find("://");
    const auto start = url.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 3);
    if (start == std::string::npos)
        return {};
    const std::string rest = url.substr(start);
    std::vector<std::string> parts{rest, rest.substr(0, rest.find_first_of("?#"))};
    if (const auto query = rest.find('?'); query != std::string::npos)
        parts.push_back(rest.substr(query + 1));
    std::string piece;
    for (const char c : rest + "/") {
        if (c == '/' || c == '?' || c == '&' || c == '=' || c == '#') {
            parts.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // A receiver may echo the path decoded or encoded (Unicode, "%2F"): every form is hidden.
    for (std::size_t i = 0, count = parts.size(); i < count; ++i) {
        const std::string decoded = percent_decoded(parts[i]);
        for (std::string form : {decoded, percent_encoded(decoded, false), percent_encoded(decoded, true)})
            if (form != parts[i])
                parts.push_back(std::move(form));
    }
    std::erase_if(parts, [](const std::string& part) { return part.size() < 6; });
    std::sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return parts;
}

std::string without_secrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets)
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "***");
    return text;
}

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

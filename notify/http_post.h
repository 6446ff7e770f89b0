#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

/// What a server answered: the status code, its status line and the body as UTF-8.
struct HttpReply {
    long status = 0;
    std::string status_line;
    std::string text;
};

/// The most of a reply that is read: every answer that matters is far shorter.
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;

/// POSTs `body` to `url` over the protocols listed ("https", or "https,http"), certificates checked as on every
/// connection of ours, within `timeout_seconds` (1 to 600). Any reply is returned; a failure to reach the
/// server throws KorvaneError "네트워크 오류: " with libcurl's text. The reply's body is read up to kMaxReplyBytes and
/// the connection closed there.
HttpReply http_post(const std::string& url, const char* protocols, const std::string& content_type, const std::string& body,
                    const HttpHeaders& headers, std::int64_t timeout_seconds);

/// The parts of a URL after its host, which may carry a token: the whole, the path, the query, each path segment
/// and query value long enough to be one, each also percent-decoded and -encoded (a server may echo any form).
/// Longest first, so a part is hidden whole.
std::vector<std::string> url_secrets(const std::string& url);

/// `text` with every one of `secrets` replaced by "***".
std::string without_secrets(std::string text, const std::vector<std::string>& secrets);

/// The reason phrase of a status line such as "HTTP/1.1 401 Unauthorized".
std::string reason_phrase(const std::string& status_line);

} // namespace korvane

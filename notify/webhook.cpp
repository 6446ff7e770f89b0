#include "notify/webhook.h"

#include "engine/base/digest.h"
#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "notify/kakao_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace korvane {
namespace {

constexpr std::size_t kDiscordContentLimit = 2000;

std::string dumped(const Json& document) { return document.dump(-1, ' ', false, Json::error_handler_t::replace); }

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

// The parts of the URL after its host, which may carry a token: the whole, the path, the query, and each
// path segment and query value long enough to be one. Longest first, so a part is hidden whole.
std::vector<std::string> hidden_parts(const std::string& url) {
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

std::string without(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets)
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "***");
    return text;
}

} // namespace

WebhookRequest build_webhook_request(WebhookFormat format, const AlertMessage& message) {
    const DesktopAlert alert = build_desktop_alert(message.results, message.overall, message.hostname, message.kind);
    const std::string both = alert.title + "\n" + alert.text;
    switch (format) {
    case WebhookFormat::Ntfy: {
        const bool critical = alert.severity == Severity::Critical, warning = alert.severity == Severity::Warning;
        const std::string priority = critical ? "5" : warning ? "4" : "3";
        const std::string tags = critical ? "rotating_light" : warning ? "warning" : "white_check_mark";
        // Header values travel as ASCII: the title as one RFC 2047 word.
        return {"text/plain; charset=utf-8",
                {{"Title", "=?UTF-8?B?" + base64_encode(alert.title) + "?="}, {"Priority", priority}, {"Tags", tags}},
                alert.text};
    }
    case WebhookFormat::Discord: {
        std::string content = both;
        if (count_code_points(content) > kDiscordContentLimit)
            content = take_code_points(content, kDiscordContentLimit - 1) + "…";
        return {"application/json", {}, dumped({{"content", content}})};
    }
    case WebhookFormat::Slack: return {"application/json", {}, dumped({{"text", both}})};
    case WebhookFormat::JsonObject: break;
    }
    Json drives = Json::array();
    for (const DeviceResult& result : message.results)
        drives.push_back(device_result_to_json(result));
    return {"application/json",
            {},
            dumped({{"host", message.hostname},
                    {"severity", severity_word(alert.severity)},
                    {"subject", alert.title},
                    {"text", alert.text},
                    {"drives", std::move(drives)}})};
}

void send_webhook(const WebhookSettings& webhook, const AlertMessage& message) {
    if (!webhook.refusal.empty())
        throw KorvaneError(webhook.refusal);
    const WebhookRequest request = build_webhook_request(webhook.format, message);
    const std::vector<std::string> secret = hidden_parts(webhook.url);
    HttpReply reply;
    try {
        reply =
            http_post(webhook.url, "https,http", request.content_type, request.body, request.headers, webhook.timeout_seconds);
    } catch (const KorvaneError& error) {
        throw KorvaneError(without(fmt::format("{} ({})", error.what(), webhook.host()), secret));
    }
    if (reply.status >= 200 && reply.status <= 299)
        return;
    std::string detail = trim(reply.text).empty() ? reason_phrase(reply.status_line) : trim(reply.text);
    if (count_code_points(detail) > 300)
        detail = take_code_points(detail, 300) + "…";
    throw KorvaneError(without(fmt::format("HTTP {} ({}): {}", reply.status, webhook.host(), detail), secret));
}

std::unique_ptr<AlertChannel> make_webhook_channel(const WebhookSettings& webhook) {
    class WebhookChannel final : public AlertChannel {
    public:
        explicit WebhookChannel(const WebhookSettings& webhook) : webhook_(webhook) {}
        std::string_view name() const override { return "webhook"; }
        std::string_view title() const override { return "웹 훅"; }
        bool configured() const override { return webhook_.configured(); }
        std::chrono::seconds time_limit() const override { return std::chrono::seconds(webhook_.timeout_seconds); }
        void send(const AlertMessage& message) override { send_webhook(webhook_, message); }
        AlertMessage test_message(const std::string& hostname) const override {
            const OverallSummary none;
            return {MessageKind::Test, build_email_subject(none, hostname, MessageKind::Test), {}, {}, none, hostname};
        }
        std::optional<ChannelTestWords> test_words() const override {
            return ChannelTestWords{"웹 훅 테스트 전송 완료",
                                    "웹 훅 테스트 전송 완료: " + webhook_.host(),
                                    "웹 훅 테스트에 필요한 설정이 부족합니다.\n웹 훅 알림 사용과 URL을 확인해 주세요.",
                                    "입력값 오류: 웹 훅 테스트 설정이 부족합니다.",
                                    "웹 훅 테스트",
                                    "테스트 알림을 웹 훅으로 보냈습니다.\n받는 쪽에서 확인해 주세요."};
        }

    private:
        const WebhookSettings& webhook_;
    };
    return std::make_unique<WebhookChannel>(webhook);
}

} // namespace korvane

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
    const std::vector<std::string> secret = url_secrets(webhook.url);
    HttpReply reply;
    try {
        reply =
            http_post(webhook.url, "https,http", request.content_type, request.body, request.headers, webhook.timeout_seconds);
    } catch (const KorvaneError& error) {
        throw KorvaneError(without_secrets(fmt::format("{} ({})", error.what(), webhook.host()), secret));
    }
    if (reply.status >= 200 && reply.status <= 299)
        return;
    std::string detail = trim(reply.text).empty() ? reason_phrase(reply.status_line) : trim(reply.text);
    if (count_code_points(detail) > 300)
        detail = take_code_points(detail, 300) + "…";
    throw KorvaneError(without_secrets(fmt::format("HTTP {} ({}): {}", reply.status, webhook.host(), detail), secret));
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

#pragma once

#include "engine/config/settings.h"
#include "notify/channel.h"
#include "notify/http_post.h"

#include <string>

namespace korvane {

/// What a web hook posts.
struct WebhookRequest {
    std::string content_type;
    HttpHeaders headers;
    std::string body;
};

/// The request of `format` for one message:
/// json    {"host", "severity", "subject", "text", "drives": [each drive as in a JSON report]};
/// ntfy    the text as text/plain, with Title (the subject), Priority (5 critical, 4 warning, 3 all-clear) and Tags;
/// discord {"content": subject and text, within 2,000 characters};
/// slack   {"text": subject and text}.
WebhookRequest build_webhook_request(WebhookFormat format, const AlertMessage& message);

/// Posts the message; any reply but 2xx is a failure. Failure texts name the URL by its host alone.
void send_webhook(const WebhookSettings& webhook, const AlertMessage& message);

std::unique_ptr<AlertChannel> make_webhook_channel(const WebhookSettings& webhook);

} // namespace korvane

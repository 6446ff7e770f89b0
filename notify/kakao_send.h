#pragma once

#include "engine/json.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// Which channels sent ("email", "kakao") and the failure texts of the channels that failed.
struct NotificationOutcome {
    std::vector<std::string> sent;
    std::vector<std::string> errors;
};

/// Sends one text to the user's own KakaoTalk chat; refreshes and retries once when the token is rejected.
/// Updates the document's `kakao` section in memory (tokens, last_sent_at).
Json send_kakao_message(Json& config, const std::string& text, std::optional<std::int64_t> timeout_seconds = {});

/// Mail first, then Kakao, over every configured channel. Fails when no channel sent.
NotificationOutcome send_enabled_notifications(Json& config, const std::string& email_subject,
                                               const std::string& email_body, const std::string& kakao_text);

} // namespace korvane

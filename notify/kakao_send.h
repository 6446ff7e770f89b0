#pragma once

#include "engine/json.h"
#include "engine/settings.h"
#include "notify/channels.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// Sends one text to the user's own KakaoTalk chat; refreshes and retries once when the token is rejected.
/// Keeps what changed in `kakao` (tokens, last_sent_at), for the window to write back.
Json send_kakao_message(KakaoSettings& kakao, const std::string& text, std::optional<std::int64_t> timeout_seconds = {});

} // namespace korvane

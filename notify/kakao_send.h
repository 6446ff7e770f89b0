#pragma once

#include "engine/base/json.h"
#include "engine/config/settings.h"
#include "notify/channel.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// Sends one text to the user's own KakaoTalk chat; refreshes and retries once when the token is rejected.
/// Keeps what changed in `kakao` (tokens, last_sent_at), for the window to write back.
Json send_kakao_message(KakaoSettings& kakao, const std::string& text, std::optional<std::int64_t> timeout_seconds = {});

/// Keeps what a send renews (tokens, last_sent_at) in `kakao`, for the run to write back.
std::unique_ptr<AlertChannel> make_kakao_channel(KakaoSettings& kakao);

} // namespace korvane

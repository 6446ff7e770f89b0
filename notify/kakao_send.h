#pragma once

#include "engine/json.h"
#include "engine/settings.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// Which channels sent ("email", "kakao") and the failure texts of the channels that failed.
struct NotificationOutcome {
    std::vector<std::string> sent;
    std::vector<std::string> errors;
};

/// A notification on the user's desktop: the mail subject over one line per problem drive.
struct DesktopAlert {
    std::string title;
    std::string text;
    std::string severity; ///< "critical", "warning", or "ok" for the all-clear
};

/// Shows an alert on the desktop and says whether it was shown. Only the window has a desktop; it may
/// take a while to answer (the main thread shows it), so the dispatch calls it last.
using DesktopChannel = std::function<bool(const DesktopAlert&)>;

/// How long a dispatch waits for the desktop to say whether it showed the notification.
inline constexpr std::chrono::seconds kDesktopAnswerWait{5};

/// The longest one dispatch may take: every channel's time-out, between 1 s and 10 minutes. A run waits
/// this long for another run's dispatch to let go of the alert state.
std::chrono::seconds alert_dispatch_bound(std::int64_t smtp_timeout_seconds, std::int64_t kakao_timeout_seconds);

/// Sends one text to the user's own KakaoTalk chat; refreshes and retries once when the token is rejected.
/// Keeps what changed in `kakao` (tokens, last_sent_at), for the window to write back.
Json send_kakao_message(KakaoSettings& kakao, const std::string& text, std::optional<std::int64_t> timeout_seconds = {});

/// Mail first, then Kakao, over every configured channel, then the desktop when a channel for it is
/// given ("desktop" among the sent channels once shown). Fails when no channel sent.
NotificationOutcome send_enabled_notifications(const SmtpSettings& smtp, KakaoSettings& kakao, const std::string& email_subject,
                                               const std::string& email_body, const std::string& kakao_text,
                                               const DesktopChannel& desktop = {}, const DesktopAlert& desktop_alert = {});

} // namespace korvane

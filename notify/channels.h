#pragma once

#include "engine/device_result.h"
#include "engine/settings.h"
#include "notify/report.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// What one dispatch tells every channel: an alert, the all-clear or a test, with the drives it is about.
/// Each channel makes its own text of it; mail sends `subject` over `body`.
struct AlertMessage {
    MessageKind kind = MessageKind::Alert;
    std::string subject;
    std::string body;
    std::vector<DeviceResult> results;
    OverallSummary overall;
    std::string hostname;
};

/// Which channels sent ("email", "kakao", "webhook", "desktop") and the failure texts of those that failed.
struct NotificationOutcome {
    std::vector<std::string> sent;
    std::vector<std::string> errors;
};

/// One way of reaching the user.
class AlertChannel {
public:
    virtual ~AlertChannel() = default;
    /// How reports and logs name it: "email", "kakao", "webhook", "desktop".
    virtual std::string_view name() const = 0;
    /// How failure texts name it: "이메일", "카카오", …
    virtual std::string_view title() const = 0;
    /// Whether the settings let it send at all.
    virtual bool configured() const = 0;
    /// The longest one send may take.
    virtual std::chrono::seconds time_limit() const = 0;
    /// Sends; throws with the reason when it did not.
    virtual void send(const AlertMessage& message) = 0;
};

using AlertChannels = std::vector<std::unique_ptr<AlertChannel>>;

/// A notification on the user's desktop: the mail subject over one line per problem drive.
struct DesktopAlert {
    std::string title;
    std::string text;
    Severity severity = Severity::Ok; ///< ok for the all-clear
};

/// Shows an alert on the desktop and says whether it was shown. Only the window has a desktop; it may
/// take a while to answer (the main thread shows it), so the dispatch calls it last.
using DesktopChannel = std::function<bool(const DesktopAlert&)>;

/// How long a dispatch waits for the desktop to say whether it showed the notification.
inline constexpr std::chrono::seconds kDesktopAnswerWait{5};

std::unique_ptr<AlertChannel> make_mail_channel(const SmtpSettings& smtp);
/// Keeps what a send renews (tokens, last_sent_at) in `kakao`, for the run to write back.
std::unique_ptr<AlertChannel> make_kakao_channel(KakaoSettings& kakao);
std::unique_ptr<AlertChannel> make_webhook_channel(const WebhookSettings& webhook);

/// Every channel of the settings in the order they are tried: mail, Kakao, web hook; then the desktop when
/// `desktop` is given (it may keep the dispatch waiting, so it goes last).
AlertChannels make_alert_channels(Settings& settings, const DesktopChannel& desktop = {});

bool any_channel_configured(const AlertChannels& channels);

/// The longest one dispatch may take: the time-outs of the channels of the settings (`channel_seconds`), and
/// the desktop's answer, which a window's dispatch waits for; between 1 s and 10 minutes. A run waits this
/// long for another run's dispatch to let go of the alert state.
std::chrono::seconds alert_dispatch_bound(const std::vector<std::int64_t>& channel_seconds);
std::chrono::seconds alert_dispatch_bound(const AlertChannels& channels);

/// Sends over every configured channel in turn. Fails with every failure joined by " / " when none sent,
/// and says so when none is configured.
NotificationOutcome send_over_channels(const AlertChannels& channels, const AlertMessage& message);

} // namespace korvane

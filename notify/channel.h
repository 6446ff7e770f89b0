#pragma once

#include "engine/drive/device_result.h"
#include "notify/report.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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

/// The window's words for a channel's test: what the job says when the message went out, what the form lacks when the channel is
/// not set up (a box, and a line when no box is shown), and the box that says the message went out.
struct ChannelTestWords {
    std::string sent_status;
    std::string sent_progress;
    std::string missing_box;
    std::string missing_log;
    std::string sent_title;
    std::string sent_box;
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
    /// Whether having sent over it alone means the user was told. A record kept beside the messages (the event
    /// log) does not: the alert still fails, and is sent again, when every message failed.
    virtual bool tells_the_user() const { return true; }
    /// The longest one send may take.
    virtual std::chrono::seconds time_limit() const = 0;
    /// Sends; throws with the reason when it did not.
    virtual void send(const AlertMessage& message) = 0;
    /// What this channel sends when the user asks to see that it works.
    virtual AlertMessage test_message(const std::string& hostname) const = 0;
    /// How the window speaks of that test; none for a channel the user cannot test.
    virtual std::optional<ChannelTestWords> test_words() const { return std::nullopt; }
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

} // namespace korvane

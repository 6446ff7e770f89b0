#include "notify/channels.h"

#include "engine/base/error.h"
#include "engine/base/text.h"
#include "notify/event_log.h"
#include "notify/heartbeat.h"
#include "notify/kakao_send.h"
#include "notify/kakao_text.h"
#include "notify/smtp.h"
#include "notify/webhook.h"

#include <algorithm>

namespace korvane {
namespace {

class DesktopNotificationChannel final : public AlertChannel {
public:
    explicit DesktopNotificationChannel(DesktopChannel show) : show_(std::move(show)) {}
    std::string_view name() const override { return "desktop"; }
    std::string_view title() const override { return "데스크톱 알림"; }
    bool configured() const override { return true; }
    std::chrono::seconds time_limit() const override { return kDesktopAnswerWait; }
    AlertMessage test_message(const std::string& hostname) const override {
        return {MessageKind::Test, {}, {}, {}, {}, hostname};
    }
    void send(const AlertMessage& message) override {
        if (!show_(build_desktop_alert(message.results, message.overall, message.hostname, message.kind)))
            throw KorvaneError("알림을 표시하지 못했습니다.");
    }

private:
    DesktopChannel show_;
};

} // namespace

AlertChannels make_alert_channels(Settings& settings, const DesktopChannel& desktop) {
    AlertChannels channels;
    channels.push_back(make_mail_channel(settings.smtp));
    channels.push_back(make_kakao_channel(settings.kakao));
    channels.push_back(make_webhook_channel(settings.webhook));
    if (EventLogWriter write = system_event_log())
        channels.push_back(make_event_log_channel(std::move(write)));
    if (desktop)
        channels.push_back(std::make_unique<DesktopNotificationChannel>(desktop));
    return channels;
}

AlertChannels make_testable_channels(Settings& settings) {
    AlertChannels channels = make_alert_channels(settings);
    channels.push_back(make_heartbeat_test_channel(settings.heartbeat));
    return channels;
}

bool any_channel_configured(const AlertChannels& channels) {
    return std::any_of(channels.begin(), channels.end(),
                       [](const auto& channel) { return channel->configured() && channel->tells_the_user(); });
}

AlertChannel* find_channel(const AlertChannels& channels, std::string_view name) {
    const auto found = std::find_if(channels.begin(), channels.end(), [&](const auto& each) { return each->name() == name; });
    return found == channels.end() ? nullptr : found->get();
}

std::chrono::seconds alert_dispatch_bound(const std::vector<std::int64_t>& channel_seconds) {
    std::int64_t total = kDesktopAnswerWait.count();
    for (const std::int64_t seconds : channel_seconds)
        total += seconds;
    return std::chrono::seconds(std::clamp<std::int64_t>(total, 1, 600));
}

std::chrono::seconds alert_dispatch_bound(const AlertChannels& channels) {
    std::vector<std::int64_t> seconds;
    for (const auto& channel : channels)
        if (channel->name() != "desktop")
            seconds.push_back(channel->time_limit().count());
    return alert_dispatch_bound(seconds);
}

NotificationOutcome send_over_channels(const AlertChannels& channels, const AlertMessage& message) {
    NotificationOutcome outcome;
    bool told = false;
    for (const auto& channel : channels) {
        if (!channel->configured())
            continue;
        try {
            channel->send(message);
            outcome.sent.emplace_back(channel->name());
            told = told || channel->tells_the_user();
        } catch (const std::exception& error) {
            outcome.errors.push_back(std::string(channel->title()) + " 실패: " + error.what());
        }
    }
    if (!told) {
        if (any_channel_configured(channels))
            throw KorvaneError(join(outcome.errors, " / "));
        throw KorvaneError("활성화된 알림 채널이 없습니다. SMTP 또는 카카오 설정을 확인해 주세요.");
    }
    return outcome;
}

} // namespace korvane

#pragma once

#include "engine/config/settings.h"
#include "notify/channel.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// Every channel of the settings in the order they are tried: mail, Kakao, web hook; the event log on Windows;
/// then the desktop when `desktop` is given (it may keep the dispatch waiting, so it goes last).
AlertChannels make_alert_channels(Settings& settings, const DesktopChannel& desktop = {});

/// The channels the settings page can test: those of the alerts, and the heartbeat.
AlertChannels make_testable_channels(Settings& settings);

bool any_channel_configured(const AlertChannels& channels);

/// The channel of that name ("email", "kakao", "webhook", "desktop"); none when there is no such channel.
AlertChannel* find_channel(const AlertChannels& channels, std::string_view name);

/// The longest one dispatch may take: the time-outs of the channels of the settings (`channel_seconds`), and
/// the desktop's answer, which a window's dispatch waits for; between 1 s and 10 minutes. A run waits this
/// long for another run's dispatch to let go of the alert state.
std::chrono::seconds alert_dispatch_bound(const std::vector<std::int64_t>& channel_seconds);
std::chrono::seconds alert_dispatch_bound(const AlertChannels& channels);

/// Sends over every configured channel in turn. Fails with every failure joined by " / " when none sent,
/// and says so when none is configured.
NotificationOutcome send_over_channels(const AlertChannels& channels, const AlertMessage& message);

} // namespace korvane

#pragma once

#include "engine/config/settings.h"
#include "engine/drive/device_result.h"
#include "notify/channel.h"

#include <memory>

#include <string>
#include <vector>

namespace korvane {

/// The line a heartbeat carries after a run that checked the drives: "OK 3/3" (healthy of all), or
/// "WARNING 1/3 /dev/sda: 온도가 경고치 초과입니다." (problems of all, then each problem drive's first finding).
std::string heartbeat_summary(const std::vector<DeviceResult>& results, const OverallSummary& overall);

/// Sends `text` to the heartbeat's URL (`failed`: its fail URL); throws with the reason, naming the host alone.
void send_heartbeat(const HeartbeatSettings& heartbeat, bool failed, const std::string& text);

/// Says to the heartbeat's URL that a run checked the drives (`failed` false, `text` its summary), or to its fail URL
/// that a run failed (`text` the reason). Logged by the URL's host alone; a ping that fails is logged and never fails
/// the run. Returns what was logged; nothing when no heartbeat is set up.
std::string ping_heartbeat(const HeartbeatSettings& heartbeat, bool failed, const std::string& text);

/// The heartbeat as a channel for its test button alone: no alert goes to it.
std::unique_ptr<AlertChannel> make_heartbeat_test_channel(const HeartbeatSettings& heartbeat);

} // namespace korvane

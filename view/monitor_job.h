#pragma once

#include "engine/device_result.h"
#include "engine/json.h"
#include "engine/settings.h"
#include "notify/kakao_send.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// What one background job hands back to the window.
struct JobResult {
    std::string mode{};
    std::string hostname{};
    std::vector<DeviceResult> results{};
    OverallSummary overall{};
    bool mail_sent = false;
    std::optional<bool> kakao_sent{}; ///< absent in some outcomes, which counts as false
    std::string status_message{};
    std::string log_path{};
    /// `thresholds.min_life_left_percent` (0 when unset): the floor the window's forecasts count down to.
    std::int64_t life_floor_percent = 0;
    /// The channels that sent an alert or an all-clear in this job, and the failures of the others.
    NotificationOutcome outcome{};
};

using ProgressCallback = std::function<void(const std::string&)>;

/// One job of the window: "check", "smtp_test", "kakao_test", "webhook_test" or "monitor" (any other text counts as
/// "monitor"). Runs on the worker thread on the job's own copy of the settings; reports progress texts
/// through `progress_callback` (may be empty) and fails with the error of the first step that failed.
/// `desktop` is the window's notification channel for "monitor"; a monitoring run with no channel at all
/// reads and judges the drives and alerts no one. Renewed Kakao tokens and the time of sending are written
/// into the file at `config_path` as it is on disk when the job ends, however it ends.
JobResult run_monitor_logic(Settings settings, const std::filesystem::path& config_path, const std::string& mode,
                            const ProgressCallback& progress_callback = {}, const DesktopChannel& desktop = {});

} // namespace korvane

#pragma once

#include "engine/base/json.h"
#include "engine/config/settings.h"
#include "engine/drive/device_result.h"
#include "engine/smartctl/smartctl.h"
#include "notify/channel.h"
#include "notify/kakao_send.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

/// What a job of the window does: read and judge, read judge and alert, send one channel's test, or start,
/// stop or follow one drive's self-test.
enum class JobKind { Check, Monitor, ChannelTest, SelfTestStart, SelfTestAbort, SelfTestStatus };

/// Whether the job is about one drive's self-test: its result holds that drive alone.
inline bool is_self_test_job(JobKind kind) {
    return kind == JobKind::SelfTestStart || kind == JobKind::SelfTestAbort || kind == JobKind::SelfTestStatus;
}

/// What a job is about: the drive of a self-test job (its scan entry: name and type), the channel of a
/// channel's test ("email", "kakao", "webhook").
struct JobTarget {
    ScanDevice drive{};
    std::string channel{};
};

/// The job's name in the log ("check", "monitor", "self_test_start", "self_test_abort", "self_test_status"; a
/// channel's test is named by its channel: "smtp_test", "kakao_test", "webhook_test").
std::string job_name(JobKind kind, const JobTarget& target = {});

/// What one background job hands back to the window.
struct JobResult {
    JobKind kind = JobKind::Monitor;
    std::optional<ChannelTestWords> channel_test{}; ///< how the window speaks of a channel's test that went out
    std::string hostname{};
    std::vector<DeviceResult> results{};
    OverallSummary overall{};
    bool mail_sent = false;
    std::optional<bool> kakao_sent{}; ///< absent in some outcomes, which counts as false
    std::string status_message{};
    /// Drives not solid-state that "SSD / NVMe만 점검" left out of this check.
    int hard_disks_left_out = 0;
    std::string log_path{};
    /// `thresholds.min_life_left_percent` (0 when unset): the floor the window's forecasts count down to.
    std::int64_t life_floor_percent = 0;
    /// The channels that sent an alert or an all-clear in this job, and the failures of the others.
    NotificationOutcome outcome{};
};

using ProgressCallback = std::function<void(const std::string&)>;

/// One job of the window. Runs on the worker thread on the job's own copy of the settings; reports progress texts
/// through `progress_callback` (may be empty) and fails with the error of the first step that failed.
/// `desktop` is the window's notification channel for monitoring; a monitoring run with no channel at all
/// reads and judges the drives and alerts no one. Renewed Kakao tokens and the time of sending are written
/// into the file at `config_path` as it is on disk when the job ends, however it ends. A self-test job sends
/// its command to the target's drive and reads that drive again; a channel's test sends that channel's own
/// test message and reads no drive.
JobResult run_monitor_logic(Settings settings, const std::filesystem::path& config_path, JobKind kind,
                            const ProgressCallback& progress_callback = {}, const DesktopChannel& desktop = {},
                            const JobTarget& target = {});

} // namespace korvane

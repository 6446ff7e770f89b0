#pragma once

#include "engine/config/settings.h"
#include "engine/drive/device_result.h"
#include "engine/smartctl/smartctl.h"
#include "notify/alert_pass.h"
#include "notify/channel.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

/// The files a check keeps, all from one configuration: the state files beside the alert state, the accepted
/// counts beside the configuration.
struct StatePaths {
    std::filesystem::path config;
    std::filesystem::path base_dir; ///< the configuration's folder: relative paths in it start there
    std::filesystem::path alert_state;
    std::filesystem::path accepted_counts;
    std::filesystem::path seen_drives;
    std::filesystem::path bridges;
    std::filesystem::path scan_types; ///< the types the last scan that opened the devices found
    std::filesystem::path self_tests;
    std::filesystem::path status_report; ///< the last status report and the checks made since
    std::filesystem::path mutes;         ///< the findings of drives muted until they get worse
    std::filesystem::path life_record;   ///< every reading of every drive (SQLite)

    static StatePaths of(const Settings& settings, const std::filesystem::path& config_path);
    /// Every file above, the configuration first.
    std::vector<std::filesystem::path> files() const;
};

/// A text for the person waiting on a check: the window shows it as it comes; the command line has its own.
using Progress = std::function<void(const std::string&)>;

/// What one pass over the drives found.
struct DriveCheck {
    std::vector<ScanDevice> devices; ///< what the scan or the configuration listed
    std::vector<DeviceResult> results;
    /// Drives this process had no rights to open: named, and counted nowhere else.
    std::vector<std::string> refused;
    /// Drives left out because they are not solid-state ("SSD / NVMe만 점검").
    int skipped = 0;
    OverallSummary summary;

    /// Every drive listed was refused for lack of rights: nothing was read at all.
    bool only_refused() const { return !refused.empty() && std::all_of(results.begin(), results.end(), is_refused); }
};

/// Scans, reads every drive with the remembered bridge types, judges it against the accepted counts, accounts
/// for the drives seen before and logs the verdicts. Each step is logged and said through `progress`. A dry
/// run changes no file. Throws when there is no smartctl or the scan fails.
DriveCheck check_drives(const Settings& settings, const StatePaths& paths, bool dry_run, const Progress& progress = {});

/// Reads one drive again (a self-test's progress, or how it ended) and judges it as a check would.
DriveCheck check_one_drive(const Settings& settings, const StatePaths& paths, const ScanDevice& drive);

/// Starts the short self-tests that are due (`self_test.short_every_days`); each line said is logged, said
/// through `progress` and returned. Nothing when the setting is off.
std::vector<std::string> start_self_tests(const DriveCheck& check, const Settings& settings, const StatePaths& paths,
                                          const Progress& progress = {});

/// Forgets a drive the checks remember (seen before, and the bridge type learned for it): every drive of this
/// serial or device name, or the one drive of this "serial (model)". A dry run changes nothing. False when
/// none is remembered so.
bool forget_drive(const StatePaths& paths, const std::string& which, bool dry_run);
/// Forgets this one drive, as its card shows it: not every drive of its serial.
bool forget_drive(const StatePaths& paths, const DeviceIdentity& drive);

/// A channel's test that went out: the message, and how the window speaks of it.
struct ChannelTest {
    AlertMessage message;
    ChannelTestWords words;
};

/// Sends the channel's own test message (`channel`: "email", "kakao" or "webhook"); throws when it did not go.
ChannelTest send_channel_test(std::string_view channel, Settings& settings, const StatePaths& paths, const std::string& host);

} // namespace korvane

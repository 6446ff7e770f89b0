#pragma once

#include "engine/base/json.h"
#include "engine/base/local_time.h"
#include "engine/drive/device_result.h"
#include "engine/smartctl/smartctl.h"
#include "engine/state/memory_file.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct Settings;

/// What the drive's own self-tests say, from its regular report.
struct SelfTestReading {
    /// The test running now, or the newest entry of its self-test log (`failure_stands` set).
    SelfTest newest;
    /// The failed test that still stands: the newest failed entry of the log that no later test of the same
    /// or a larger scope (short < extended) has passed since. Nothing when every failure has been tested over.
    std::optional<SelfTest> standing_failure;
};
SelfTestReading read_self_tests(const Json& document);

/// The critical finding of a standing failure: "자가 진단 실패: {type} – {result} ({hours}시간)".
std::string self_test_failure_message(const SelfTest& failed);

/// "자가 진단: 통과 · Short offline (14,417시간)", "자가 진단: 진행 중 40%", ... for the reports and the window.
std::string describe_self_test(const SelfTest& test);

enum class SelfTestCommand { StartShort, Abort };

/// Runs `smartctl --test=short` or `--abort` on `drive` (a scan entry: its name, and its type when it has
/// one). Fails with smartctl's own messages when the drive refused the command.
void run_self_test_command(const std::string& smartctl_path, const ScanDevice& drive, SelfTestCommand command,
                           std::chrono::milliseconds timeout);

/// The scan entry a command to the drive of `result` goes to: its name, and the type it was read with.
ScanDevice command_target_of(const DeviceResult& result);

/// When Korvane last started a short test on each drive, and how that went; kept in `korvane_self_tests.json`
/// beside the alert state so one drive is never tested twice in a day, and a bridge that refuses or aborts
/// tests is asked again only after the whole period.
class SelfTestMemory {
public:
    /// Reads the file; a missing or damaged one remembers nothing (a damaged one is warned about).
    /// `read_only` (a dry run) writes nothing.
    explicit SelfTestMemory(std::filesystem::path path, bool read_only = false);

    struct Entry {
        std::string started_on; ///< YYYY-MM-DD
        std::string outcome;    ///< "started", "refused" or "aborted"
        std::string name;       ///< the device name it had then, for a person reading the file
    };
    const Entry* find(const std::string& key) const;
    void remember(const std::string& key, Entry entry);
    /// Writes what it remembers; false when it cannot (then no test may start: it would start again next run).
    bool save();

private:
    MemoryFile file_;
    std::map<std::string, Entry> drives_;
};

/// `korvane_self_tests.json` in the folder of the alert state file.
std::filesystem::path get_self_test_memory_path(const std::filesystem::path& state_file);

/// The key a drive is remembered by: its serial and model where it reports a serial (device names change
/// between starts), else its name.
std::string self_test_key(const DeviceResult& result);

/// How long the command that starts or stops a self-test may take (smartctl returns at once when the drive
/// takes it), and how many drives are sent it at a time.
inline constexpr std::chrono::seconds kSelfTestCommandTimeout{15};
inline constexpr std::size_t kParallelSelfTests = 4;

/// Starts a short self-test on every drive that can run one and whose newest test, in its log or in
/// `memory`, is `settings.self_test_short_every_days` calendar days old or more: never on a drive testing
/// now, never twice on one drive in a day. Says what it started, what refused and what a drive aborted,
/// each line logged as well; nothing when the setting is off.
std::vector<std::string> start_due_self_tests(const std::vector<DeviceResult>& results, const Settings& settings,
                                              SelfTestMemory& memory, LocalTime now = local_now());

} // namespace korvane

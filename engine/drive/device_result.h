#pragma once

#include "engine/base/json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

/// How grave a finding or a drive is, in rising order.
enum class Severity : std::uint8_t { Ok, Warning, Critical };

/// "ok", "warning" or "critical": the word files, JSON output, metrics and logs carry.
std::string_view severity_word(Severity severity);
/// The severity a stored word names; nullopt for any other word.
std::optional<Severity> severity_from_word(std::string_view word);
inline std::ostream& operator<<(std::ostream& out, Severity severity) { return out << severity_word(severity); }

/// What a finding is about. The window, the metrics and the per-drive settings decide by it, never by the
/// words of its message.
enum class FindingKind : std::uint8_t {
    Other,            ///< a note of the window's own
    SmartStatus,      ///< the drive's own SMART verdict is not passed
    Temperature,      ///< over a configured limit, or over the drive's own
    CriticalWarning,  ///< the NVMe health log's critical warning
    Spare,            ///< NVMe spare below its threshold
    Counter,          ///< an error counter (`Issue::counter` names it); severity ok: accepted and not grown
    Life,             ///< the life left at or below its floor
    LifeForecast,     ///< the life left runs out sooner than the months asked for
    SelfTest,         ///< a failed self-test no later test passed over
    Vanished,         ///< a drive an earlier check read is gone
    FailedRead,       ///< smartctl gave no usable report of a drive it read before or could open
    CounterGrowth,    ///< a failure counter rose within the last week, even under its limit
    WearRate,         ///< wear of the last 30 days far faster than before
    TemperatureTrend, ///< the daily highest temperatures of two weeks well above those of the months before
    FirmwareAdvisory, ///< the model's firmware has a known fault, or smartctl's drive database warns of it
};

/// Whether a finding's figures move with every reading while the situation stays one (a trend's counts and means):
/// its alert is told apart by its words and severity, not by its numbers.
inline bool figures_move_with_readings(FindingKind kind) {
    return kind == FindingKind::CounterGrowth || kind == FindingKind::WearRate || kind == FindingKind::TemperatureTrend ||
           kind == FindingKind::FirmwareAdvisory;
}

/// The kind's word where findings leave the program (`--format json`, the web hook, the last-check file): "temperature",
/// "counter", "life", …
std::string_view finding_kind_word(FindingKind kind);
/// The kind of a word finding_kind_word gives; none for any other.
std::optional<FindingKind> finding_kind_from_word(std::string_view word);

/// One finding on a drive and its Korean message.
struct Issue {
    Severity severity = Severity::Ok;
    std::string message;
    FindingKind kind = FindingKind::Other;
    std::string counter{}; ///< the counter of a Counter finding, as metrics and accepted counts name it
    bool operator==(const Issue&) const = default;
};

/// Why smartctl gave no usable report of a drive.
enum class ReadFailureKind : std::uint8_t {
    Refused,     ///< this process has no rights to open it
    CannotOpen,  ///< smartctl could not open it, or refused the command (exit status bits 1 and 0)
    TimedOut,    ///< smartctl did not end in time and was killed
    TooLong,     ///< smartctl printed more than any report is
    NoOutput,    ///< smartctl printed nothing
    Unparsable,  ///< what it printed is no JSON report
    NoSmartData, ///< a drive read before through a bridge type gives no SMART data now
    NotRun,      ///< smartctl could not be started, or the report could not be judged
};

/// A read that gave nothing usable: why, and smartctl's exit status (0 when it has none).
struct ReadFailure {
    ReadFailureKind kind = ReadFailureKind::NotRun;
    int exit_status = 0;
    bool operator==(const ReadFailure&) const = default;
};

/// Who a drive is. The engine writes "-" for an unknown member; an empty text means the member is absent.
struct DeviceIdentity {
    std::string name;
    std::string info_name;
    std::string type;
    std::string protocol;
    std::string model;
    std::string serial;
    std::string firmware;
    bool operator==(const DeviceIdentity&) const = default;
};

/// How a drive's self-test ended, or that one runs now.
enum class SelfTestOutcome : std::uint8_t { None, Passed, Failed, Aborted, Running, Other };

/// "passed", "failed", "aborted", "running", "other"; "none" when the log holds no test.
std::string_view self_test_outcome_word(SelfTestOutcome outcome);

/// A drive's self-test as its report tells it: the one running now, or the newest entry of its log.
struct SelfTest {
    /// The drive can run a self-test that smartctl can start.
    bool supported = false;
    SelfTestOutcome outcome = SelfTestOutcome::None;
    std::string type;   ///< smartctl's words: "Short offline", "Extended"
    std::string result; ///< smartctl's words: "Completed: read failure"
    /// The drive's power-on hours when the test ran.
    std::optional<std::int64_t> hours;
    /// How much of a running test is done.
    std::optional<std::int64_t> percent;
    /// 1 for a short test, 2 for an extended one: a passed test covers failures of its scope and below.
    int scope = 1;
    /// A failed test in the log that no later test has passed over: the drive is critical for it.
    bool failure_stands = false;
    bool passed() const { return outcome == SelfTestOutcome::Passed; }
    bool in_progress() const { return outcome == SelfTestOutcome::Running; }
    bool operator==(const SelfTest&) const = default;
};

/// Error counters in the order the mail report lists them.
using Metrics = std::vector<std::pair<std::string, std::optional<std::int64_t>>>;

/// How a drive answered the power check that leaves a sleeping disk unread.
enum class PowerState : std::uint8_t {
    Active,        ///< awake, and read
    Standby,       ///< STANDBY (or IDLE): a disk spun down, left asleep
    SleepOrSilent, ///< SLEEP, which smartctl also says when the check gets no answer: asleep or dead, not known
};

/// The state's word in JSON and metrics: "active", "standby", "sleep_or_silent".
std::string_view power_state_word(PowerState state);

/// The verdict on one drive.
struct DeviceResult {
    DeviceIdentity identity;
    /// The name the user gave the drive (its `drives` settings); empty when none.
    std::string label{};
    Severity severity = Severity::Ok;
    std::vector<Issue> issues;
    std::optional<std::int64_t> temperature_c;
    /// smartctl's `smart_status.passed` unchanged (normally true or false); null when missing.
    Json smart_passed;
    std::optional<std::int64_t> power_on_hours;
    std::optional<std::int64_t> percentage_used;
    std::optional<std::int64_t> life_left_percent;
    std::optional<std::string> life_source;
    /// Bytes the host has written to the drive, and the counter they came from.
    std::optional<std::int64_t> host_writes_bytes;
    std::optional<std::string> host_writes_source;
    /// Bytes the host has read from the drive, from the read twin of the writes' counter.
    std::optional<std::int64_t> host_reads_bytes;
    /// Days until the remaining life reaches the configured minimum at the pace it has been used, and
    /// the pace it was measured by ("사용시간 기준", or the window's "최근 30일 기준").
    std::optional<std::int64_t> forecast_days;
    std::optional<std::string> forecast_basis;
    /// The drive's own temperature limits where it reports them: at the operating limit a warning, at the
    /// critical limit (NVMe's critical composite temperature, a SAS drive's trip point) critical.
    std::optional<std::int64_t> temperature_op_limit_c;
    std::optional<std::int64_t> temperature_critical_limit_c;
    Metrics metrics;
    /// Change since the previous check the window showed; added by the window's history merge.
    std::optional<double> temperature_delta_c;
    std::optional<double> life_delta_percent;
    /// Set for a drive no type has ever read (a USB bridge that passes no SMART data): why, and what to
    /// do. Such a drive has no verdict, no figures and is never alerted on.
    std::optional<std::string> unreadable_reason;
    /// The USB bridge type the drive was read through, where its scan's own type could not read it.
    std::optional<std::string> bridge_type;
    /// Absent when the report says nothing of self-tests.
    std::optional<SelfTest> self_test;
    /// Set for a drive smartctl gave no usable report of (then its one finding says so).
    std::optional<ReadFailure> read_failure;
    /// False for a drive an earlier check read that this one did not find: it has no readings, only the
    /// finding that it is gone.
    bool present = true;
    /// The disk was asleep and left so: the readings are those of `last_read_at` (YYYY-MM-DDTHH:MM:SS, empty
    /// when none was ever taken), not of now.
    bool asleep = false;
    std::string last_read_at{};
    PowerState power_state = PowerState::Active; ///< Standby or SleepOrSilent while `asleep`
    /// Read through a USB bridge (its type learned, or its report naming the bridge): a drive that comes and goes.
    bool behind_usb_bridge = false;
    /// Its findings are muted until they get worse (its `drives` settings): shown, and never alerted.
    bool muted = false;
    /// On Windows the letters of its volumes ("C:, D:"); empty elsewhere and for a drive without one.
    std::string volume_letters;
    /// Its mute ended when a new or worse finding came; it is alerted as any drive until the mute is set again.
    bool mute_ended = false;
    /// smartctl's whole report of the read judged here, for the SMART view and the text report; shared, since
    /// results are copied, and never written to a file.
    std::shared_ptr<const Json> smartctl_report{};
    bool readable() const { return !unreadable_reason; }
};

/// The model name without the family in front of it, as DeviceIdentity::model holds "family / model name"
/// ("Micron 5100 Pro / 52x0 / 5300 SSDs / Micron_5300_…" → "Micron_5300_…"): what names one drive on its
/// card, tile, tray icon and notification; the family belongs in the detail.
std::string model_name_of(std::string_view model);

/// What every text calls the drive: the user's own name for it, else its model's name (a drive whose read failed
/// by its device name, which says which one it is), its product name or its device name; empty when none is known.
std::string drive_display_name(const DeviceResult& result);

/// "serial (model)", the name the files of what checks learn give a drive: its device name changes between
/// starts, and serials alone repeat (redacted reports, cheap drives that all say "0000"). Nothing for a drive
/// that reports no serial.
std::optional<std::string> drive_memory_key(const DeviceIdentity& id);

/// Every member of a result as JSON (absent readings as null), for files and machine-readable output.
Json device_result_to_json(const DeviceResult& result);
/// The reverse; members missing or of the wrong kind are left empty.
DeviceResult device_result_from_json(const Json& item);

/// An error counter a user may accept: its metric's name, the words that name it, and those its finding
/// starts with.
struct ErrorCounter {
    const char* name;
    const char* label;
    const char* finding_title;
};
inline constexpr ErrorCounter kAcceptableCounters[] = {
    {"media_errors", "미디어 오류", "NVMe Media Errors가"},
    {"reallocated_sector_ct", "재할당 섹터", "Reallocated Sector Count가"},
    {"reported_uncorrect", "수정 불가 오류", "Reported Uncorrect 값이"},
    {"current_pending_sector", "보류 섹터", "Current Pending Sector 값이"},
    {"offline_uncorrectable", "오프라인 수정 불가 섹터", "Offline Uncorrectable 값이"},
};

/// The counter of that metric name; none for another name.
const ErrorCounter* find_counter(std::string_view name);
/// The words for an acceptable counter ("미디어 오류"), or the counter's own name.
std::string counter_label(std::string_view counter);

/// The words a failed read's finding starts with.
inline constexpr std::string_view kFailedReadPrefix = "smartctl 상세 읽기 실패: ";
/// Whether smartctl refused the drive for lack of rights (listed as unreadable, said apart in one line).
inline bool is_refused(const DeviceResult& result) {
    return result.read_failure && result.read_failure->kind == ReadFailureKind::Refused;
}
/// Whether `result` stands for a drive smartctl could not read (made by build_failed_result), rather than for a
/// drive it never could and that is listed as unreadable.
inline bool is_failed_read(const DeviceResult& result) { return result.read_failure && !result.unreadable_reason; }

struct OverallSummary {
    Severity severity = Severity::Ok;
    int problem_count = 0;
    int total_count = 0;
    int unreadable_count = 0;
};

} // namespace korvane

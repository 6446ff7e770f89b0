#include "pipeline/drive_check.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/judgement/assessment.h"
#include "engine/judgement/device_reading.h"
#include "engine/judgement/firmware_advisory.h"
#include "engine/judgement/self_test.h"
#include "engine/life/trends.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "engine/platform/utf8_path.h"
#include "engine/state/accepted_counts.h"
#include "engine/state/alert_state.h"
#include "engine/state/bridge_memory.h"
#include "engine/state/memory_file.h"
#include "engine/state/seen_drives.h"
#include "notify/channels.h"
#include "notify/kakao_auth.h"

#include <fmt/format.h>

#include <set>

#include <algorithm>

namespace korvane {
namespace {

// Long enough for another check's commands to every drive, a few at a time.
constexpr std::chrono::seconds kSelfTestLockWait = kSelfTestCommandTimeout * 4;

void say(const Progress& progress, const std::string& text) {
    if (progress)
        progress(text);
}

} // namespace

StatePaths StatePaths::of(const Settings& settings, const std::filesystem::path& config_path) {
    StatePaths paths;
    paths.config = config_path;
    paths.base_dir = config_path.parent_path();
    paths.alert_state = get_state_path(settings.dedupe, paths.base_dir);
    paths.accepted_counts = get_accepted_counts_path(paths.base_dir);
    paths.seen_drives = get_seen_drives_path(paths.alert_state);
    paths.bridges = get_bridge_memory_path(paths.alert_state);
    paths.scan_types = paths.alert_state.parent_path() / "korvane_scan.json";
    paths.self_tests = get_self_test_memory_path(paths.alert_state);
    paths.status_report = paths.alert_state.parent_path() / "korvane_status_report.json";
    paths.mutes = paths.alert_state.parent_path() / "korvane_muted.json";
    paths.life_record = get_life_record_path(paths.alert_state);
    return paths;
}

std::vector<std::filesystem::path> StatePaths::files() const {
    return {config,     alert_state, accepted_counts, seen_drives, bridges,
            scan_types, self_tests,  status_report,   mutes,       life_record};
}

namespace {

// What a mute keeps of a drive: the findings it had at the first check after the mute was set, and its counters then.
struct Mute {
    std::string armed_at; ///< the `muted_at` of the settings it was set with: another value sets a new mute
    std::string since;
    std::map<std::string, Severity> findings; ///< by finding_key
    std::map<std::string, std::int64_t> counters;
    bool ended = false;
};

std::string finding_key(const Issue& issue) { return fmt::format("{}:{}", static_cast<int>(issue.kind), issue.counter); }

// A stored mute of the shape it needs, member by member; none for anything else.
std::optional<Mute> read_mute(const Json& stored) {
    if (!stored.is_object())
        return std::nullopt;
    Mute mute;
    for (const auto& [key, target] : {std::pair{"armed_at", &mute.armed_at}, std::pair{"since", &mute.since}}) {
        const Json& value = json_at(stored, {key});
        if (!value.is_null() && !value.is_string())
            return std::nullopt;
        *target = value.is_string() ? value.get<std::string>() : std::string();
    }
    const Json& findings = json_at(stored, {"findings"});
    const Json& counters = json_at(stored, {"counters"});
    const Json& ended = json_at(stored, {"ended"});
    if ((!findings.is_null() && !findings.is_object()) || (!counters.is_null() && !counters.is_object()) ||
        (!ended.is_null() && !ended.is_boolean()))
        return std::nullopt;
    for (const auto& [key, word] : findings.items()) { // null: none
        const auto severity = severity_from_word(word.is_string() ? word.get_ref<const std::string&>() : std::string());
        if (!severity)
            return std::nullopt;
        mute.findings[key] = *severity;
    }
    for (const auto& [name, value] : counters.items()) {
        if (!value.is_number_integer())
            return std::nullopt;
        mute.counters[name] = to_int(value).value_or(0);
    }
    mute.ended = ended == true;
    return mute;
}

Json mute_to_json(const Mute& mute) {
    Json stored = {{"since", mute.since}, {"findings", Json::object()}};
    if (!mute.armed_at.empty())
        stored["armed_at"] = mute.armed_at;
    for (const auto& [key, severity] : mute.findings)
        stored["findings"][key] = severity_word(severity);
    for (const auto& [name, value] : mute.counters)
        stored["counters"][name] = value;
    if (mute.ended)
        stored["ended"] = true;
    return stored;
}

// A drive muted until it gets worse: while it has no finding but those it had when the mute began and none worse, it
// is muted. A new or worse one ends the mute, which shows as ended until it is set again (a new `muted_at`).
void apply_mutes(const Settings& settings, const StatePaths& paths, std::vector<DeviceResult>& results, bool dry_run) {
    MemoryFile file(paths.mutes, "알림 보류 기록을 읽지 못해 새로 시작합니다", "알림 보류 기록", dry_run);
    std::map<std::string, Mute> mutes;
    bool changed = false;
    for (const auto& [serial, stored] : file.stored().items()) {
        const DriveSettings* own = settings.drive(serial);
        const auto mute = read_mute(stored);
        if (!mute)
            log_warning("알림 보류 기록의 {} 항목을 읽지 못해 이 장치의 보류를 지금부터 새로 시작합니다",
                        escape_control_characters(serial));
        // Unset, or set again: it starts afresh.
        if (mute && own && own->muted_until_worse && mute->armed_at == own->muted_at)
            mutes[serial] = *mute;
        else
            changed = true;
    }
    for (DeviceResult& result : results) {
        const DriveSettings* own = settings.drive(result.identity.serial);
        if (!own || !own->muted_until_worse || !result.present || !result.readable())
            continue;
        auto [entry, fresh] = mutes.try_emplace(result.identity.serial);
        Mute& mute = entry->second;
        if (fresh) {
            mute.armed_at = own->muted_at;
            mute.since = format_iso_local(local_now());
            for (const Issue& issue : result.issues)
                if (issue.severity != Severity::Ok)
                    mute.findings[finding_key(issue)] = issue.severity;
            for (const auto& [name, value] : result.metrics)
                if (value)
                    mute.counters[name] = *value;
            changed = true;
        }
        if (mute.ended) {
            result.mute_ended = true;
            continue;
        }
        // New, more severe, or a counter that grew since.
        const auto grown = [&](const std::string& counter) {
            const auto then = mute.counters.find(counter);
            const auto now = std::find_if(result.metrics.begin(), result.metrics.end(),
                                          [&](const auto& metric) { return metric.first == counter; });
            return now != result.metrics.end() && now->second && (then == mute.counters.end() || *now->second > then->second);
        };
        const auto worse = std::find_if(result.issues.begin(), result.issues.end(), [&](const Issue& issue) {
            const auto then = mute.findings.find(finding_key(issue));
            return issue.severity != Severity::Ok && (then == mute.findings.end() || issue.severity > then->second ||
                                                      (issue.kind == FindingKind::Counter && grown(issue.counter)));
        });
        if (worse == result.issues.end()) {
            result.muted = true;
            continue;
        }
        log_warning("알림을 보류하던 장치에 새롭거나 더 나쁜 문제가 생겨 보류를 끝냅니다: {} - {}", result.identity.name,
                    worse->message);
        mute.ended = true;
        result.mute_ended = true;
        changed = true;
    }
    if (changed) {
        Json stored = Json::object();
        for (const auto& [serial, mute] : mutes)
            stored[serial] = mute_to_json(mute);
        file.save(stored);
    }
}

// A finding the record or the table adds after judgement raises the drive's verdict as a judged one does.
void add_finding(DeviceResult& result, Issue issue) {
    result.severity = std::max(result.severity, issue.severity);
    result.issues.push_back(std::move(issue));
}

// Each reading goes into the life record (a dry run writes nothing, and judges with the reading in memory), and the
// record's trends become findings, the recent wear's pace the forecast's. Returns each drive's power-on hours a day,
// by its memory key, where the record knows it.
std::map<std::string, double> keep_life_and_trends(const Settings& settings, const StatePaths& paths,
                                                   std::vector<DeviceResult>& results, bool dry_run) {
    std::map<std::string, double> paces;
    if (std::none_of(results.begin(), results.end(), is_life_reading))
        return paces;
    const LocalTime now = local_now();
    const auto record = LifeRecord::open(paths.life_record, !dry_run);
    const bool written = record && !dry_run && record->add(results, now);
    std::map<std::string, std::int64_t> ids;
    if (record)
        for (const LifeDrive& drive : record->drives())
            ids.emplace(drive.key, drive.id);
    for (DeviceResult& result : results) {
        if (!is_life_reading(result))
            continue;
        std::vector<LifePoint> daily;
        if (const auto id = ids.find(*drive_memory_key(result.identity)); id != ids.end())
            daily = record->daily(id->second, now - std::chrono::days(kWearRecentDays + kWearBeforeDays + 7));
        if (!written)
            daily.push_back({now, result.severity, result.self_test ? result.self_test->outcome : SelfTestOutcome::None,
                             life_values(result)});
        Trends trends = find_trends(daily, now, settings.trends);
        // A counter the drive's settings tick off is not judged by its growth either.
        const DriveSettings* own = settings.drive(result.identity.serial);
        for (Issue& issue : trends.findings)
            if (!own || issue.counter.empty() ||
                std::find(own->ignore.begin(), own->ignore.end(), issue.counter) == own->ignore.end())
                add_finding(result, std::move(issue));
        if (trends.recent_wear_per_day && result.life_left_percent) {
            result.forecast_days =
                forecast_days(*result.life_left_percent, settings.thresholds.life_floor_percent(), *trends.recent_wear_per_day);
            result.forecast_basis = kForecastByRecentWear;
        }
        if (trends.hours_per_day)
            paces.emplace(*drive_memory_key(result.identity), *trends.hours_per_day);
    }
    return paces;
}

// The known firmware faults of each drive read: the program's table and the user's own `advisories.json` beside the
// configuration (a file that cannot be read is one warning). An hour limit's days left go at the drive's own pace,
// a whole day's hours until the record knows it.
void advise_on_firmware(const StatePaths& paths, std::vector<DeviceResult>& results, const std::map<std::string, double>& paces) {
    std::vector<FirmwareAdvisory> advisories = builtin_advisories();
    const auto own = paths.base_dir / "advisories.json";
    if (std::error_code missing; std::filesystem::exists(own, missing)) {
        try {
            std::vector<std::string> warnings;
            for (FirmwareAdvisory& advisory : read_advisories(load_json_file(own), warnings))
                advisories.push_back(std::move(advisory));
            for (const std::string& warning : warnings)
                log_warning("{}: {}", utf8_text(own), warning);
        } catch (const std::exception& error) {
            log_warning("펌웨어 결함 목록({})을 읽지 못해 프로그램의 목록만 씁니다: {}", utf8_text(own), error.what());
        }
    }
    for (DeviceResult& result : results) {
        if (!result.smartctl_report || !result.present || result.asleep)
            continue;
        const auto key = drive_memory_key(result.identity);
        const auto pace = key ? paces.find(*key) : paces.end();
        for (Issue& issue : korvane::advise_on_firmware(*result.smartctl_report, result.power_on_hours,
                                                        pace == paces.end() ? 24.0 : pace->second, advisories))
            add_finding(result, std::move(issue));
    }
}

} // namespace

DriveCheck check_drives(const Settings& settings, const StatePaths& paths, bool dry_run, const Progress& progress) {
    if (settings.smartctl_path.empty())
        throw KorvaneError(smartctl_not_found_message());
    log_info("smartctl 경로: {}", settings.smartctl_path);
    say(progress, "smartctl 경로: " + settings.smartctl_path);

    DriveCheck check;
    // The devices a scan found before are found again without opening them: a sleeping disk is not spun up.
    MemoryFile scan_types(paths.scan_types, "장치 형식 목록 파일을 읽지 못해 장치를 열어 찾습니다", "장치 형식 목록", dry_run);
    std::map<std::string, std::string> known_types;
    for (const auto& [name, type] : scan_types.stored().items())
        if (type.is_string())
            known_types.emplace(name, type.get<std::string>());
    check.devices = get_scan_devices(settings.devices, settings.smartctl_path, settings.smartctl_timeout, known_types);
    if (!settings.devices) {
        Json found = Json::object();
        for (const ScanDevice& device : check.devices)
            if (!device.open_error && !device.type.empty())
                found[device.name] = device.type;
        if (found != scan_types.stored())
            scan_types.save(found);
    }
    SeenDrives seen(paths.seen_drives, dry_run);
    say(progress, fmt::format("검색된 장치 수: {}", check.devices.size()));
    // No drive at all may be the one drive having fallen off the bus: the drives seen before still count.
    if (check.devices.empty())
        log_warning("모니터링할 장치를 찾지 못했습니다.");
    const ReadingReport report{
        .reading = [&](const ScanDevice& entry) { say(progress, "장치 읽는 중: " + scan_entry_name(entry)); },
        .skipped =
            [&](const ScanDevice& entry, const Json& document) {
                log_info("SSD/NVMe로 보이지 않아 제외합니다: {}", get_device_identity(document).name);
                say(progress, "SSD/NVMe 아님, 제외: " + scan_entry_name(entry));
                ++check.skipped;
            },
        .failed =
            [&](const ScanDevice& entry, const std::exception& error) {
                log_exception(
                    fmt::format("장치 읽기 실패: {}", scan_entry_name(entry) == "-" ? "unknown" : scan_entry_name(entry)), error);
                say(progress, fmt::format("장치 읽기 실패: {} / {}", scan_entry_name(entry), error.what()));
            },
        .access_denied = [&](const ScanDevice& entry) { check.refused.push_back(scan_entry_name(entry)); },
    };
    // A dry run changes no file: a damaged baseline is only warned about, and lower counts are not dropped.
    AcceptedCounts accepted(paths.accepted_counts, dry_run);
    BridgeMemory bridges(paths.bridges, dry_run);
    // A disk asleep longer than the user allows is read once, though that wakes it.
    if (settings.standby_max_hours)
        for (ScanDevice& device : check.devices)
            if (const auto last = seen.last_read_at(device.name);
                last && local_now() - *last >= std::chrono::hours(*settings.standby_max_hours))
                device.may_wake = true;
    check.results = read_and_evaluate_devices(check.devices, settings, report, &accepted, &bridges);
    // SLEEP is also what smartctl says when the power check got no answer: a drive silent since its last good reading
    // longer than the user allows (a day by default) is read in full, and a drive that does not answer then is a
    // failed read, alerted as one.
    std::vector<ScanDevice> silent;
    std::vector<std::size_t> silent_at; // where each is among the results
    for (std::size_t i = 0; i < check.results.size(); ++i) {
        const DeviceResult& result = check.results[i];
        if (!result.asleep || result.power_state != PowerState::SleepOrSilent)
            continue;
        const auto last = seen.last_read_at(result.identity.name);
        const auto device = std::find_if(check.devices.begin(), check.devices.end(),
                                         [&](const ScanDevice& listed) { return listed.name == result.identity.name; });
        if ((!last || local_now() - *last >= std::chrono::hours(settings.silent_max_hours)) && device != check.devices.end()) {
            silent.push_back(*device);
            silent.back().may_wake = true;
            silent_at.push_back(i);
        }
    }
    if (!silent.empty()) {
        log_warning("절전(SLEEP)이라고 답한 장치 {}개를 마지막 판정 {}시간 뒤라 깨워 읽습니다", silent.size(),
                    settings.silent_max_hours);
        std::vector<DeviceResult> read_again = read_and_evaluate_devices(silent, settings, report, &accepted, &bridges);
        // A drive found now not to be solid-state is left out as any other.
        if (read_again.size() == silent.size())
            for (std::size_t i = 0; i < silent.size(); ++i)
                check.results[silent_at[i]] = std::move(read_again[i]);
    }
    std::optional<std::vector<std::string>> listed;
    if (settings.devices) {
        listed.emplace();
        for (const ScanDevice& device : *settings.devices)
            listed->push_back(scan_entry_name(device));
    }
    for (DeviceResult& result : check.results)
        if (!seen.knows(result.identity.name))
            excuse_never_read(result);
    std::set<std::string> removable;
    for (const auto& [serial, own] : settings.drives)
        if (own.removable)
            removable.insert(serial);
    seen.set_removable(std::move(removable));
    seen.account_for(check.results, check.refused, listed);
    // Asleep, gone or unread, a drive is still called by the name the user gave it.
    for (DeviceResult& result : check.results)
        if (const DriveSettings* own = settings.drive(result.identity.serial))
            result.label = own->label;
    advise_on_firmware(paths, check.results, keep_life_and_trends(settings, paths, check.results, dry_run));
    apply_mutes(settings, paths, check.results, dry_run);
    // A disk asleep since before it was ever judged may be a hard disk: with "SSD / NVMe만 점검" it waits until it
    // is found awake and can be told apart.
    if (settings.only_ssd)
        check.skipped += static_cast<int>(std::erase_if(
            check.results, [](const DeviceResult& result) { return result.asleep && !drive_memory_key(result.identity); }));
    if (check.skipped > 0) {
        log_info("SSD / NVMe만 점검: 하드디스크 {}개 제외", check.skipped);
        say(progress, fmt::format("하드디스크 {}개 제외", check.skipped));
    }
    if (!check.refused.empty()) {
        log_warning("{}", access_denied_message(check.refused));
        say(progress, access_denied_message(check.refused));
    }
    if (check.results.empty()) {
        if (!check.devices.empty())
            log_warning("최종 모니터링 대상 SSD/NVMe가 없습니다.");
        return check;
    }
    check.summary = build_overall_summary(check.results);
    say(progress,
        fmt::format("점검 완료: 전체 {}개 / 문제 {}개 / 상태 {}{}", check.summary.total_count, check.summary.problem_count,
                    severity_upper(check.summary.severity),
                    check.summary.unreadable_count ? fmt::format(" / 읽을 수 없는 장치 {}개", check.summary.unreadable_count)
                                                   : ""));
    log_verdicts(check.summary, check.results);
    return check;
}

DriveCheck check_one_drive(const Settings& settings, const StatePaths& paths, const ScanDevice& drive) {
    DriveCheck check;
    check.devices = {drive};
    AcceptedCounts accepted(paths.accepted_counts);
    check.results = read_and_evaluate_devices(check.devices, settings, {}, &accepted);
    check.summary = build_overall_summary(check.results);
    return check;
}

std::vector<std::string> start_self_tests(const DriveCheck& check, const Settings& settings, const StatePaths& paths,
                                          const Progress& progress) {
    if (!settings.self_test_short_every_days)
        return {};
    // Two checks that meet start one test: the second waits, then reads what the first remembered.
    bool unopened = false;
    const std::optional<FileLock> lock = [&]() -> std::optional<FileLock> {
        try {
            return FileLock::acquire(utf8_path(utf8_text(paths.self_tests) + ".lock"), kSelfTestLockWait);
        } catch (const std::exception& error) {
            log_warning("자가 진단 잠금 파일을 열지 못해 이번에는 자가 진단을 시작하지 않습니다: {}", error.what());
            unopened = true;
            return std::nullopt;
        }
    }();
    if (!lock) {
        if (!unopened)
            log_info("다른 점검이 자가 진단을 시작하고 있어 이번에는 시작하지 않습니다.");
        return {};
    }
    SelfTestMemory memory(paths.self_tests);
    // A test started that cannot be remembered would be started again at every run.
    if (!memory.save()) {
        log_warning("자가 진단 기록을 남길 수 없어 이번에는 자가 진단을 시작하지 않습니다.");
        return {};
    }
    std::vector<std::string> said = start_due_self_tests(check.results, settings, memory);
    for (const std::string& line : said)
        say(progress, line);
    return said;
}

bool forget_drive(const StatePaths& paths, const std::string& which, bool dry_run) {
    const bool seen = SeenDrives(paths.seen_drives, dry_run).forget(which);
    const bool bridge = BridgeMemory(paths.bridges, dry_run).forget(which);
    return seen || bridge;
}

bool forget_drive(const StatePaths& paths, const DeviceIdentity& drive) {
    const bool seen = SeenDrives(paths.seen_drives).forget(drive);
    BridgeMemory bridges(paths.bridges);
    const auto key = drive_memory_key(drive);
    const bool bridge = key ? bridges.forget(*key) : bridges.forget(drive.name);
    return seen || bridge;
}

ChannelTest send_channel_test(std::string_view channel, Settings& settings, const StatePaths& paths, const std::string& host) {
    const KakaoTokenKeeper keeper(paths.config, settings.kakao);
    const AlertChannels channels = make_testable_channels(settings);
    AlertChannel* found = find_channel(channels, channel);
    const auto words = found ? found->test_words() : std::nullopt;
    if (!words)
        throw KorvaneError(fmt::format("알 수 없는 알림 채널입니다: {}", channel));
    ChannelTest test{found->test_message(host), *words};
    found->send(test.message);
    return test;
}

} // namespace korvane

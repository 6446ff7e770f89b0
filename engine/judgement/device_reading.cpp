#include "engine/judgement/device_reading.h"

#include "engine/base/readers.h"
#include "engine/judgement/assessment.h"
#include "engine/log/log.h"
#include "engine/platform/platform.h"
#include "engine/smartctl/usb_bridge.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace korvane {

std::vector<DeviceResult> read_and_evaluate_devices(const std::vector<ScanDevice>& devices, const Settings& settings,
                                                    const ReadingReport& report, AcceptedCounts* accepted,
                                                    BridgeMemory* bridges) {
    // The drives are read side by side; everything they report is handled below, one drive after another
    // in the given order, as each one's turn comes.
    struct Reading {
        std::promise<void> done;
        DriveRead read;
        std::exception_ptr error;
        HeldRecords log;
    };
    std::vector<Reading> readings(devices.size());
    std::vector<std::shared_future<void>> done;
    std::vector<std::size_t> to_read;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        done.push_back(readings[i].done.get_future().share());
        // An empty card reader or a drive the scan itself could not open is not a failing drive.
        if (!devices[i].open_error)
            to_read.push_back(i);
    }
    // Looked up before the readers start: the loop below remembers new types while they read.
    std::vector<std::optional<RememberedBridge>> remembered(devices.size());
    for (std::size_t i = 0; i < devices.size() && bridges; ++i)
        if (const RememberedBridge* known = bridges->find(devices[i].name))
            remembered[i] = *known;
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> readers;
    for (std::size_t n = 0; n < std::min(kParallelReads, to_read.size()); ++n) {
        readers.emplace_back([&] {
            for (std::size_t taken; (taken = next++) < to_read.size();) {
                Reading& reading = readings[to_read[taken]];
                hold_log_records(reading.log, [&] {
                    try {
                        const ScanDevice& device = devices[to_read[taken]];
                        // A type the user gave is theirs: it is never replaced by a bridge's.
                        const bool fixed_type = settings.devices && !device.type.empty();
                        const auto& known = remembered[to_read[taken]];
                        reading.read = read_drive(settings.smartctl_path, device, fixed_type, known ? &*known : nullptr,
                                                  settings.smartctl_timeout);
                    } catch (...) {
                        reading.error = std::current_exception();
                    }
                });
                reading.done.set_value();
            }
        });
    }

    std::vector<DeviceResult> results;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const ScanDevice& device = devices[i];
        if (device.open_error) {
            log_info("smartctl이 열 수 없다고 알린 장치를 제외합니다: {} ({})", device.name, *device.open_error);
            continue;
        }
        if (report.reading)
            report.reading(device);
        done[i].wait();
        Reading& reading = readings[i];
        write_held_records(reading.log);
        try {
            if (reading.error)
                std::rethrow_exception(reading.error);
            const DriveRead& read = reading.read;
            if (read.learned && bridges)
                bridges->remember(device.name, *read.learned);
            else if (read.forget_remembered && bridges)
                bridges->forget(device.name);
            if (read.asleep) {
                log_info("절전 중인 디스크는 깨우지 않고 마지막 값을 씁니다: {}", device.name);
                results.push_back(build_asleep_result(device, read.document));
                continue;
            }
            if (read.unreadable) {
                // Listed, so the user knows it is not watched; never judged, so never alerted on.
                DeviceResult result = build_unreadable_result(device, read.document, *read.unreadable);
                log_warning("읽을 수 없는 장치: {} - {}", result.identity.name, *read.unreadable);
                results.push_back(std::move(result));
                continue;
            }
            if (settings.only_ssd && !is_ssd_like(read.document)) {
                if (report.skipped)
                    report.skipped(device, read.document);
                continue;
            }
            // The drive's own settings, by its serial, before it is judged: its limits and the counters it never
            // judges, its name.
            const DeviceIdentity identity = get_device_identity(read.document);
            const DriveSettings* own = settings.drive(identity.serial);
            DeviceResult result =
                evaluate_device(read.document, own ? thresholds_for(settings.thresholds, *own) : settings.thresholds,
                                accepted ? accepted->accepted_for(identity, read_error_counters(read.document)) : Json::object());
            if (!read.bridge_type.empty())
                result.bridge_type = read.bridge_type;
            // On USB (or removable) as the system sees it, whatever smartctl calls its type: unplugged, it is away.
            result.behind_usb_bridge = !read.bridge_type.empty() || usb_bridge_in(read.document).has_value() ||
                                       on_removable_bus(device.name, settings.sysfs_root);
            result.smartctl_report = std::make_shared<const Json>(std::move(reading.read.document)); // read is done with
            results.push_back(std::move(result));
        } catch (const DriveAccessDenied& error) {
            log_warning("{}", error.what());
            if (report.access_denied)
                report.access_denied(device);
            // Listed, so it counts and shows; unread, so it is never judged or alerted on.
            DeviceResult refused = build_unreadable_result(device, Json::object(), access_denied_message({device.name}));
            refused.read_failure = error.failure();
            results.push_back(std::move(refused));
        } catch (const std::exception& error) {
            if (report.failed)
                report.failed(device, error);
            results.push_back(build_failed_result(device, error));
        }
    }
    // Where a Windows user looks for a drive: its volumes' letters, asked of the volume manager, which wakes none.
    for (DeviceResult& result : results)
        result.volume_letters = volume_letters(result.identity.name);
    return results;
}

} // namespace korvane

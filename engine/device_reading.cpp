#include "engine/device_reading.h"

#include "engine/assessment.h"
#include "engine/log.h"
#include "engine/readers.h"

namespace korvane {

std::vector<DeviceResult> read_and_evaluate_devices(const std::vector<ScanDevice>& devices,
                                                    const std::string& smartctl_path, const Json& config,
                                                    const ReadingReport& report, std::chrono::milliseconds timeout) {
    const bool only_ssd = read_flag(config, "only_ssd", true);
    std::vector<DeviceResult> results;
    for (const ScanDevice& device : devices) {
        // An empty card reader or a drive the scan itself could not open is not a failing drive.
        if (const Json& open_error = safe_get(device, {"open_error"}); !open_error.is_null()) {
            log_info("smartctl이 열 수 없다고 알린 장치를 제외합니다: {} ({})", python_str(safe_get(device, {"name"})),
                     python_str(open_error));
            continue;
        }
        if (report.reading)
            report.reading(device);
        try {
            const Json document = read_device_detail(smartctl_path, device, timeout);
            if (only_ssd && !is_ssd_like(document)) {
                if (report.skipped)
                    report.skipped(device, document);
                continue;
            }
            results.push_back(evaluate_device(document, config));
        } catch (const std::exception& error) {
            if (report.failed)
                report.failed(device, error);
            results.push_back(build_failed_result(device, error));
        }
    }
    return results;
}

std::string configured_smartctl_path(const Json& config) {
    const Json& configured = safe_get(config, {"smartctl_path"});
    std::string path = is_truthy(configured) ? trim(python_str(configured)) : std::string();
    return path.empty() ? guess_smartctl_path() : path;
}

} // namespace korvane

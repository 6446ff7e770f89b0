#pragma once

#include "engine/drive/device_result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

/// One check in Prometheus's text exposition format, for node_exporter's textfile collector: per drive
/// (labelled device, model, serial, protocol) its verdict, whether it was read, its readings and the raw
/// values the judgement reads; for the run its end time, duration and drives per severity. A drive
/// without a reading has no sample for it.
std::string render_prometheus_metrics(const std::vector<DeviceResult>& results, std::int64_t finished_unix_seconds,
                                      double duration_seconds);

} // namespace korvane

#pragma once
// Shared by the fuzz targets: a fixed clock and the one failure the code may report on bad input.

#include "engine/base/error.h"
#include "engine/base/json.h"
#include "engine/base/local_time.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane::fuzz {

inline std::string as_text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

/// The input as JSON, or null when it is not JSON (that path is the parser's, not ours).
inline Json as_json(const std::uint8_t* data, std::size_t size) { return Json::parse(data, data + size, nullptr, false); }

/// A fixed instant, so a crashing input replays the same way.
inline LocalTime fixed_now() { return std::chrono::local_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours{9}; }

/// Runs `step`; a KorvaneError is the documented answer to bad input. Any other exception escapes and
/// is reported by the fuzzer as a finding.
template <typename Step> void allowing_korvane_error(Step step) {
    try {
        step();
    } catch (const KorvaneError&) {
    }
}

} // namespace korvane::fuzz

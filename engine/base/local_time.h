#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

/// A local wall-clock time without a zone, to the second. Arithmetic on it is plain calendar arithmetic.
using LocalTime = std::chrono::local_seconds;

LocalTime local_now();

/// YYYY-MM-DDTHH:MM:SS, the form the engine writes into files.
std::string format_iso_local(LocalTime time);

/// YYYY-MM-DD HH:MM:SS, the form the window and the reports show.
std::string format_display_local(LocalTime time);

/// Writes the 19 characters of YYYY-MM-DD?HH:MM:SS, with `separator` at '?', to `out`; years 0 to 9999.
void write_local_time(char* out, LocalTime time, char separator);

/// Reads YYYY-MM-DD, optionally followed by 'T' or a blank and HH:MM, HH:MM:SS or HH:MM:SS.fraction
/// (the fraction is dropped). Anything else, or an impossible date, gives nothing.
std::optional<LocalTime> parse_iso_local(std::string_view text);

} // namespace korvane

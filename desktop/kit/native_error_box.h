#pragma once

#include <string>

namespace korvane {

/// The system's own error box (or, for `information`, its information box) where there is one (Windows), shown
/// before any window of ours exists. Returns false elsewhere, so the caller shows the toolkit's box instead.
bool show_native_error_box(const std::u16string& title, const std::u16string& text, bool information = false);

/// Writes a line (UTF-8) where the person who started the program reads it; false when nobody can. A Windows
/// program with a window has no console of its own: the line goes to its standard error when that was
/// redirected, else to the console it was started from, if any; elsewhere, to standard error.
bool print_to_starter(const std::string& line);

} // namespace korvane

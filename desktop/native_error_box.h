#pragma once

#include <string>

namespace korvane {

/// The system's own error box where there is one (Windows), shown before any window of ours exists.
/// Returns false elsewhere, so the caller shows the toolkit's box instead.
bool show_native_error_box(const std::u16string& title, const std::u16string& text);

} // namespace korvane

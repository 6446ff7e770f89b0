#pragma once

namespace korvane {

/// Makes the process DPI-aware on Windows; does nothing elsewhere. Must run before the first window.
void enable_windows_dpi_awareness();

} // namespace korvane

#pragma once

#include <QString>

#include <filesystem>

namespace korvane {

/// Values fixed when the application starts (see launcher.cpp).
struct StartupValues {
    std::filesystem::path base_dir;
    std::filesystem::path error_log_path;
    std::filesystem::path default_config_path;
    bool tray_available = false;
    /// Started with --tray (at sign-in): hidden in the notification area with monitoring on.
    bool start_in_tray = false;
    QString tray_unavailable_reason;
};

} // namespace korvane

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
    QString tray_import_error;
};

} // namespace korvane

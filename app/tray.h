#pragma once

#include "engine/device_result.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace korvane {

class KorvaneGUI;

/// The icon's number: the temperature rounded half to even and held within -9..99, or "--".
QString short_temp_for_tray(std::optional<double> temperature_c);

/// "{title} | {temperature} | {SEVERITY}", the hover text of a drive's icon.
QString build_tray_title(const DeviceResult& item, std::size_t index);

/// The bold face for the icon's number at `size` pixels: the first font file that loads, else the
/// toolkit's default. Cached per size.
QFont load_tray_font(int size);

/// The 64 x 64 icon: shadow, face outlined in the severity colour, the temperature centred.
QImage create_tray_image(const DeviceResult& item);

/// One notification-area icon for one drive. Qt keeps tray icons on the main thread, whose event loop
/// serves them; menu commands are still posted back to the window as zero-delay timers, so an action
/// never runs inside the menu's own signal and can safely remove the icon that sent it.
class DeviceTrayIcon {
public:
    /// Fails when the tray is not available on this system.
    DeviceTrayIcon(KorvaneGUI* app, DeviceResult item, std::size_t index);
    ~DeviceTrayIcon();

    std::unique_ptr<QMenu> build_menu();
    void start();
    void update(const DeviceResult& new_item, std::size_t new_index);
    void stop();

    KorvaneGUI* const app;
    DeviceResult item;
    std::size_t index;
    const std::string key;
    std::unique_ptr<QSystemTrayIcon> icon;

private:
    std::unique_ptr<QMenu> menu_;
};

} // namespace korvane

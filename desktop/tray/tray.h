#pragma once

#include "desktop/kit/startup_values.h"
#include "engine/base/local_time.h"
#include "engine/drive/device_result.h"

#include <QFont>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace korvane {

class TrayController;
class UserPrompts;

/// The icon's number: the temperature rounded half to even and held within -9..99, or "--".
QString short_temp_for_tray(std::optional<double> temperature_c);

/// "{title} | {temperature} | {SEVERITY}", the hover text of a drive's icon.
QString build_tray_title(const DeviceResult& item, std::size_t index);

/// The bold face for the icon's number at `size` pixels: the first font file that loads, else the
/// toolkit's default. Cached per size.
QFont load_tray_font(int size);

/// The 64 x 64 icon: shadow, face outlined in the severity colour, the temperature centred; an old reading
/// is drawn in grey.
QImage create_tray_image(const DeviceResult& item, bool stale = false);

/// One notification-area icon for one drive. Qt keeps tray icons on the main thread, whose event loop
/// serves them; menu commands are still posted back as zero-delay timers, so an action never runs inside
/// the menu's own signal and can safely remove the icon that sent it.
class DeviceTrayIcon {
public:
    /// Fails when the tray is not available on this system.
    DeviceTrayIcon(TrayController* controller, DeviceResult drive, std::size_t position);
    ~DeviceTrayIcon();

    std::unique_ptr<QMenu> build_menu();
    void start();
    void update(const DeviceResult& new_item, std::size_t new_index);
    void stop();
    /// The hover text: the drive's title, then when it was read, and whether that is too long ago.
    QString hover_text() const;
    void set_monitoring_checked(bool on);
    /// Takes `other`'s icon and menu, to be updated to this drive.
    void take_over(DeviceTrayIcon& other);

    TrayController* const tray;
    DeviceResult item;
    std::size_t index;
    const std::string key;
    std::unique_ptr<QSystemTrayIcon> icon;

private:
    std::unique_ptr<QMenu> menu_;
    QAction* monitoring_action_ = nullptr;
};

/// The stand-in drive whose icon shows while no check has given results.
DeviceResult build_fallback_tray_item();

/// The icons that stand in for the hidden window: one per drive, kept in step with the results, and their
/// menus' commands as signals.
class TrayController : public QObject {
    Q_OBJECT
public:
    TrayController(const StartupValues& startup, UserPrompts& prompts, QObject* parent);
    ~TrayController() override;

    /// Whether the tray can be used here; when not and `show_error` is set, a box says why.
    bool ensure_supported(bool show_error);
    const StartupValues& startup() const { return startup_; }
    /// Set while the window is hidden and the icons stand in for it.
    bool active() const { return active_; }
    void set_active(bool active) { active_ = active; }
    /// While active: one icon per drive (the stand-in without results); icons of drives now gone go.
    /// `checked_at` is when the results were read.
    void sync(const std::vector<DeviceResult>& results, std::optional<LocalTime> checked_at = {});
    void remove_all();
    /// Drive key → its icon; empty whenever the window is shown.
    const std::map<std::string, std::unique_ptr<DeviceTrayIcon>>& icons() const { return icons_; }

    /// Readings older than this are shown greyed and called old.
    void set_stale_after(std::chrono::minutes age) { stale_after_ = age; }
    std::optional<LocalTime> checked_at() const { return checked_at_; }
    bool stale() const;
    /// Redraws the icons when their readings have just become old (called every minute).
    void refresh_freshness();
    /// The time the freshness is judged by; tests set their own.
    std::function<LocalTime()> clock = [] { return local_now(); };

    bool monitoring() const { return monitoring_; }
    void set_monitoring(bool on);

signals:
    void restore_requested();
    void check_requested();
    void monitoring_toggle_requested();
    void exit_requested();
    void log_message(const QString& text);

private:
    const StartupValues& startup_;
    UserPrompts& prompts_;
    bool active_ = false;
    bool monitoring_ = false;
    std::optional<LocalTime> checked_at_;
    std::chrono::minutes stale_after_{15};
    bool drawn_stale_ = false;
    QTimer* freshness_timer_ = nullptr;
    std::map<std::string, std::unique_ptr<DeviceTrayIcon>> icons_;
};

} // namespace korvane

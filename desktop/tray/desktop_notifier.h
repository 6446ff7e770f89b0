#pragma once

#include "notify/kakao_send.h"

#include <QObject>

#include <functional>
#include <optional>
#include <set>

class QSystemTrayIcon;
class QWidget;

namespace korvane {

class TrayController;

/// Shows the alerts of automatic monitoring on the desktop: through the freedesktop notification service
/// when the session bus has one (Linux desktops), else as a balloon of a shown tray icon (which Windows
/// turns into a notification; an XEmbed tray has no service of its own). Lives on the main thread.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    DesktopNotifier(TrayController& tray, QObject* parent);

    /// Whether a notification can be shown now: by the service, a tray balloon, or the open window itself.
    bool available() const;
    /// Shows `alert`; `done` hears true once it is on the desktop, false when it could not be shown. Each one
    /// replaces the one before, so a changing reading never stacks notifications and the all-clear takes the
    /// critical one's place. With neither a service nor a tray, an open window flashes in the taskbar and
    /// shows the alert as a banner.
    void show(const DesktopAlert& alert, const std::function<void(bool shown)>& done);
    /// The window that flashes and shows the banner when nothing else can show an alert.
    void set_window(QWidget* window) { window_ = window; }

signals:
    /// The user clicked one of this program's notifications.
    void clicked();
    /// No service or tray showed `alert`: the open window shows it itself.
    void banner_requested(const DesktopAlert& alert);

private:
    bool service_available() const;
    /// The shown tray icon of the gravest drive (the hottest of equals), when the tray can show balloons.
    QSystemTrayIcon* balloon_icon() const;
    bool window_shown() const;

private slots:
    /// The service's ActionInvoked signal, for every program's notifications.
    void on_action(uint id, const QString& action);

private:
    TrayController& tray_;
    std::set<uint> sent_ids_; ///< notifications the service shows for us, whose clicks are ours
    uint last_id_ = 0;        ///< the one the next notification replaces
    QWidget* window_ = nullptr;
    /// Whether the notification service reads markup in a body; unknown until it has answered.
    std::optional<bool> reads_markup_;
};

} // namespace korvane

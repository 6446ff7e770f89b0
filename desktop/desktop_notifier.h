#pragma once

#include "notify/kakao_send.h"

#include <QObject>

#include <functional>
#include <optional>
#include <set>

class QSystemTrayIcon;

namespace korvane {

class TrayController;

/// Shows the alerts of automatic monitoring on the desktop: through the freedesktop notification service
/// when the session bus has one (Linux desktops), else as a balloon of a shown tray icon (which Windows
/// turns into a notification; an XEmbed tray has no service of its own). Lives on the main thread.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    DesktopNotifier(TrayController& tray, QObject* parent);

    /// Whether a notification can be shown now.
    bool available() const;
    /// Shows `alert`; `done` hears true once it is on the desktop, false when it could not be shown.
    void show(const DesktopAlert& alert, std::function<void(bool shown)> done);

signals:
    /// The user clicked one of this program's notifications.
    void clicked();

private:
    bool service_available() const;
    /// The first shown tray icon, when the tray can show balloons.
    QSystemTrayIcon* balloon_icon() const;

private slots:
    /// The service's ActionInvoked signal, for every program's notifications.
    void on_action(uint id, const QString& action);

private:

    TrayController& tray_;
    std::set<uint> sent_ids_; ///< notifications the service shows for us, whose clicks are ours
    /// Whether the notification service reads markup in a body; unknown until it has answered.
    std::optional<bool> reads_markup_;
};

} // namespace korvane

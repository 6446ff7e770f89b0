/*
 * Puts an alert on the desktop by the first route that is open at that moment: the session-bus
 * notification service, a tray icon's balloon, or the visible window's banner. The route is chosen
 * anew for each alert. The service route answers later, from the event loop, while the other two
 * call `done` before show returns, so a caller must cope with both. Clicks on a service
 * notification or a balloon both end in clicked().
 */
#include "desktop/tray/desktop_notifier.h"

#include "desktop/kit/widget_helpers.h"
#include "desktop/tray/tray.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include <chrono>
#include <limits>
#include <utility>

#ifdef KORVANE_SESSION_BUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace korvane {
namespace {

[[maybe_unused]] constexpr const char* kService = "org.freedesktop.Notifications";
[[maybe_unused]] constexpr const char* kPath = "/org/freedesktop/Notifications";
// A service that does not answer within this is taken as not showing anything; the job waits a little longer.
[[maybe_unused]] constexpr int kCallTimeoutMs =
    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kDesktopAnswerWait).count()) / 2;

} // namespace

DesktopNotifier::DesktopNotifier(TrayController& tray, QObject* parent) : QObject(parent), tray_(tray) {
#ifdef KORVANE_SESSION_BUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    // QtDBus finds the slot by name and matches the remote signal by its argument types, so this
    // text must stay in step with on_action's signature.
    bus.connect(kService, kPath, kService, "ActionInvoked", this, SLOT(on_action(uint, QString)));
    // Asked once, without waiting: a service that hangs must not hold the window.
    if (bus.isConnected()) {
        auto* watcher = new QDBusPendingCallWatcher(
            bus.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kService, "GetCapabilities"), kCallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
            // An error leaves reads_markup_ empty, and show then goes on escaping the text as it
            // does before an answer comes.
            const QDBusPendingReply<QStringList> reply = *finished;
            finished->deleteLater();
            if (!reply.isError())
                reads_markup_ = reply.value().contains(QStringLiteral("body-markup"));
        });
    }
#endif
}

bool DesktopNotifier::available() const { return service_available() || balloon_icon() || window_shown(); }

bool DesktopNotifier::window_shown() const { return window_ && window_->isVisible() && !window_->isMinimized(); }

bool DesktopNotifier::service_available() const {
#ifdef KORVANE_SESSION_BUS
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // The questions below go to the bus itself and wait for its reply. The notification service is
    // not called, so one that hangs does not delay them.
    if (!bus.isConnected() || !bus.interface())
        return false;
    // A service that is not running yet but can be started by the bus counts: the first call starts it.
    return bus.interface()->isServiceRegistered(kService).value() ||
           bus.interface()->activatableServiceNames().value().contains(kService);
#else
    return false;
#endif
}

QSystemTrayIcon* DesktopNotifier::balloon_icon() const {
    if (!QSystemTrayIcon::supportsMessages())
        return nullptr;
    const DeviceTrayIcon* worst = nullptr;
    for (const auto& [key, icon] : tray_.icons()) {
        if (!icon->icon || !icon->icon->isVisible())
            continue;
        // Pairs compare severity first and temperature second: a critical drive at 40 degrees
        // beats a warning drive at 60. A drive without a temperature ranks below its equals that
        // have one, and a full tie keeps the icon met first.
        const auto rank = [](const DeviceTrayIcon& drive) {
            return std::pair(drive.item.severity, drive.item.temperature_c.value_or(std::numeric_limits<std::int64_t>::min()));
        };
        if (!worst || rank(*icon) > rank(*worst))
            worst = icon.get();
    }
    return worst ? worst->icon.get() : nullptr;
}

void DesktopNotifier::show(const DesktopAlert& alert, const std::function<void(bool shown)>& done) {
    const QString title = qstr(alert.title);
    const QString text = qstr(alert.text);
#ifdef KORVANE_SESSION_BUS
    if (service_available()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Notify takes its arguments by position and exact D-Bus type, hence the uint id and the
        // uchar urgency (2 critical, 1 normal). A last_id_ of 0 asks for a new notification, any
        // other value replaces that one, and the closing -1 leaves the display time to the server.
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
        const bool critical = alert.severity == Severity::Critical;
        const char* icon = critical                              ? "dialog-error"
                           : alert.severity == Severity::Warning ? "dialog-warning"
                                                                 : "dialog-information";
        // Servers that read markup in the body would take a model name's "<" or "&" for a tag: the text is
        // escaped unless the server has said it reads none.
        call << QStringLiteral("Korvane") << last_id_ << QString::fromLatin1(icon) << title
             << (reads_markup_.value_or(true) ? text.toHtmlEscaped() : text)
             << QStringList{QStringLiteral("default"), QStringLiteral("열기")}
             << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(critical ? 2 : 1)},
                            {QStringLiteral("desktop-entry"), QStringLiteral("korvane")}}
             << -1;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, done](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<uint> reply = *finished;
            finished->deleteLater();
            if (!reply.isError()) {
                // Only an id the service returned is remembered. After an error last_id_ keeps its
                // value, so the next alert still replaces the last one that was confirmed.
                sent_ids_.insert(reply.value());
                last_id_ = reply.value();
            }
            done(!reply.isError());
        });
        // Once the service is chosen there is no second try by balloon or banner: a failed call
        // reaches the caller as done(false).
        return;
    }
#endif
    QSystemTrayIcon* icon = balloon_icon();
    if (!icon && window_shown()) {
        QApplication::alert(window_);
        emit banner_requested(alert);
        done(true);
        return;
    }
    if (!icon) {
        done(false);
        return;
    }
    // The same icon may serve many alerts. Without UniqueConnection each balloon would add another
    // connection, and one click would emit clicked() several times.
    connect(icon, &QSystemTrayIcon::messageClicked, this, &DesktopNotifier::clicked, Qt::UniqueConnection);
    const auto kind = alert.severity == Severity::Critical  ? QSystemTrayIcon::Critical
                      : alert.severity == Severity::Warning ? QSystemTrayIcon::Warning
                                                            : QSystemTrayIcon::Information;
    // showMessage returns no result, so the true that follows means the balloon was handed over,
    // not that it was seen.
    icon->showMessage(title, text, kind, 15000);
    done(true);
}

void DesktopNotifier::on_action(uint id, const QString& action) {
    if (action == QStringLiteral("default") && sent_ids_.contains(id))
        emit clicked();
}

} // namespace korvane

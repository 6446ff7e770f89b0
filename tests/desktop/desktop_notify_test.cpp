// Alerts on the desktop for real: a notification service on a session bus of its own, every call recorded
// (see with_notification_service.sh). No mail and no Kakao are set up, as for most home users.
#include "desktop/dashboard/dashboard_page.h"
#include "desktop/tray/desktop_notifier.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "tests/desktop/test_window.h"
#include "view/presentation.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <fstream>
#include <optional>

using namespace korvane;

namespace {

struct Notification {
    QString summary, body;
    uint replaces = 0; ///< the notification this one takes the place of; 0: none
};

/// The Notify calls the recorder saw: dbus-monitor prints each call's arguments one per line, strings
/// quoted, with a body's line breaks kept.
std::vector<Notification> recorded_notifications() {
    std::ifstream in(std::getenv("KORVANE_NOTIFY_RECORD"));
    const QString text = QString::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    std::vector<Notification> calls;
    for (const QString& call : text.split("method call").mid(1)) {
        QStringList strings;
        for (qsizetype at = call.indexOf("   string \""); at >= 0 && strings.size() < 5; at = call.indexOf("   string \"", at)) {
            at += 11;
            const qsizetype end = call.indexOf("\"\n", at);
            strings << call.mid(at, end - at);
            at = end;
        }
        // The first number is replaces_id, after the app name.
        const qsizetype number = call.indexOf("   uint32 ");
        const uint replaces = number < 0 ? 0 : call.mid(number + 10, call.indexOf('\n', number) - number - 10).toUInt();
        if (strings.size() >= 5 && call.contains("member=Notify"))
            calls.push_back({strings[2], strings[3], replaces}); // app name, icon, summary, body, first action
    }
    return calls;
}

} // namespace

class DesktopNotifyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestWindow> window_;
    std::unique_ptr<test::FakeSmartctl> fake_;

    void scan(const QStringList& names) {
        QStringList devices;
        for (const QString& name : names)
            devices << QStringLiteral(R"({"name": "%1"})").arg(name);
        fake_->add_output("scan", QStringLiteral(R"({"devices": [%1]})").arg(devices.join(", ")).toStdString());
    }

    /// Runs the next monitoring check at once and waits for its result.
    void run_next_check() {
        JobRunner& runner = (*window_)->runner();
        auto* timer = runner.findChild<QTimer*>("monitor_timer");
        QVERIFY(timer && timer->isActive());
        const int before = window_->log().count("] 작업 시작: monitor\n");
        timer->start(0);
        QTRY_VERIFY(window_->log().count("] 작업 시작: monitor\n") == before + 1);
        QTRY_VERIFY(!runner.busy() && runner.next_run_pending());
    }

private slots:
    void initTestCase() {
        if (!std::getenv("KORVANE_NOTIFY_RECORD"))
            QSKIP("run through with_notification_service.sh");
        if (!test::shared_fixtures_present())
            QSKIP("the shared smartctl fixtures are not here");
    }

    void an_alert_shows_once_then_the_all_clear_and_a_click_brings_the_drive_back() {
        if (std::getenv("KORVANE_NOTIFY_SERVICE"))
            QSKIP("needs a service that answers");
        fake_ = std::make_unique<test::FakeSmartctl>();
        fake_->add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
        fake_->add_fixture("/dev/nvme0", "nvme-samsung-mzwll3t2-failed-critical-warning.json");
        scan({"/dev/sda", "/dev/nvme0"});
        window_ = std::make_unique<test::TestWindow>();
        test::TestWindow& window = *window_;
        window.form().text("smartctl_path")->set(QString::fromStdString(fake_->executable()));
        window.form().text("smtp.host")->set("");
        window->show();
        QVERIFY(window->notifier().available());

        // A fresh configuration, hidden away: monitoring starts, and the critical drive shows on the desktop.
        QVERIFY(window->runner().start_monitoring(false));
        QTRY_VERIFY(!window->runner().busy() && window->runner().next_run_pending());
        const std::string host = host_name();
        auto calls = recorded_notifications();
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0].summary, QString::fromStdString("[KORVANE][CRITICAL] " + host + " - 문제 장치 1개"));
        QVERIFY2(calls[0].body.startsWith("[CRITICAL] ") && calls[0].body.contains("(/dev/nvme0) | ") &&
                     !calls[0].body.contains('\n'),
                 qPrintable(calls[0].body));
        QVERIFY2(window.log().contains("] 문제 감지 알림 발송 완료 (발송: desktop)\n"), qPrintable(window.log()));
        QVERIFY2(window.log().count("문제 감지 알림 발송 완료") == 1, qPrintable(window.log())); // one alert, one line

        // The same situation again: nothing new on the desktop.
        run_next_check();
        QCOMPARE(recorded_notifications().size(), size_t(1));
        QVERIFY(window.log().contains("] 동일한 알림 상태이므로 재발송 보류\n"));

        // Clicked (the service's own command for a click): the window comes back on the dashboard with the
        // critical drive selected.
        window->hide();
        window->show_page(MainWindow::Page::Settings);
        window->dashboard().select(0);
        QCOMPARE(QProcess::execute("dunstctl", {"action", "0"}), 0);
        QTRY_VERIFY(window->isVisible() && window->current_page() == MainWindow::Page::Dashboard);
        QCOMPARE(window->dashboard().selected_key(), device_key(window->dashboard().results().at(1), 1));

        // Healthy twice in a row (the drive recovered; one that left the scan would be a finding): one all-clear.
        Json healed = load_json_file(test::fixture_path("nvme-samsung-mzwll3t2-failed-critical-warning.json"));
        healed["nvme_smart_health_information_log"]["critical_warning"] = 0;
        healed["smart_status"]["passed"] = true;
        fake_->add_output("/dev/nvme0", healed.dump());
        run_next_check();
        QCOMPARE(recorded_notifications().size(), size_t(1));
        run_next_check();
        calls = recorded_notifications();
        QCOMPARE(calls.size(), size_t(2));
        QCOMPARE(calls[1].summary, QString::fromStdString("[KORVANE][OK] " + host + " - 모든 장치 정상"));
        // The all-clear takes the critical notification's place rather than leaving it on the screen.
        QCOMPARE(calls[0].replaces, 0u);
        QVERIFY(calls[1].replaces != 0);
        run_next_check();
        QCOMPARE(recorded_notifications().size(), size_t(2));
    }

    // One row per way a notification can go: through services that never answer, refuse, read markup or
    // read none, and with no service at all. Only a notification someone can see counts as shown (an alert
    // counted as shown is held back for the resend interval); a body is escaped unless the service has said
    // it reads no markup; a service that never answers holds neither the window nor the job.
    void what_counts_as_shown_and_what_is_escaped() {
        if (const char* service = std::getenv("KORVANE_NOTIFY_SERVICE"); !service || std::string(service) != "none")
            QSKIP("run with KORVANE_NOTIFY_SERVICE=none");
        const QString raw = "Evil <b>&Co</b> | 85°C", escaped = "Evil &lt;b&gt;&amp;Co&lt;/b&gt; | 85°C";
        struct Row {
            QString service; ///< the fake service's mode; empty: none
            bool tray_icon;  ///< a shown tray icon to carry a balloon
            bool shown;
            std::optional<QString> body; ///< what the service was sent; nothing: no call
        };
        const std::vector<Row> rows = {
            {"silent", false, false, escaped},
            {"error", false, false, raw},
            {"markup", false, true, escaped},
            // With neither a service nor a tray, the open window shows the alert itself (a banner).
            {"plain", false, true, raw},
            {"", false, true, std::nullopt},
            {"", true, true, std::nullopt},
        };
        for (const Row& row : rows) {
            QProcess service;
            if (!row.service.isEmpty()) {
                service.start("/usr/bin/python3",
                              {QString(KORVANE_SOURCE_DIR) + "/tests/support/fake_notification_service.py", row.service, "60"});
                QVERIFY(service.waitForStarted());
                // Owned by this one, not the desktop's service the bus would start on the first call.
                QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.Notifications"));
            }
            test::TestWindow window(row.tray_icon);
            window->show();
            if (row.tray_icon) {
                window->minimize_to_tray();
                QTRY_VERIFY(!window->runner().busy());
            }
            QTest::qWait(300); // the capabilities' answer, where one comes
            const std::size_t calls_before = recorded_notifications().size();
            std::optional<bool> shown;
            window->notifier().show({"[KORVANE][CRITICAL] 제목", raw.toStdString(), Severity::Critical},
                                    [&](bool done) { shown = done; });
            bool later = false;
            QTimer::singleShot(0, [&] { later = true; });
            QTRY_VERIFY(later);                                 // the window goes on whatever the service does
            QTRY_VERIFY_WITH_TIMEOUT(shown.has_value(), 15000); // a blocking call would hold for 25 s, twice
            QVERIFY2(*shown == row.shown, qPrintable("service: " + row.service + (row.tray_icon ? ", tray icon" : "")));
            const auto calls = recorded_notifications();
            QCOMPARE(calls.size(), calls_before + (row.body ? 1 : 0));
            if (row.body)
                QCOMPARE(calls.back().body, *row.body);
            const bool banner = row.service.isEmpty() && !row.tray_icon;
            QCOMPARE(window.find("alert_banner")->isVisible(), banner);
            if (banner)
                QCOMPARE(window.find<QLabel>("alert_banner_text")->text(), "[KORVANE][CRITICAL] 제목\n" + raw);
            service.kill();
            service.waitForFinished();
        }
    }
};

QTEST_MAIN(DesktopNotifyTest)
#include "desktop_notify_test.moc"

// The tray for real: an X server with a notification-area host (see with_tray_host.sh).
#include "desktop/dashboard/dashboard_page.h"
#include "desktop/kit/theme.h"
#include "desktop/tray/tray.h"
#include "tests/desktop/test_window.h"
#include "view/palette.h"
#include "view/presentation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QtTest>

#include <cstdlib>

using namespace korvane;

namespace {

/// A click of the real pointer through the X server, as a user would.
void click_at(QPoint global, int button) {
    QProcess::execute("xdotool",
                      {"mousemove", QString::number(global.x()), QString::number(global.y()), "click", QString::number(button)});
}

/// The icon sits in the host's panel at the screen's top right; until then Qt reports a placeholder at 0, 0.
bool embedded(const QSystemTrayIcon& icon) { return icon.geometry().x() > 0 && !icon.geometry().isEmpty(); }

/// Whether some pixel has the colour's hue. The host scales the picture down, so the thin outline is
/// blended with white; the hue survives that blend, the exact value does not.
bool shows_colour(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int hue_gap = std::abs(pixel.hsvHue() - colour.hsvHue());
            if (pixel.hsvSaturationF() > 0.25 && std::min(hue_gap, 360 - hue_gap) <= 12)
                return true;
        }
    return false;
}

/// The child process of `ending_from_the_tray_while_a_job_runs`: the real launcher path, a check that
/// hangs in smartctl, hiding into the tray, then "프로그램 종료" from the icon's menu.
[[noreturn]] void exit_while_running(int argc, char** argv, const char* base_dir, const char* smartctl) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [poll, smartctl] {
        MainWindow* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            window = window ? window : qobject_cast<MainWindow*>(widget);
        if (!window)
            return;
        if (!window->tray().active()) {
            window->form().text("smartctl_path")->set(QString::fromUtf8(smartctl));
            window->findChild<QAbstractButton*>("btn_sidebar_check")->click();
            window->minimize_to_tray();
            return;
        }
        const auto& icon = window->tray().icons().begin()->second->icon;
        if (!embedded(*icon))
            return;
        poll->stop();
        icon->contextMenu()->actions().last()->trigger();
    });
    poll->start(50);
    const int code = run_window(make_startup_values(base_dir), [](const QString&) {});
    std::_Exit(code);
}

} // namespace

class TrayHostTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000); }

    void icons_sit_in_the_tray_and_answer_the_pointer() {
        test::TempDir dir;
        StartupValues startup = make_startup_values(dir.path());
        QVERIFY2(startup.tray_available, qPrintable(startup.tray_unavailable_reason));
        auto prompts = std::make_unique<test::RecordingPrompts>();
        auto* shown = prompts.get();
        MainWindow window(startup, std::move(prompts));
        test::FakeSmartctl fake; // monitoring starts with the hiding; its checks find no drive
        fake.add_output("scan", R"({"devices": []})");
        window.form().text("smartctl_path")->set(QString::fromStdString(fake.executable()));
        window.show();
        test::show_drives(window, {test::sample_drive("/dev/sda", 45, "ok"), test::sample_drive("/dev/sdb", 71, "warning")});
        window.minimize_to_tray();
        QVERIFY2(shown->shown.empty(), qPrintable(shown->shown.empty() ? "" : shown->shown.back().text));
        QVERIFY(window.tray().active());
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(window.tray().icons().size(), size_t(2));

        // Each icon is embedded in the host, and the host shows its picture. The host lays its panel out
        // again as icons arrive and repaints them, so a grab may catch an icon moved or blank for a moment:
        // look where the icon is now, and one sighting of its colour is enough.
        for (const auto& [key, tray_icon] : window.tray().icons())
            QTRY_VERIFY_WITH_TIMEOUT(embedded(*tray_icon->icon), 10000);
        const std::pair<std::size_t, const char*> expected[] = {{0, palette::kGreen}, {1, palette::kAmber}};
        for (const auto& [index, colour] : expected) {
            const auto& icon = window.tray().icons().at(device_key(window.dashboard().results()[index], index))->icon;
            const auto screen_shows_colour = [&icon, colour = colour] {
                const QRect area = icon->geometry();
                return shows_colour(
                    QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(),
                    QColor(colour));
            };
            bool seen = false;
            QTRY_VERIFY_WITH_TIMEOUT((seen = seen || screen_shows_colour()), 5000);
        }

        // A real right click opens the menu; choosing "모니터링" reaches the window's own thread.
        const auto& first = window.tray().icons().begin()->second->icon;
        QVERIFY(window.runner().monitoring());
        click_at(first->geometry().center(), 3);
        QMenu* menu = first->contextMenu();
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 5000);
        QAction* monitoring = menu->actions().at(11);
        QCOMPARE(monitoring->text(), QString("모니터링"));
        click_at(menu->mapToGlobal(menu->actionGeometry(monitoring).center()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!window.runner().monitoring(), 5000);
        QCOMPARE(window.tray().icons().size(), size_t(2));

        // A left click on an icon brings the window back and removes every icon.
        QTRY_VERIFY(!window.tray().icons().empty() && embedded(*window.tray().icons().begin()->second->icon));
        click_at(window.tray().icons().begin()->second->icon->geometry().center(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 5000);
        QVERIFY(window.tray().icons().empty() && !window.tray().active());
    }

    // No notification service on the bus here: the alert is the tray icon's own balloon, and clicking it
    // brings the window back on the problem drive.
    void without_a_notification_service_the_alert_is_a_balloon() {
        test::TempDir dir;
        test::FakeSmartctl fake;
        fake.add_output("scan", R"({"devices": [{"name": "/dev/sda"}, {"name": "/dev/nvme0"}]})");
        fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
        fake.add_fixture("/dev/nvme0", "nvme-samsung-mzwll3t2-failed-critical-warning.json");
        MainWindow window(make_startup_values(dir.path()), std::make_unique<test::RecordingPrompts>());
        window.form().text("smartctl_path")->set(QString::fromStdString(fake.executable()));
        window.form().text("smtp.host")->set("");
        window.show();
        window.minimize_to_tray();
        QTRY_VERIFY_WITH_TIMEOUT(window.runner().next_run_pending(), 10000);
        const QString log = window.findChild<QTextEdit*>("log_text")->toPlainText();
        QVERIFY2(log.contains("] 문제 감지 알림 발송 완료 (발송: desktop)\n"), qPrintable(log));
        QWidget* balloon = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((balloon =
                                      [] {
                                          for (QWidget* widget : QApplication::topLevelWidgets())
                                              if (widget->isVisible() &&
                                                  QString(widget->metaObject()->className()) == "QBalloonTip")
                                                  return widget;
                                          return static_cast<QWidget*>(nullptr);
                                      }()),
                                 5000);
        window.show_page(MainWindow::Page::Settings);
        click_at(balloon->mapToGlobal(balloon->rect().center()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible() && window.current_page() == MainWindow::Page::Dashboard, 5000);
        QCOMPARE(window.dashboard().selected_key(), device_key(window.dashboard().results().at(1), 1));
        QVERIFY(!window.tray().active());
    }

    void ending_from_the_tray_while_a_job_runs() {
        test::TempDir dir;
        test::FakeSmartctl fake;
        fake.add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat"}]})");
        fake.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
        fake.set_delay_seconds("/dev/sda", 20);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(), {"--exit-while-running", QString::fromStdString(dir.path().string()),
                                                              QString::fromStdString(fake.executable())});
        QVERIFY(child.waitForFinished(30000));
        qInfo("ended %lld ms after start while smartctl still had 20 s to go", clock.elapsed());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(std::filesystem::exists(dir / "config.json"));
    }
};

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--exit-while-running")
        exit_while_running(1, argv, argv[2], argv[3]);
    QApplication app(argc, argv);
    TrayHostTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tray_host_test.moc"

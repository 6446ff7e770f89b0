// The window as a screen reader sees it: AT-SPI on a session bus of its own (with_accessibility_bus.sh).
// The window lives in this process and keeps serving its events while the walker reads it from outside.
#include "desktop/dashboard/dashboard_page.h"
#include "tests/desktop/test_window.h"

#include <QProcess>
#include <QtTest>

using namespace korvane;

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void every_control_and_figure_has_a_name_on_every_page() {
        if (!qEnvironmentVariableIsSet("KORVANE_ATSPI"))
            QSKIP("run through with_accessibility_bus.sh");
        test::TestWindow window;
        DeviceResult hot = test::sample_drive("/dev/nvme1", 82, "critical");
        hot.issues = {{Severity::Critical, "온도가 임계치 초과입니다. 현재 82°C / 기준 80°C"}};
        test::show_drives(*window.window, {test::sample_drive("/dev/nvme0", 41), hot, test::sample_drive("/dev/sda", 38)});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window.get()));
        for (const MainWindow::Page page :
             {MainWindow::Page::Dashboard, MainWindow::Page::Settings, MainWindow::Page::Kakao, MainWindow::Page::Logs}) {
            window->show_page(page);
            QProcess walker;
            walker.setProcessChannelMode(QProcess::MergedChannels);
            QStringList arguments = {KORVANE_ATSPI_WALK, QString::number(QCoreApplication::applicationPid())};
            if (page == MainWindow::Page::Dashboard) // the critical card says so, and why
                arguments << "CRITICAL"
                          << "온도가 임계치 초과입니다";
            walker.start("/usr/bin/python3", arguments);
            // Waited for with the event loop running: the walker's questions are answered on this thread.
            QTRY_VERIFY_WITH_TIMEOUT(walker.state() == QProcess::NotRunning, 120000);
            const QString said = QString::fromUtf8(walker.readAll());
            qInfo("%s page, as a screen reader reads it:\n%s", qPrintable(MainWindow::page_name(page)), qPrintable(said));
            QVERIFY2(walker.exitStatus() == QProcess::NormalExit && walker.exitCode() == 0, qPrintable(said));
        }
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"

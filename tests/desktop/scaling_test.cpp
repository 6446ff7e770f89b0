// The window on the screen it opens on, whatever its size and scaling (see check_scaling.sh): it fits the
// free area, can be made small enough, and no page needs sideways scrolling or cuts its actions off.
#include "desktop/dashboard/dashboard_page.h"
#include "tests/desktop/test_window.h"

#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace korvane;

class ScalingTest : public QObject {
    Q_OBJECT

private slots:
    void the_window_fits_and_no_page_scrolls_sideways() {
        test::TestWindow window;
        std::vector<DeviceResult> drives;
        for (int i = 0; i < 5; ++i)
            drives.push_back(test::sample_drive("/dev/nvme" + std::to_string(i), 40 + i, i == 2 ? "critical" : "ok"));
        test::show_drives(*window.window, drives);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window.get()));
        const QRect free = window->screen()->availableGeometry();
        const QString where = QStringLiteral("%1x%2 logical").arg(free.width()).arg(free.height());
        QVERIFY2(free.contains(window->frameGeometry()), qPrintable(where));
        QVERIFY2(window->minimumWidth() <= free.width() && window->minimumHeight() <= free.height(), qPrintable(where));
        if (free.width() >= 1156 && free.height() >= 758)
            QCOMPARE(window->size(), QSize(1140, 710));

        for (const MainWindow::Page page :
             {MainWindow::Page::Dashboard, MainWindow::Page::Settings, MainWindow::Page::Kakao, MainWindow::Page::Logs}) {
            window->show_page(page);
            window->dashboard().follow_window_geometry();
            QTest::qWait(20);
            for (QScrollArea* area : window->findChildren<QScrollArea*>())
                if (area->isVisible())
                    QVERIFY2(!area->horizontalScrollBar()->isVisible(),
                             qPrintable(QStringLiteral("%1: %2 scrolls sideways (%3)")
                                            .arg(MainWindow::page_name(page), area->objectName(), where)));
            // The logs page's summary shows every line; the page scrolls for it rather than cutting it off.
            if (page == MainWindow::Page::Logs) {
                auto* summary = window.find<QLabel>("alert_summary_label");
                QVERIFY2(summary->height() >= summary->heightForWidth(summary->width()),
                         qPrintable(QStringLiteral("the logs page's summary is cut: %1 of %2 pixels (%3)")
                                        .arg(summary->height())
                                        .arg(summary->heightForWidth(summary->width()))
                                        .arg(where)));
            }
            // The actions of the sidebar are on the window, whole.
            for (const char* name : {"btn_sidebar_check", "btn_sidebar_tray"}) {
                auto* button = window.find<QWidget>(name);
                const QRect place(button->mapTo(window.window.get(), QPoint(0, 0)), button->size());
                QVERIFY2(window->rect().contains(place) && button->height() >= button->fontMetrics().height(),
                         qPrintable(QStringLiteral("%1 cut off on %2 (%3)").arg(name, MainWindow::page_name(page), where)));
            }
        }
    }
};

QTEST_MAIN(ScalingTest)
#include "scaling_test.moc"

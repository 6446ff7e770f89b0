// The window with the keyboard alone: every walk starts at the window's first focus and only presses keys.
#include "desktop/dashboard/dashboard_page.h"
#include "engine/state/accepted_counts.h"
#include "tests/desktop/test_window.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace korvane;

namespace {

QWidget* focused() { return QApplication::focusWidget(); }

/// Presses Tab until the widget named `name` has the focus; fails with the way taken when it never does.
bool tab_to(const QString& name, int limit = 120) {
    QStringList way;
    for (int i = 0; i < limit; ++i) {
        if (focused() && focused()->objectName() == name)
            return true;
        way << (focused() ? focused()->objectName() + "(" + focused()->accessibleName() + ")" : "-");
        QTest::keyClick(focused() ? focused() : QApplication::activeWindow(), Qt::Key_Tab);
    }
    qWarning("never reached %s; the way: %s", qPrintable(name), qPrintable(way.join(" > ")));
    return false;
}

void press(Qt::Key key) { QTest::keyClick(focused(), key); }

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestWindow> window_;
    std::unique_ptr<test::FakeSmartctl> fake_;

    test::TestWindow& open_window() {
        fake_ = std::make_unique<test::FakeSmartctl>();
        fake_->add_output("scan",
                          R"({"devices": [{"name": "/dev/sda", "type": "sat"}, {"name": "/dev/nvme0", "type": "nvme"}]})");
        fake_->add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
        fake_->add_fixture("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json");
        window_ = std::make_unique<test::TestWindow>();
        window_->form().text("smartctl_path")->set(QString::fromStdString(fake_->executable()));
        (*window_)->show();
        (*window_)->activateWindow();
        if (!QTest::qWaitForWindowActive(window_->window.get()))
            qFatal("the window never became active");
        return *window_;
    }

    /// Presses 점검 with the keyboard and waits for the check of both drives to end; false when it does not.
    static bool check_from_the_keyboard(test::TestWindow& window) {
        if (!tab_to("btn_sidebar_check"))
            return false;
        press(Qt::Key_Space);
        return QTest::qWaitFor([&] { return window->dashboard().results().size() == 2 && !window->runner().busy(); }, 5000);
    }

private slots:
    void cleanup() { window_.reset(); }

    // A new window starts with the keyboard on the check that finds the drives, not in the search box (whose
    // caret would wake the shown window several times a second).
    void the_first_focus_is_never_the_search_box() {
        test::TestWindow& window = open_window();
        QTRY_VERIFY(focused() && focused()->objectName() == "btn_sidebar_check");
        QVERIFY(window.find<QWidget>("search_box")->findChild<QLineEdit*>()->focusPolicy() != Qt::NoFocus); // still reachable
    }

    void dashboard_check_then_accept_the_critical_drives_counts() {
        test::TestWindow& window = open_window();
        QVERIFY(check_from_the_keyboard(window));
        QCOMPARE(window.prompts->shown.back().title, QString("디스크 점검"));
        // The box closed: the keyboard is back on 점검, so the next Space checks again rather than hiding the window.
        QTRY_COMPARE(focused()->objectName(), QString("btn_sidebar_check"));
        QTRY_VERIFY(window.find<QWidget>("device_card")->isVisible()); // new cards show once the event loop turns

        // To the drive list; Down to the critical card (the 970 EVO with media errors), Enter selects it.
        QVERIFY(tab_to("device_card"));
        while (!focused()->accessibleName().contains("CRITICAL") && focused()->objectName() == "device_card")
            press(Qt::Key_Down);
        QVERIFY2(focused()->accessibleName().contains("CRITICAL"), qPrintable(focused()->accessibleName()));
        press(Qt::Key_Return);
        QTRY_VERIFY(window->dashboard().selected_result() &&
                    window->dashboard().selected_result()->severity == Severity::Critical);

        window.prompts->yes_no.push_back(true);
        QVERIFY(tab_to("btn_accept_counts"));
        press(Qt::Key_Return);
        QCOMPARE(window.prompts->shown.back().title, QString("현재 오류 수 확인"));
        QTRY_VERIFY(!window->runner().busy());
        QTRY_VERIFY(window.log().contains("현재 오류 수를 확인했습니다"));
    }

    void tab_follows_the_eye_and_the_list_is_one_stop() {
        test::TestWindow& window = open_window();
        QVERIFY(check_from_the_keyboard(window));
        QTRY_VERIFY(window->findChild<QWidget*>("device_card") && window.find<QWidget>("device_card")->isVisible());
        // From the search field: the drive list comes before the summary's commands and the detail.
        window.find<QWidget>("entry_search")->setFocus();
        QStringList way;
        for (int i = 0; i < 6 && way.filter("btn_settings_shortcut").isEmpty(); ++i) {
            press(Qt::Key_Tab);
            way << focused()->objectName();
        }
        QVERIFY2(way.count("device_card") == 1, qPrintable(way.join(" > "))); // one stop for the whole list, arrows inside
        QVERIFY2(way.indexOf("device_card") < way.indexOf("btn_settings_shortcut"), qPrintable(way.join(" > ")));
        // A click on a card gives it the keyboard.
        window.find<QWidget>("btn_settings_shortcut")->setFocus();
        const auto cards = window.find("device_list_inner")->findChildren<QFrame*>("device_card");
        QTest::mouseClick(cards.back(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(focused()->objectName(), QString("device_card"));
    }

    void settings_are_reached_and_saved_by_keys() {
        test::TestWindow& window = open_window();
        QVERIFY(tab_to("nav_settings"));
        press(Qt::Key_Return);
        QCOMPARE(window->current_page(), MainWindow::Page::Settings);
        // Every field on the way, the multi-line list too, hands Tab on.
        QVERIFY(tab_to("btn_save_settings_page"));
        press(Qt::Key_Return);
        QTRY_VERIFY(window.log().contains("설정 저장 완료"));
    }

    void closing_goes_through_the_prompt_by_keys() {
        test::TestWindow& window = open_window();
        // The close button (the window manager's Alt+F4) asks; Tab goes round the answers, Enter presses the
        // focused one.
        QTimer::singleShot(0, qApp, [] {
            QTRY_VERIFY(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
            QWidget* prompt = QApplication::activeModalWidget();
            QApplication::setActiveWindow(prompt);
            QVERIFY(QTest::qWaitForWindowActive(prompt));
            QCOMPARE(focused()->objectName(), QString("close_prompt_exit")); // the suggested answer first (no tray here)
            press(Qt::Key_Tab);
            QVERIFY(tab_to("close_prompt_exit"));
            press(Qt::Key_Return);
        });
        window->close();
        QTRY_VERIFY(window->exiting());
        window_->window.release(); // the exit sequence deletes the window itself
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"

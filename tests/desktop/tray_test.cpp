// Tray icon pictures and bookkeeping, the close prompt and the exit sequence, offscreen.
#include "desktop/dashboard/dashboard_page.h"
#include "desktop/kit/theme.h"
#include "desktop/tray/tray.h"
#include "tests/desktop/test_window.h"
#include "view/palette.h"
#include "view/presentation.h"

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace korvane;

namespace {

// Adds up the red, green and blue differences and leaves alpha out. Colours that differ by 20, 15
// and 0 sum to 35 and pass the default limit of 40, while 20 on each channel sums to 60 and fails.
bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

/// The box of the pixels inside the face that carry `colour` (the drawn number).
QRect ink_box(const QImage& image, QColor colour) {
    // Starts as a null rectangle, which uniting ignores, so the first match sets the box. With no
    // match it stays null, with width and height 0.
    QRect box;
    // Scanning 8 to 51 keeps clear of the outline near the edge. For warning and critical drives
    // the outline has the number's colour and would otherwise stretch the box to the whole face.
    for (int y = 8; y < 52; ++y)
        for (int x = 8; x < 52; ++x)
            if (near(image.pixelColor(x, y), colour, 60))
                box |= QRect(x, y, 1, 1);
    return box;
}

/// Answers the next modal dialog: `act` runs on it once it is open.
void when_dialog_opens(std::function<void(QDialog*)> act) {
    // Call this before the code that opens the dialog. That code blocks in the dialog's own event
    // loop, and the zero timer fires from inside it.
    QTimer::singleShot(0, qApp, [act = std::move(act)] {
        // On a time-out the macro returns from this lambda alone: the failure is recorded, but
        // `act` does not run and the test function goes on.
        QTRY_VERIFY(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
        act(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    });
}

} // namespace

// Qt Test runs the private slots as separate tests on one object. They share `prompts_` and
// `fake_`, which make_window refills, so both belong to the window made last.
class TrayTest : public QObject {
    Q_OBJECT

    test::RecordingPrompts* prompts_ = nullptr;
    // Kept as a member because the window's settings hold just the path of its executable, and the
    // checks run after make_window has returned.
    std::unique_ptr<test::FakeSmartctl> fake_;

    /// A window whose checks read one drive from a stand-in smartctl, with no alert channel at all.
    std::unique_ptr<test::TestWindow> make_window(bool tray) {
        // An empty reason means the tray can be used. The text given otherwise is the one
        // hiding_is_refused_without_a_tray expects at the end of the refusal prompt.
        auto window = std::make_unique<test::TestWindow>(tray, [tray](StartupValues& startup) {
            startup.tray_unavailable_reason = tray ? QString() : QStringLiteral("알림 영역 없음");
        });
        prompts_ = window->prompts;
        fake_ = std::make_unique<test::FakeSmartctl>();
        fake_->add_output("scan", R"({"devices": [{"name": "/dev/sda", "type": "sat"}]})");
        fake_->add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
        window->form().text("smartctl_path")->set(QString::fromStdString(fake_->executable()));
        window->form().flag("desktop_notify")->set(false);
        (*window)->show();
        return window;
    }

    // Callers pass a log line from the "] " before its message to its newline, so a longer message
    // that merely contains the same words is not counted.
    static int count(const QString& text, const QString& part) { return text.count(part); }

private slots:
    void the_number_is_rounded_half_to_even_and_clamped() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Ties show the rounding rule: 45.5 goes up to 46 and 44.5 down to 44, where rounding
        // halves up would give 45. The result has to fit two characters, so 99.5 rounds to 100 and
        // is cut to 99, and -12 becomes -9 because the minus sign takes one place. A missing, NaN
        // or infinite reading gives "--".
        const std::vector<std::pair<std::optional<double>, QString>> cases = {
            {std::nullopt, "--"}, {nan, "--"}, {INFINITY, "--"}, {45.5, "46"}, {44.5, "44"}, {120, "99"},
            {99.5, "99"},         {-12, "-9"}, {-3.4, "-3"},     {0, "0"},     {37, "37"}};
        for (const auto& [value, expected] : cases)
            QCOMPARE(short_temp_for_tray(value), expected);
    }

    void the_picture_shows_the_severity_and_a_centred_number() {
        struct Case {
            DeviceResult item;
            QColor outline, number;
        };
        using namespace palette;
        // The outline takes the severity's colour. The number stays in ink while the drive is fine
        // and takes that colour for a warning or critical state. An empty severity is drawn like
        // "ok".
        const Case cases[] = {{test::sample_drive("a", 45, "ok"), QColor(kGreen), QColor(kInk)},
                              {test::sample_drive("b", 71, "warning"), QColor(kAmber), QColor(kAmber)},
                              {test::sample_drive("c", 85, "critical"), QColor(kRed), QColor(kRed)},
                              {test::sample_drive("d", 40, ""), QColor(kGreen), QColor(kInk)}};
        for (const Case& c : cases) {
            const QImage image = create_tray_image(c.item);
            QCOMPARE(image.size(), QSize(64, 64));
            QVERIFY(image.hasAlphaChannel());
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);                // transparent corner
            QVERIFY(near(image.pixelColor(30, 3), c.outline));          // top edge of the outline
            QVERIFY(near(image.pixelColor(3, 30), c.outline));          // left edge
            QVERIFY(near(image.pixelColor(30, 6), QColor(kWhite), 10)); // the face inside it
            const QColor shadow = image.pixelColor(59, 45);             // right of the face
            // A value strictly between 30 and 70 out of 255 means a translucent shadow: an opaque
            // face reaching this far or an empty background would both fail.
            QVERIFY2(shadow.alpha() > 30 && shadow.alpha() < 70, qPrintable(QString::number(shadow.alpha())));
            // Two digits of about 38 pixels, centred 2 pixels up and left of the middle.
            const QRect ink = ink_box(image, c.number);
            // This also catches a number that was not found, since its null box measures 0 by 0.
            QVERIFY2(ink.height() >= 20 && ink.width() >= 24, qPrintable(QString("%1x%2").arg(ink.width()).arg(ink.height())));
            // The middle of a 64-pixel picture is 32, and the shift of 2 makes it 30. A box centre
            // from 28 to 32 passes on both axes.
            QVERIFY2(std::abs(ink.center().x() - 30) <= 2 && std::abs(ink.center().y() - 30) <= 2,
                     qPrintable(QString("%1,%2").arg(ink.center().x()).arg(ink.center().y())));
        }
        // Different numbers give different pictures; the same drive the same picture.
        QVERIFY(create_tray_image(test::sample_drive("a", 46)) != create_tray_image(test::sample_drive("a", 44)));
        // The two drives differ in name and share the temperature, so this also shows that the
        // name has no influence on the picture.
        QVERIFY(create_tray_image(test::sample_drive("a", 46)) == create_tray_image(test::sample_drive("b", 46)));
    }

    void the_fallback_icon_stands_for_the_application() {
        auto window = make_window(true);
        const DeviceResult fallback = build_fallback_tray_item();
        QCOMPARE(build_tray_title(fallback, 0), QString("Korvane | -- | OK"));
        DeviceTrayIcon icon(&(*window)->tray(), fallback, 0);
        QCOMPARE(icon.key, device_key(fallback, 0));
        // Constructing the object creates no system tray icon yet, so the menu can be examined
        // without showing anything.
        QVERIFY(!icon.icon);
        const auto menu = icon.build_menu();
        QStringList captions;
        for (QAction* action : menu->actions())
            captions << (action->isSeparator() ? "-" : action->text() + (action->isEnabled() ? "" : " (off)"));
        // Separators take up positions too: in this list the monitoring entry is number 11 counted
        // from 0, the index used here and in the hiding test. Adding or moving an entry means
        // changing those indexes.
        QCOMPARE(captions,
                 (QStringList{"대시보드 열기", "-", "장치: Korvane (off)",
                              "연결: " + QString::fromStdString(device_subtitle(fallback)) + " (off)", "온도: -- (off)",
                              "수명: -- (off)", "SMART: " + QString::fromStdString(format_smart_text(fallback)) + " (off)",
                              "상태: OK (off)", "이슈: 트레이 대기 중 (off)", "-", "지금 점검", "모니터링", "프로그램 종료"}));
        QCOMPARE(menu->defaultAction()->text(), QString("대시보드 열기"));
        // A menu action only posts its command; the window runs it from its own event loop.
        menu->actions().at(11)->trigger();
        // Has to come straight after the trigger, before any wait runs the event loop. It would
        // fail if the action called the window directly.
        QVERIFY(!(*window)->runner().monitoring());
        QTRY_VERIFY((*window)->runner().monitoring());

        auto unavailable = make_window(false);
        // Without a usable tray the constructor throws, so callers must check for the tray before
        // they build an icon.
        QVERIFY_THROWS_EXCEPTION(std::exception, DeviceTrayIcon(&(*unavailable)->tray(), fallback, 0));
    }

    // The start at sign-in: into the tray with monitoring, or, with no tray, the window with monitoring;
    // another start's request brings it out.
    void a_tray_start_and_a_request_to_come_forward() {
        for (const bool tray : {true, false}) {
            auto window = make_window(tray);
            (*window)->start_in_tray();
            QCOMPARE((*window)->tray().active(), tray);
            QCOMPARE((*window)->isVisible(), !tray);
            QVERIFY((*window)->runner().monitoring());
            (*window)->bring_forward();
            // Coming forward undoes the tray part alone: the icons go and the window shows, while
            // monitoring goes on.
            QVERIFY((*window)->isVisible() && !(*window)->tray().active());
            QVERIFY((*window)->tray().icons().empty());
            QVERIFY((*window)->runner().monitoring());
            // The window is destroyed at the end of this pass, so the check that the start set off
            // is allowed to finish first.
            QTRY_VERIFY(!(*window)->runner().busy());
        }
    }

    void hiding_follows_the_drives_and_restoring_removes_every_icon() {
        auto window = make_window(true);
        (*window)->minimize_to_tray();
        QVERIFY((*window)->tray().active() && !(*window)->isVisible());
        QCOMPARE((*window)->tray().icons().size(), size_t(1));
        // Good just until the first reading arrives, when the drive's icon takes the place of this
        // one. The waits below run the event loop, so the reference is not used after them.
        const DeviceTrayIcon& fallback = *(*window)->tray().icons().begin()->second;
        QCOMPARE(fallback.item.identity.serial, std::string("APP-TRAY-MAIN"));
        QVERIFY(fallback.icon && fallback.icon->isVisible());
        QCOMPARE(fallback.icon->toolTip(), QString("Korvane | -- | OK"));
        // Hiding turns monitoring on; without a channel its runs still read the drives, which says so once.
        QVERIFY((*window)->runner().monitoring());
        QTRY_COMPARE((*window)->runner().next_run_text(), QString("점검만 (알림 없음)"));
        QVERIFY(prompts_->shown.empty());
        QCOMPARE((*window)->tray().icons().size(), size_t(1));
        QCOMPARE((*window)->tray().icons().begin()->second->item.identity.serial,
                 (*window)->dashboard().results().at(0).identity.serial);
        (*window)->runner().findChild<QTimer*>("monitor_timer")->start(0); // the next run, without the wait
        // Hiding started the first run and the timer set to 0 the second, hence 2.
        QTRY_COMPARE(count(window->log(), "] 작업 시작: monitor\n"), 2);
        // Let the run end before show_drives puts in its own readings, or its late result could
        // replace them.
        QTRY_VERIFY(!(*window)->runner().busy());
        QCOMPARE(count(window->log(), "] 알림 채널이 없어 점검만 합니다\n"), 1);

        test::show_drives(*window->window, {test::sample_drive("/dev/sda", 45), test::sample_drive("/dev/sdb", 71, "warning"),
                                            test::sample_drive("/dev/sdc", std::nullopt)});
        QCOMPARE((*window)->tray().icons().size(), size_t(3));
        // Plain pointers kept to compare identity after the next update. The one for /dev/sdb
        // refers to a removed icon from then on and must not be followed.
        std::map<std::string, DeviceTrayIcon*> before;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string key = device_key((*window)->dashboard().results()[i], i);
            QVERIFY((*window)->tray().icons().contains(key));
            before[key] = (*window)->tray().icons().at(key).get();
        }
        // The hover text ends with the time of the reading.
        const QString hover = before.begin()->second->icon->toolTip();
        // Three separators mean four parts. In a display time such as 2025-01-01 00:00:00, the
        // five characters from position 11 are the hour and minute.
        QVERIFY2(hover.count(" | ") == 3 &&
                     hover.endsWith(QString::fromStdString(format_display_local(local_now()).substr(11, 5)) + " 점검"),
                 qPrintable(hover));

        // A vanished drive loses its icon; the others keep theirs and get the new state.
        test::show_drives(*window->window, {test::sample_drive("/dev/sda", 50), test::sample_drive("/dev/sdc", 30)});
        QCOMPARE((*window)->tray().icons().size(), size_t(2));
        const std::string sda = device_key((*window)->dashboard().results()[0], 0);
        QCOMPARE((*window)->tray().icons().at(sda).get(), before.at(sda));
        QVERIFY((*window)->tray().icons().at(sda)->icon->toolTip().contains("50°C"));

        // Three monitoring intervals (5 minutes) without a new reading: greyed and called old, until the next one.
        TrayController& tray = (*window)->tray();
        // Stays valid through the updates below because /dev/sda keeps its icon object.
        // restore_from_tray removes it, so it is not used after that.
        QSystemTrayIcon& sda_icon = *tray.icons().at(sda)->icon;
        // QImage equality also compares the format, so both sides are brought to the same one
        // before their pixels are compared.
        const auto picture = [&] {
            return sda_icon.icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const QImage fresh = picture();
        // Moving the clock changes nothing by itself; refresh_freshness has to run to apply it.
        // The limit is 3 × 5 = 15 minutes, so 14 still counts as fresh and 16 as old.
        tray.clock = [] { return local_now() + std::chrono::minutes(14); };
        tray.refresh_freshness();
        QVERIFY(!sda_icon.toolTip().contains("오래된 값") && picture() == fresh);
        tray.clock = [] { return local_now() + std::chrono::minutes(16); };
        tray.refresh_freshness();
        QVERIFY2(sda_icon.toolTip().contains(" | 오래된 값 · "), qPrintable(sda_icon.toolTip()));
        // Stale: the picture changes, and its outline turns grey whatever the drive's state (amber here).
        QVERIFY(picture() != fresh);
        const QColor face = picture().pixelColor(4, 30); // on the outline, amber for a warning when fresh
        QVERIFY2(face.red() == face.green() && face.green() == face.blue(), qPrintable(face.name()));
        // Put back before the new readings arrive, or they would be judged 16 minutes old at once.
        tray.clock = [] { return local_now(); };
        test::show_drives(*window->window, {test::sample_drive("/dev/sda", 50), test::sample_drive("/dev/sdc", 30)});
        QVERIFY(!sda_icon.toolTip().contains("오래된 값") && picture() == fresh);

        // Toggling monitoring from the tray keeps the icons in step, and the menu entry shows it.
        QAction* monitoring = sda_icon.contextMenu()->actions().at(11);
        QVERIFY(monitoring->isCheckable() && monitoring->isChecked());
        (*window)->toggle_monitoring();
        QVERIFY(!(*window)->runner().monitoring());
        // The entry is fetched again through the controller instead of through `monitoring`, so
        // the check also holds if toggling rebuilds the menu.
        QVERIFY(!tray.icons().at(sda)->icon->contextMenu()->actions().at(11)->isChecked());
        QCOMPARE((*window)->tray().icons().size(), size_t(2));

        (*window)->restore_from_tray();
        QVERIFY(!(*window)->tray().active() && (*window)->isVisible());
        QVERIFY((*window)->tray().icons().empty());
        QVERIFY(window->log().contains("] 시스템 트레이에서 창을 복원했습니다.\n"));
    }

    void hiding_is_refused_without_a_tray() {
        auto window = make_window(false);
        (*window)->minimize_to_tray();
        // A refusal has to leave everything as it was, monitoring included, which a successful
        // hide would have turned on.
        QVERIFY((*window)->isVisible() && !(*window)->tray().active() && !(*window)->runner().monitoring());
        QCOMPARE(prompts_->shown.back().title, QString("트레이 기능 필요"));
        QVERIFY(prompts_->shown.back().text.endsWith("\n현재 상태: 알림 영역 없음"));
    }

    void the_close_prompt_answers_by_key_and_button() {
        struct Case {
            bool tray;
            std::function<void(QDialog*)> act;
            QString expected;
        };
        // Builds an action that presses `k`, first moving the focus to the named button if there
        // is one. Without a name the key meets the focus the dialog opened with, which tests the
        // default answer. The values are captured by copy because the action runs after this call
        // has returned.
        const auto key = [](Qt::Key k, const char* button = nullptr) {
            return [k, button](QDialog* dialog) {
                if (button)
                    dialog->findChild<QPushButton*>(button)->setFocus();
                QTest::keyClick(dialog, k);
            };
        };
        const std::vector<Case> cases = {
            {true, key(Qt::Key_Return), "tray"},
            {true, key(Qt::Key_Enter, "close_prompt_cancel"), "cancel"}, // Enter presses the focused button
            {true, key(Qt::Key_Return, "close_prompt_exit"), "exit"},
            {true, key(Qt::Key_Escape), "cancel"},
            {true, [](QDialog* dialog) { dialog->close(); }, "cancel"},
            {true, [](QDialog* dialog) { dialog->findChild<QPushButton*>("close_prompt_exit")->click(); }, "exit"},
            {false, key(Qt::Key_Return), "exit"},
        };
        for (const Case& c : cases) {
            auto window = make_window(c.tray);
            QString focused, message;
            bool tray_enabled = false;
            QSize size;
            QString title;
            // The values are copied out and compared later. A failed check in here would return
            // before `act` closes the dialog, and prompt_close_action would go on waiting.
            // Capturing by reference works because that call blocks while these locals are alive.
            when_dialog_opens([&](QDialog* dialog) {
                focused = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
                message = dialog->findChild<QLabel*>("close_prompt_message")->text();
                tray_enabled = dialog->findChild<QPushButton*>("close_prompt_tray")->isEnabled();
                size = dialog->size();
                title = dialog->windowTitle();
                c.act(dialog);
            });
            // This call opens the dialog and fills the locals above, so it must come before the
            // checks on them.
            QCOMPARE((*window)->prompt_close_action(), c.expected);
            QCOMPARE(title, QString("프로그램 닫기"));
            QCOMPARE(size, QSize(430, 220));
            QCOMPARE(tray_enabled, c.tray);
            QCOMPARE(focused, QString(c.tray ? "close_prompt_tray" : "close_prompt_exit"));
            // Four lines normally, and a fifth with the explanation when there is no tray.
            QCOMPARE(message.split('\n').size(), c.tray ? 4 : 5);
            if (!c.tray)
                QVERIFY(message.endsWith("\n현재 트레이 기능을 사용할 수 없어 종료만 가능합니다."));
        }
    }

    void closing_the_window_asks_first() {
        auto window = make_window(true);
        when_dialog_opens([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
        (*window)->close();
        // Escape answers "cancel", so the close request is dropped and the window stays open.
        QVERIFY((*window)->isVisible() && !(*window)->exiting());
        when_dialog_opens([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
        (*window)->close();
        // Return takes the default answer, the tray, so closing hides the window instead of ending
        // the program.
        QVERIFY(!(*window)->isVisible() && (*window)->tray().active());
        QCOMPARE((*window)->tray().icons().size(), size_t(1));
    }

    void exit_cancels_the_schedule_removes_the_icons_and_happens_once() {
        auto owned = make_window(true);
        // Releasing it keeps the unique_ptr from deleting the window a second time. QPointer turns
        // null when the window is gone, which the last check waits for.
        QPointer<MainWindow> window = owned->window.release(); // the exit sequence deletes the window itself
        window->minimize_to_tray();
        // Waits until a next run is scheduled; otherwise there would be nothing for the exit to
        // cancel.
        QTRY_VERIFY(window->runner().monitoring() && window->runner().next_run_pending());
        QVERIFY(!window->tray().icons().empty());
        window->exit_application();
        QVERIFY(window->exiting() && !window->tray().active() && !window->runner().monitoring());
        QVERIFY(!window->runner().next_run_pending());
        QVERIFY(window->tray().icons().empty());
        QCOMPARE(window->prompt_close_action(), QString("exit")); // no prompt while shutting down
        // A second exit and a late restore must both do nothing: the window stays hidden and the
        // line about monitoring stopping is in the log once.
        window->exit_application();
        window->restore_from_tray();
        QVERIFY(!window->isVisible());
        QCOMPARE(count(window->findChild<QTextEdit*>("log_text")->toPlainText(), "] 자동 모니터링 중지\n"), 1);
        // The deletion comes from the event loop, which is why the window could still be examined
        // above. Any wait placed earlier could let it vanish before those checks.
        QTRY_VERIFY(window.isNull());
    }
};

// Supplies main() with the application object. The generated moc code is included below because a
// Q_OBJECT class is defined in this .cpp, and Qt Test finds the slots through it.
QTEST_MAIN(TrayTest)
#include "tray_test.moc"

/*
 * Asks what closing the window should mean and returns the answer as a CloseChoice. The dialog's
 * buttons and its Enter handling end it through done() with a ClosePromptResult value, which
 * exec() hands to ask_close_choice for translation. Whether the tray is offered shapes the
 * message, the enabled buttons, the first focus and the fallback for Enter.
 */
#include "desktop/dialogs/close_prompt.h"

#include "desktop/kit/theme.h"
#include "desktop/kit/widget_helpers.h"

#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {
namespace {

// The values serve twice: as the dialog's result codes and as indexes into the names array in the
// constructor. kCancel equals QDialog::Rejected, which is 0, so Qt's own reject path counts as
// cancel; kTray is 1 and kExit is 2.
enum ClosePromptResult { kCancel = QDialog::Rejected, kTray, kExit };

/// The three-way question of the close button. Enter presses the focused button (the suggested answer has
/// the focus first), Escape cancels.
class ClosePromptDialog : public QDialog {
public:
    // The first focus goes to the tray button, or to exit when the tray is not offered, because a
    // disabled button can't take the focus.
    ClosePromptDialog(QWidget* parent, bool tray_offered) : QDialog(parent), tray_offered_(tray_offered) {
        setObjectName(QStringLiteral("close_prompt"));
        setWindowTitle(QStringLiteral("프로그램 닫기"));
        setFixedSize(430, 220);
        setModal(true);
        setStyleSheet(QStringLiteral("QDialog#close_prompt { background: %1; }").arg(palette::kMistGrey));

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(0);
        QLabel* heading = make_label(this, QStringLiteral("프로그램 닫기"), 14, "bold", palette::kInk);
        heading->setAlignment(Qt::AlignLeft);
        column->addWidget(heading);
        QStringList lines = {QStringLiteral("X 버튼을 눌렀습니다."), QStringLiteral("원하는 동작을 선택하세요."),
                             QStringLiteral("- 트레이로 이동: 창만 숨기고 계속 실행"),
                             QStringLiteral("- 종료: 프로그램과 트레이 아이콘 모두 종료")};
        if (!tray_offered)
            lines << QStringLiteral("현재 트레이 기능을 사용할 수 없어 종료만 가능합니다.");
        message_ = make_label(this, lines.join('\n'), 10, "normal", palette::kSlate);
        message_->setObjectName(QStringLiteral("close_prompt_message"));
        message_->setWordWrap(true);
        // Fits the fixed width: 430 minus the two 18 pixel margins leaves 394, so long lines wrap
        // inside the dialog.
        message_->setMaximumWidth(390);
        message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addSpacing(8);
        column->addWidget(message_);
        column->addSpacing(16);
        // The stretch takes the spare height and keeps the buttons at the bottom edge, whether or
        // not the extra tray line is shown.
        column->addStretch(1);

        auto* bar = new QGridLayout();
        bar->setHorizontalSpacing(12);
        // Placeholders in order: background, text, pressed background, border, disabled
        // background, disabled text, focus border. The focused padding shrinks to make room for
        // the ring: 3 + 7 equals the normal 10 pixels of a borderless button, so its content
        // doesn't shift when the focus moves.
        const QString look = QStringLiteral("QPushButton { background: %1; color: %2; border: %4; padding: 10px 10px; }"
                                            "QPushButton:pressed { background: %3; }"
                                            "QPushButton:disabled { background: %5; color: %6; }"
                                            "QPushButton:focus { border: 3px solid %7; padding: 7px 7px; }");
        const QString disabled_bg = palette::kPaleGrey, disabled_text = palette::kGreySlate;
        // Column and choice are separate because the display order differs from the enum: the tray
        // button sits in column 0 but has the value 1. The click handler copies choice, as it runs
        // after this lambda's parameters are gone.
        const auto add = [&](int column_index, const QString& caption, const QString& style, int choice) {
            static const char* const names[] = {"close_prompt_cancel", "close_prompt_tray", "close_prompt_exit"};
            QPushButton* button = make_button(this, caption, [this, choice] { done(choice); });
            button->setObjectName(QString::fromLatin1(names[choice]));
            button->setFont(*ui_font(10, "bold"));
            button->setStyleSheet(style);
            // Buttons inside a dialog are auto-default otherwise, and QDialog would then pick one
            // for Enter itself. Turning this off leaves Enter to keyPressEvent.
            button->setAutoDefault(false);
            bar->addWidget(button, 0, column_index);
            bar->setColumnStretch(column_index, 1);
            return button;
        };
        tray_button = add(0, QStringLiteral("트레이로 이동"),
                          look.arg(palette::kBlueViolet, palette::kWhite, palette::kDarkBlueViolet, "none", disabled_bg,
                                   disabled_text, palette::kInk),
                          kTray);
        tray_button->setEnabled(tray_offered);
        exit_button = add(1, QStringLiteral("종료"),
                          look.arg(palette::kCrimson, palette::kWhite, palette::kDarkCrimson, "none", disabled_bg, disabled_text,
                                   palette::kInk),
                          kExit);
        cancel_button = add(2, QStringLiteral("취소"),
                            look.arg(palette::kSnowGrey, palette::kInk, palette::kPaleSlate,
                                     QStringLiteral("1px solid ") + palette::kSilverGrey, disabled_bg, disabled_text,
                                     palette::kDarkBlueViolet),
                            kCancel);
        column->addLayout(bar);
        (tray_offered ? tray_button : exit_button)->setFocus();
    }

    QPushButton *tray_button, *exit_button, *cancel_button;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // When the focus is not on an enabled button, Enter falls back to the suggested
            // answer, tray if offered and exit if not; it never cancels.
            if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled())
                focused->click();
            else
                done(tray_offered_ ? kTray : kExit);
            return;
        }
        QDialog::keyPressEvent(event); // Escape rejects: "cancel"
    }

private:
    // Kept for the fallback in keyPressEvent, which runs long after the constructor's parameter is
    // gone.
    bool tray_offered_;
    QLabel* message_;
};

} // namespace

// Blocks in exec() until the dialog ends. Any code other than tray or exit maps to cancel, so
// Escape or closing the prompt itself never hides the window or quits.
CloseChoice ask_close_choice(QWidget* parent, bool tray_offered) {
    ClosePromptDialog dialog(parent, tray_offered);
    switch (dialog.exec()) {
    case kTray: return CloseChoice::tray;
    case kExit: return CloseChoice::exit;
    default: return CloseChoice::cancel;
    }
}

} // namespace korvane

#include "desktop/kit/widget_helpers.h"

#include "desktop/kit/observable.h"
#include "desktop/kit/theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace korvane {
namespace {

class WheelRouter : public QObject {
public:
    explicit WheelRouter(QScrollArea* area) : QObject(area), area_(area) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = area_->verticalScrollBar();
        // Touchpads and high-resolution wheels say how far in pixels.
        if (wheel->pixelDelta().y() != 0) {
            bar->setValue(bar->value() - wheel->pixelDelta().y());
            return true;
        }
        if (wheel->angleDelta().y() == 0)
            return false; // sideways: for whoever scrolls that way
        // Fine wheels send parts of a notch; they add up to whole steps.
        pending_angle_ += wheel->angleDelta().y();
        if (const int step = wheel_step(pending_angle_)) {
            bar->setValue(bar->value() + step * bar->singleStep());
            pending_angle_ += step * 120;
        }
        return true;
    }

private:
    QScrollArea* area_;
    int pending_angle_ = 0;
};

/// Enter presses a focused button outside dialogs too, as Space does.
class EnterPresses : public QObject {
public:
    explicit EnterPresses(QPushButton* button) : QObject(button), button_(button) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        button_->click();
        return true;
    }

private:
    QPushButton* button_;
};

} // namespace

/// A flat button's look: theme colours, an optional outline, padding horizontal × vertical.
ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, const QString& shorter, Qt::TextElideMode mode)
    : QLabel(parent), mode_(mode) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    set_full_text(text, shorter);
}

void ElidedLabel::set_full_text(const QString& text, const QString& shorter) {
    full_ = text;
    shorter_ = shorter;
    setToolTip(text);
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide() {
    // Measured only at the width it is shown at: a card built for a list of drives would otherwise measure
    // its text at every font and size change before it has a width at all.
    if (!isVisible()) {
        if (text() != full_)
            setText(full_);
        return;
    }
    const int width = std::max(1, contentsRect().width());
    const QString& fitting = shorter_.isEmpty() || fontMetrics().horizontalAdvance(full_) <= width ? full_ : shorter_;
    const QString shown = fontMetrics().elidedText(fitting, mode_, width);
    if (shown != text())
        setText(shown);
}

QString button_style(const char* background, const char* text, const char* pressed_background, const char* pressed_text,
                     bool outline, int pad_x, int pad_y) {
    // The keyboard's place shows as a ring in the accent colour; the padding gives way so nothing moves.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: %3; padding: %4px %5px; text-align: %6; }"
                          "QPushButton:pressed { background: %7; color: %8; }"
                          "QPushButton:focus { border: 2px solid %9; padding: %10px %11px; }"
                          // A button that cannot be pressed now says so.
                          "QPushButton:disabled { color: %12; }")
        .arg(background, text, outline ? QStringLiteral("1px solid ") + palette::kSilverGrey : QStringLiteral("none"))
        .arg(pad_y)
        .arg(pad_x)
        .arg("center", pressed_background, pressed_text, palette::kDarkBlueViolet)
        .arg(std::max(0, pad_y - (outline ? 1 : 2)))
        .arg(std::max(0, pad_x - (outline ? 1 : 2)))
        .arg(palette::kSilverGrey);
}

QString nav_style(bool active) {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; padding: 10px 10px; text-align: left; }"
                          "QPushButton:pressed { background: %3; color: %4; }"
                          "QPushButton:focus { border: 2px solid %4; padding: 8px 8px; }")
        .arg((active ? palette::kPaleIndigo : palette::kWhite), (active ? palette::kDarkBlueViolet : palette::kSlate),
             palette::kPaleIndigo, palette::kDarkBlueViolet);
}

QString frame_style(const char* object, const char* background, const char* outline) {
    return QStringLiteral("QFrame#%1 { background: %2; border: %3; }")
        .arg(object, background, outline ? QStringLiteral("1px solid ") + outline : QStringLiteral("none"));
}

QLabel* make_label(QWidget* parent, const QString& text, int size, const QString& weight, const char* colour,
                   const char* background) {
    auto* label = new QLabel(text, parent);
    label->setFont(*ui_font(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(colour, background ? background : "transparent"));
    return label;
}

QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command) {
    auto* button = new QPushButton(text, parent);
    button->installEventFilter(new EnterPresses(button));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    if (command)
        QObject::connect(button, &QPushButton::clicked, parent, [command = std::move(command)] { command(); });
    return button;
}

QTextEdit* make_text_view(QWidget* parent, int padding_x, int padding_y) {
    auto* view = new QTextEdit(parent);
    view->setTabChangesFocus(true); // Tab moves on, as in every other field
    view->setFont(*ui_font(10, "normal", "Consolas"));
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setStyleSheet(QStringLiteral("QTextEdit { background: %1; color: %2; border: 1px solid %3; padding: %4px %5px; }")
                            .arg(palette::kSnowGrey, palette::kInk, palette::kSilverGrey)
                            .arg(padding_y)
                            .arg(padding_x));
    return view;
}

void fill_report_view(QTextEdit* view, const QString& text, int points) {
    view->setReadOnly(false);
    view->clear();
    QTextBlockFormat body;
    body.setTopMargin(2);
    body.setBottomMargin(3);
    body.setLineHeight(1, QTextBlockFormat::LineDistanceHeight);
    QTextCharFormat characters;
    characters.setFont(*ui_font(points));
    QTextCursor cursor(view->document());
    cursor.setBlockFormat(body);
    cursor.setCharFormat(characters);
    cursor.insertText(text);
    view->setReadOnly(true);
    view->moveCursor(QTextCursor::Start); // a new report is read from its first line
}

std::pair<QFrame*, QLabel*> make_chip(QWidget* parent, const QString& title, const QString& value) {
    auto* chip = new QFrame(parent);
    chip->setObjectName("chip");
    chip->setStyleSheet(frame_style("chip", palette::kWhite, palette::kSilverGrey));
    auto* layout = new QVBoxLayout(chip);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(3);
    layout->addWidget(make_label(chip, title, 7, "bold", palette::kGreySlate));
    QLabel* value_label = make_label(chip, value, 10, "bold", palette::kInk);
    value_label->setObjectName("chip_value");
    layout->addWidget(value_label);
    return {chip, value_label};
}

std::pair<QFrame*, QFrame*> make_card(QWidget* parent, const QString& title, const QString& subtitle, bool dark) {
    auto* card = new QFrame(parent);
    return {card, build_card(card, title, subtitle, dark)};
}

QFrame* build_card(QFrame* card, const QString& title, const QString& subtitle, bool dark) {
    card->setObjectName("card");
    card->setStyleSheet(frame_style("card", palette::kWhite, dark ? palette::kPaleIndigo : palette::kSilverGrey));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* head = new QWidget(card);
    auto* head_layout = new QVBoxLayout(head);
    head_layout->setContentsMargins(12, 10, 12, 6);
    head_layout->setSpacing(3);
    QLabel* title_label = make_label(head, title, 13, "bold", dark ? palette::kDarkBlueViolet : palette::kInk);
    title_label->setObjectName("card_title");
    head_layout->addWidget(title_label);
    if (const QString trimmed = subtitle.trimmed(); !trimmed.isEmpty()) {
        QLabel* subtitle_label = make_label(head, trimmed, 8, "normal", palette::kGreySlate);
        subtitle_label->setObjectName("card_subtitle");
        subtitle_label->setWordWrap(true);
        subtitle_label->setMaximumWidth(520);
        head_layout->addWidget(subtitle_label);
    }
    layout->addWidget(head);
    auto* body = new QFrame(card);
    body->setObjectName("card_body");
    auto* body_holder = new QVBoxLayout();
    body_holder->setContentsMargins(12, 0, 12, 12);
    body_holder->addWidget(body);
    layout->addLayout(body_holder, 1);
    return body;
}

void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QPushButton* make_action_button(QWidget* parent, const QString& title, std::function<void()> command, bool primary) {
    QPushButton* button = make_button(parent, title, std::move(command));
    button->setFont(*ui_font(9, "bold"));
    button->setStyleSheet(
        primary ? button_style(palette::kBlueViolet, palette::kWhite, palette::kDarkBlueViolet, palette::kWhite, false, 8, 8)
                : button_style(palette::kWhite, palette::kInk, palette::kPaleIndigo, palette::kInk, true, 8, 8));
    return button;
}

QLineEdit* add_entry_row(QGridLayout* grid, int row, const QString& label_text, ObservableText* variable, bool masked,
                         bool dark) {
    QWidget* parent = grid->parentWidget();
    QLabel* label = make_label(parent, label_text, 10, "bold", dark ? palette::kDarkBlueViolet : palette::kInk, palette::kWhite);
    label->setContentsMargins(0, 6, 10, 6);
    grid->addWidget(label, row, 0, Qt::AlignLeft);
    auto* entry = new QLineEdit(variable->get(), parent);
    entry->setAccessibleName(label_text); // what a screen reader says for the field
    entry->setFont(*ui_font(10));
    entry->setMinimumWidth(entry->fontMetrics().horizontalAdvance('0') * 14); // room for the pages at 200 % on a laptop
    entry->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; padding: 4px; }"
                                        "QLineEdit:focus { border: 1px solid %4; }")
                             .arg(palette::kSnowGrey, palette::kInk, palette::kSilverGrey, palette::kBlueViolet));
    if (masked)
        entry->setEchoMode(QLineEdit::Password);
    QObject::connect(entry, &QLineEdit::textEdited, variable, &ObservableText::set);
    QObject::connect(variable, &ObservableText::changed, entry, [entry](const QString& value) {
        if (entry->text() != value)
            entry->setText(value);
    });
    grid->addWidget(entry, row, 1);
    return entry;
}

QPushButton* add_grid_button(QGridLayout* grid, int row, int column, const QString& text, std::function<void()> command) {
    QPushButton* button = make_button(grid->parentWidget(), text, std::move(command));
    button->setFont(*ui_font(9, "bold"));
    button->setStyleSheet(
        button_style(palette::kWhite, palette::kInk, palette::kPaleIndigo, palette::kDarkBlueViolet, true, 10, 10));
    grid->addWidget(button, row, column);
    return button;
}

QCheckBox* make_check(QWidget* parent, const QString& text, ObservableFlag* variable) {
    auto* check = new QCheckBox(text, parent);
    check->setFont(*ui_font(10, "bold"));
    check->setStyleSheet(QStringLiteral("QCheckBox { background: %1; color: %2; } QCheckBox::indicator { background: %1; "
                                        "border: 1px solid %3; width: 13px; height: 13px; } "
                                        "QCheckBox::indicator:checked { background: %4; }")
                             .arg(palette::kWhite, palette::kInk, palette::kSilverGrey, palette::kBlueViolet));
    check->setChecked(variable->get());
    QObject::connect(check, &QCheckBox::toggled, variable, &ObservableFlag::set);
    QObject::connect(variable, &ObservableFlag::changed, check, &QCheckBox::setChecked);
    return check;
}

ScrollPage make_scroll_page(QFrame* page, const QString& name, const QString& spoken_name) {
    page->setObjectName("page_" + name);
    page->setStyleSheet(frame_style(("page_" + name).toUtf8().constData(), palette::kMistGrey, nullptr));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* canvas = new QScrollArea(page);
    canvas->setObjectName(name + "_canvas");
    canvas->setWidgetResizable(true); // the inner frame follows the canvas width
    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setFocusPolicy(Qt::StrongFocus);
    canvas->setAccessibleName(spoken_name); // it takes the keyboard, so a screen reader names it
    canvas->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(palette::kMistGrey));
    auto* viewport = new QWidget(canvas);
    viewport->setObjectName(name + "_viewport");
    viewport->setStyleSheet(QStringLiteral("QWidget#%1_viewport { background: %2; }").arg(name, palette::kMistGrey));
    auto* column = new QVBoxLayout(viewport);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    canvas->setWidget(viewport);
    layout->addWidget(canvas);
    route_wheel_to(canvas->viewport(), canvas);
    route_wheel_to(viewport, canvas);
    return {canvas, viewport, column};
}

void route_wheel_to(QWidget* widget, QScrollArea* area) { widget->installEventFilter(new WheelRouter(area)); }

QString write_file_atomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

} // namespace korvane

/*
 * Builds Qt style sheet strings and ready-styled labels, buttons and text views. Colour arguments
 * are theme names that theme_hex turns into values while the string is built, so a string keeps
 * the colours it was made with until it is built and applied again. The make_ functions give each
 * widget to the parent passed in, which then owns and deletes it.
 */
#include "app/widget_helpers.h"

#include "app/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

namespace korvane {

/// A flat button's look: colours from THEME, an optional outline, padding horizontal × vertical.
QString button_style(const std::string& background, const std::string& text, const std::string& pressed_background,
                     const std::string& pressed_text, bool outline, int pad_x, int pad_y) {
    // The first call fills %1 to %3 together, and each later call takes the lowest marker left.
    // CSS puts vertical padding first, so pad_y must come before pad_x: pad_x 12 and pad_y 6 give
    // "padding: 6px 12px".
    return QStringLiteral("QPushButton { background: %1; color: %2; border: %3; padding: %4px %5px; text-align: %6; }"
                          "QPushButton:pressed { background: %7; color: %8; }")
        .arg(theme_hex(background), theme_hex(text), outline ? "1px solid " + theme_hex("border") : QString("none"))
        .arg(pad_y)
        .arg(pad_x)
        .arg("center", theme_hex(pressed_background), theme_hex(pressed_text));
}

QString nav_style(bool active) {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; padding: 10px 10px; text-align: left; }"
                          "QPushButton:pressed { background: %3; color: %4; }")
        .arg(theme_hex(active ? "accent_sand" : "panel"), theme_hex(active ? "accent_dark" : "muted"),
             theme_hex("accent_sand"), theme_hex("accent_dark"));
}

// The rule is tied to an object name, so frames nested inside the styled one do not pick up its
// border. The frame's objectName must equal `object` for the rule to apply.
QString frame_style(const char* object, const std::string& background, const std::string& outline) {
    return QStringLiteral("QFrame#%1 { background: %2; border: %3; }")
        .arg(object, theme_hex(background), outline.empty() ? QString("none") : "1px solid " + theme_hex(outline));
}

QLabel* make_label(QWidget* parent, const QString& text, int size, const QString& weight, const std::string& colour,
                   const std::string& background) {
    auto* label = new QLabel(text, parent);
    label->setFont(*ui_font(size, weight));
    // Without a background the label is transparent, so the colour of whatever lies behind it
    // shows through.
    label->setStyleSheet(QStringLiteral("color: %1; background: %2;")
                             .arg(theme_hex(colour), background.empty() ? QString("transparent") : theme_hex(background)));
    return label;
}

QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Calling an empty std::function throws, so a button without a command gets no connection. The
    // parent is the connection's context, which ends the connection when the parent is destroyed.
    if (command)
        QObject::connect(button, &QPushButton::clicked, parent, [command = std::move(command)] { command(); });
    return button;
}

QTextEdit* make_text_view(QWidget* parent, int padding_x, int padding_y) {
    auto* view = new QTextEdit(parent);
    view->setFont(*ui_font(10, "normal", "Consolas"));
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    // Text breaks at a word boundary where one fits and inside the word otherwise, so a long
    // unbroken path still wraps.
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setStyleSheet(QStringLiteral("QTextEdit { background: %1; color: %2; border: 1px solid %3; padding: %4px %5px; }")
                            .arg(theme_hex("card_soft"), theme_hex("text"), theme_hex("border"))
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
    // Both formats are set on the emptied document before the insertion, because each paragraph
    // that insertText makes from a line feed takes over the current block's format.
    QTextCursor cursor(view->document());
    cursor.setBlockFormat(body);
    cursor.setCharFormat(characters);
    cursor.insertText(text);
    view->setReadOnly(true);
    view->moveCursor(QTextCursor::Start); // a new report is read from its first line
}

} // namespace korvane

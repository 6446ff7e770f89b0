#pragma once

#include <QString>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTextEdit;
class QWidget;

namespace korvane {

/// Style sheets and small widgets shared by the window's pages; colours come from THEME.
QString button_style(const std::string& background, const std::string& text, const std::string& pressed_background,
                     const std::string& pressed_text, bool outline, int pad_x, int pad_y);
QString nav_style(bool active);
QString frame_style(const char* object, const std::string& background, const std::string& outline);
QLabel* make_label(QWidget* parent, const QString& text, int size, const QString& weight, const std::string& colour,
                   const std::string& background = {});
QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command);
QTextEdit* make_text_view(QWidget* parent, int padding_x, int padding_y);
/// Replaces a read-only report view's text in its "body" style: `points` size, 2 px above and 3 px below lines.
void fill_report_view(QTextEdit* view, const QString& text, int points);

} // namespace korvane

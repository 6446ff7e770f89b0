#pragma once

#include "engine/platform/platform.h"

#include <QChar>
#include <QLabel>
#include <QString>

#include "view/palette.h"

#include <functional>
#include <string>
#include <utility>

class QCheckBox;
class QFrame;
class QGridLayout;
class QLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;
class QWidget;

namespace korvane {

class ObservableFlag;
class ObservableText;

inline QString qstr(const std::string& text) { return QString::fromStdString(text); }
/// A path as the window shows it, and a path typed or chosen in the window as the file system takes it:
/// UTF-8 between them, never Windows' code page, so a folder with a Korean name stays that folder.
inline QString qpath(const std::filesystem::path& path) { return QString::fromStdString(utf8_text(path)); }
inline std::filesystem::path to_path(const QString& text) { return utf8_path(text.toStdString()); }

/// A one-line label that shows as much of its text as fits by cutting out the middle ("Micron_…960TDS"): both
/// ends of a model name or of a line of figures say the most; or, with `Qt::ElideRight`, its end ("Samsung
/// SSD 860 EVO…"). Where a `shorter` text is given, it stands in before anything is cut, so a figure is left
/// out whole rather than cut to a wrong one ("…9h"). The whole text is its tooltip.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, QWidget* parent, const QString& shorter = {}, Qt::TextElideMode mode = Qt::ElideMiddle);
    void set_full_text(const QString& text, const QString& shorter = {});
    const QString& full_text() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    QString full_, shorter_;
    Qt::TextElideMode mode_;
};

/// Style sheets and small widgets shared by the window's pages; colours are the palette's "#RRGGBB".
QString button_style(const char* background, const char* text, const char* pressed_background, const char* pressed_text,
                     bool outline, int pad_x, int pad_y);
QString nav_style(bool active);
/// No `outline`: no border.
QString frame_style(const char* object, const char* background, const char* outline);
/// No `background`: transparent.
QLabel* make_label(QWidget* parent, const QString& text, int size, const QString& weight, const char* colour,
                   const char* background = nullptr);
QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command);
QTextEdit* make_text_view(QWidget* parent, int padding_x, int padding_y);
/// Replaces a read-only report view's text in its "body" style: `points` size, 2 px above and 3 px below lines.
void fill_report_view(QTextEdit* view, const QString& text, int points);

/// A header chip: small title over a bold value; returns the chip and its value label.
std::pair<QFrame*, QLabel*> make_chip(QWidget* parent, const QString& title, const QString& value);
/// A titled card; returns the card and the body frame its content goes into.
std::pair<QFrame*, QFrame*> make_card(QWidget* parent, const QString& title, const QString& subtitle, bool dark = false);
/// Makes `card` a titled card, for widgets that are cards themselves; returns the body frame.
QFrame* build_card(QFrame* card, const QString& title, const QString& subtitle, bool dark = false);
/// Destroys everything `layout` holds, for content rebuilt from scratch.
void clear_layout(QLayout* layout);

/// Writes `bytes` in place of the file at `path` atomically (a temporary file, then a rename): the old file stays
/// whole when it fails. The reason it failed; empty when it did not.
QString write_file_atomically(const QString& path, const QByteArray& bytes);
/// A page's command button, filled in the accent colour when `primary`.
QPushButton* make_action_button(QWidget* parent, const QString& title, std::function<void()> command, bool primary = false);
/// A label and a line edit bound to `variable` in `row` of `grid`; `masked` hides what is typed.
QLineEdit* add_entry_row(QGridLayout* grid, int row, const QString& label_text, ObservableText* variable, bool masked = false,
                         bool dark = false);
/// An outlined button in `grid` at (`row`, `column`).
QPushButton* add_grid_button(QGridLayout* grid, int row, int column, const QString& text, std::function<void()> command);
/// A check box bound to `variable`.
QCheckBox* make_check(QWidget* parent, const QString& text, ObservableFlag* variable);

/// What makes `page` scroll vertically; its cards go into `column`.
struct ScrollPage {
    QScrollArea* canvas;
    QWidget* viewport;
    QVBoxLayout* column;
};
ScrollPage make_scroll_page(QFrame* page, const QString& name, const QString& spoken_name);

/// Wheel turns over `widget` scroll `area`: by whole steps, a fine wheel's parts of a notch added up, and by
/// a touchpad's pixels; sideways turns pass on. A wheel event travels from the widget under the
/// pointer up to the nearest bound widget, so the innermost scroll area under the pointer takes it.
void route_wheel_to(QWidget* widget, QScrollArea* area);

} // namespace korvane

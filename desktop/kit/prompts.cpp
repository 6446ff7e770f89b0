#include "desktop/kit/prompts.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace korvane {

void QtUserPrompts::show_info(const QString& title, const QString& text) { QMessageBox::information(parent_, title, text); }

void QtUserPrompts::show_warning(const QString& title, const QString& text) { QMessageBox::warning(parent_, title, text); }

void QtUserPrompts::show_error(const QString& title, const QString& text) { QMessageBox::critical(parent_, title, text); }

bool QtUserPrompts::ask_yes_no(const QString& title, const QString& text) {
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtUserPrompts::choose_file(const QString& title, const QString& start_dir, const QString& filters) {
    const QString path = QFileDialog::getOpenFileName(parent_, title, start_dir, filters);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> QtUserPrompts::choose_save_file(const QString& title, const QString& suggested, const QString& filters) {
    const QString path = QFileDialog::getSaveFileName(parent_, title, suggested, filters);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> QtUserPrompts::ask_text(const QString& title, const QString& label) {
    bool accepted = false;
    const QString text = QInputDialog::getText(parent_, title, label, QLineEdit::Normal, {}, &accepted);
    if (!accepted)
        return std::nullopt;
    return text;
}

bool QtUserPrompts::open_url(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

void QtUserPrompts::set_clipboard(const QString& text) { QApplication::clipboard()->setText(text); }

} // namespace korvane

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace korvane {

/// Everything that asks or tells the user something goes through here, so tests can record and answer.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    virtual void show_info(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;
    virtual void show_error(const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    /// A file to open, or nothing when the user cancels.
    virtual std::optional<QString> choose_file(const QString& title, const QString& start_dir, const QString& filters) = 0;
    /// Where to save a new file (`suggested` proposed), or nothing when the user cancels.
    virtual std::optional<QString> choose_save_file(const QString& title, const QString& suggested, const QString& filters) = 0;
    /// A line of text, or nothing when the user cancels.
    virtual std::optional<QString> ask_text(const QString& title, const QString& label) = 0;
    virtual bool open_url(const QString& url) = 0;
    virtual void set_clipboard(const QString& text) = 0;
};

/// The real dialogs, over `parent`.
class QtUserPrompts : public UserPrompts {
public:
    explicit QtUserPrompts(QWidget* parent) : parent_(parent) {}
    void show_info(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    void show_error(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    std::optional<QString> choose_file(const QString& title, const QString& start_dir, const QString& filters) override;
    std::optional<QString> choose_save_file(const QString& title, const QString& suggested, const QString& filters) override;
    std::optional<QString> ask_text(const QString& title, const QString& label) override;
    bool open_url(const QString& url) override;
    void set_clipboard(const QString& text) override;

private:
    QWidget* parent_;
};

} // namespace korvane

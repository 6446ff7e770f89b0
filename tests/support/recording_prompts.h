/*
 * Stands in for the dialogs behind UserPrompts so that a test needs nobody to click. A prompt
 * first adds an entry to shown, then takes its reply from the front of a queue. File, save and
 * text prompts share answers, so replies must be queued in the order the code will ask for them.
 */
#pragma once

#include "desktop/kit/prompts.h"

#include <QStringList>

#include <deque>

namespace korvane::test {

/// Records every box and answers prompts from queued answers (no answer: cancel / no).
class RecordingPrompts : public UserPrompts {
public:
    // text holds the message of a box, but the filter for "file", the suggested name for "save"
    // and the label for "text".
    struct Shown {
        QString kind, title, text;
    };
    std::vector<Shown> shown;
    // A queued nullopt cancels one prompt and leaves the later answers in line.
    std::deque<std::optional<QString>> answers;
    std::deque<bool> yes_no;
    QStringList opened_urls;
    QString clipboard;

    void show_info(const QString& title, const QString& text) override { shown.push_back({"info", title, text}); }
    void show_warning(const QString& title, const QString& text) override { shown.push_back({"warning", title, text}); }
    void show_error(const QString& title, const QString& text) override { shown.push_back({"error", title, text}); }
    bool ask_yes_no(const QString& title, const QString& text) override {
        shown.push_back({"question", title, text});
        return next(yes_no, false);
    }
    std::optional<QString> choose_file(const QString& title, const QString&, const QString& filter) override {
        shown.push_back({"file", title, filter});
        return next(answers, std::optional<QString>());
    }
    std::optional<QString> choose_save_file(const QString& title, const QString& suggested, const QString&) override {
        shown.push_back({"save", title, suggested});
        return next(answers, std::optional<QString>());
    }
    std::optional<QString> ask_text(const QString& title, const QString& label) override {
        shown.push_back({"text", title, label});
        return next(answers, std::optional<QString>());
    }
    bool open_url(const QString& url) override {
        opened_urls << url;
        return true;
    }
    void set_clipboard(const QString& text) override { clipboard = text; }

private:
    template <typename T> static T next(std::deque<T>& queue, T fallback) {
        if (queue.empty())
            return fallback;
        // Copied before pop_front, which destroys the element front() refers to.
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};

} // namespace korvane::test

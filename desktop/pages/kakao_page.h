#pragma once

#include "engine/base/json.h"

#include <QFrame>

#include <functional>
#include <string>

namespace korvane {

class ConfigForm;
class UserPrompts;

/// The Kakao page: app keys and the message profile, and the authorization steps that fill the tokens in.
class KakaoPage : public QFrame {
    Q_OBJECT
public:
    KakaoPage(ConfigForm& form, UserPrompts& prompts, QWidget* parent);

    /// Writes a token reply into the form and, with `save_after`, saves silently; returns the save's result.
    bool apply_token_payload(const Json& payload, bool save_after = true);

signals:
    void channel_test_requested(const std::string& channel);
    void log_message(const QString& text);

private:
    void open_authorize_url();
    void exchange_authorize_code();
    void refresh_token();
    /// Runs a token request; stores and saves the reply, or shows "{title} 실패" with the error.
    void store_token_reply(const std::function<Json()>& request, const QString& title, const QString& log_text,
                           const QString& done_text);

    ConfigForm& form_;
    UserPrompts& prompts_;
};

} // namespace korvane

#pragma once

#include "desktop/observable.h"
#include "desktop/startup_values.h"
#include "engine/config_document.h"

#include <cstdint>
#include <filesystem>

namespace korvane {

struct JobResult;
class UserPrompts;

/// The configuration form, which the settings and Kakao pages edit together, and the file it is saved to.
/// Each field is an observable value that every widget bound to it follows.
class ConfigForm : public QObject {
    Q_OBJECT
public:
    ConfigForm(const StartupValues& startup, UserPrompts& prompts, QObject* parent);

    /// The form as plain values and back (the document mapping lives in the engine).
    FormValues values() const;
    void set_values(const FormValues& values);
    /// The file the path field names, absolute; the default file when the field is blank.
    std::filesystem::path file_path() const;
    /// Reads a configuration file into the form, or writes the defaults when it does not exist yet.
    void load_or_create(const std::filesystem::path& path);
    /// The document a save writes: the form over the loaded document, which keeps what the form does not
    /// show. Throws like collect_config_from_form.
    Json document() const;
    /// The document as last read or written.
    const Json& stored() const { return stored_; }
    /// Collects the form and writes the document; reports failures in a box and returns false.
    bool save(bool show_message = true);
    /// Writes what a job handed back (Kakao tokens, times of sending) into the form and saves it silently.
    void take_job_result(const JobResult& result);
    std::int64_t kakao_timeout_seconds() const;

    ObservableText *config_path, *smartctl_path, *warn_temp, *crit_temp, *min_life, *max_media, *min_forecast_months, *resend_after,
        *interval_minutes, *log_level;
    ObservableText *smtp_host, *smtp_port, *smtp_username, *smtp_password, *smtp_from, *smtp_to, *smtp_cc, *smtp_timeout;
    ObservableText *kakao_rest_api_key, *kakao_client_secret, *kakao_redirect_uri, *kakao_link_url, *kakao_button_title,
        *kakao_scope, *kakao_access_token, *kakao_refresh_token, *kakao_access_expires, *kakao_refresh_expires,
        *kakao_last_authorized, *kakao_last_sent, *kakao_timeout, *kakao_template;
    ObservableFlag *only_ssd, *require_smart, *check_spare, *smtp_use_ssl, *smtp_starttls, *kakao_enabled, *notify_recovery,
        *ignore_reading_changes, *desktop_notify;
    /// The manual drive list, one drive per line.
    ObservableText* devices;

signals:
    void log_message(const QString& text);
    /// A configuration file was read or created: what is stored beside it is read again.
    void loaded();
    /// The form was written to the file.
    void saved();

private:
    const StartupValues& startup_;
    UserPrompts& prompts_;
    /// The document as last read or written; empty when the file was unreadable, so a save replaces it.
    Json stored_ = Json::object();
};

} // namespace korvane

#pragma once

#include <QFrame>

#include <string>

class QPushButton;

namespace korvane {

class ConfigForm;
class UserPrompts;
struct StartupValues;

/// The settings page: the configuration file and drives, mail routing, thresholds and the schedule, the web hook.
class SettingsPage : public QFrame {
    Q_OBJECT
public:
    SettingsPage(ConfigForm& form, UserPrompts& prompts, const StartupValues& startup, QWidget* parent);

    /// While a job runs, the mail preset cannot be applied nor a test sent.
    void set_busy(bool busy);

signals:
    /// A channel's test message asked for ("email", "webhook", "heartbeat").
    void channel_test_requested(const std::string& channel);
    void log_message(const QString& text);

private:
    QFrame* build_routing_card(QWidget* viewport);
    QFrame* build_mail_card(QWidget* viewport);
    QFrame* build_policy_card(QWidget* viewport);
    QFrame* build_webhook_card(QWidget* viewport);
    QFrame* build_heartbeat_card(QWidget* viewport);
    void browse_config();
    void browse_smartctl();
    void apply_naver_defaults();

    ConfigForm& form_;
    UserPrompts& prompts_;
    const StartupValues& startup_;
    QPushButton* naver_button_;
    QPushButton* webhook_test_button_;
    QPushButton* heartbeat_test_button_;
};

} // namespace korvane

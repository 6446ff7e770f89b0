#pragma once

#include "app/monitor_job.h"
#include "app/observable.h"
#include "app/prompts.h"
#include "dashboard/history.h"
#include "engine/config_document.h"
#include "engine/json.h"

#include <QMainWindow>
#include <QThreadPool>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QTextEdit;
class QCheckBox;
class QPlainTextEdit;
class QVBoxLayout;

namespace korvane {

class DeviceTrayIcon;

/// Values fixed when the application starts (see launcher.cpp).
struct StartupValues {
    std::filesystem::path base_dir;
    std::filesystem::path error_log_path;
    std::filesystem::path default_config_path;
    bool tray_available = false;
    QString tray_import_error;
};

/// A message from the job thread to the window.
struct QueueMessage {
    std::string kind; ///< "log", "result", "error" or "busy"
    std::string text; ///< the log line, or the error's message
    std::string traceback; ///< the error's details
    std::optional<JobResult> result;
    bool busy = false;
};

/// First in, first out, from the one job thread to the main thread. Shared with the job thread, so a job
/// still running when the window goes never writes into freed memory.
struct MessageQueue {
    std::mutex mutex;
    std::deque<QueueMessage> items;
    void put(QueueMessage message) {
        std::lock_guard lock(mutex);
        items.push_back(std::move(message));
    }
};

/// The main window; owns the whole window state. Everything here belongs to the main thread, except
/// `message_queue`, which the job thread fills.
class KorvaneGUI : public QMainWindow {
    Q_OBJECT
public:
    KorvaneGUI(const StartupValues& startup, std::unique_ptr<UserPrompts> prompts = {});
    ~KorvaneGUI() override;

    void show_page(const QString& page_name);
    void append_log(const QString& message);
    void set_log_detail_text(const QString& text);
    void load_or_create_config(const std::filesystem::path& path);
    /// Replaces `device_history` with the history file beside the configuration in the path field.
    void load_history_store();
    /// Collects the form and writes the document; reports failures in a box and returns false.
    bool save_config(bool show_message = true);
    void browse_config();
    void browse_smartctl();
    void apply_naver_defaults();

    void open_kakao_authorize_url();
    void exchange_kakao_authorize_code_from_prompt();
    void refresh_kakao_token_now();
    /// Writes a token reply into the form and, with `save_after`, saves silently; returns the save's result.
    bool apply_kakao_token_payload(const Json& payload, bool save_after = true);
    std::int64_t _get_kakao_timeout_seconds() const;
    /// Runs a token request; stores and saves the reply, or shows "{title} 실패" with the error.
    void _store_token_reply(const std::function<Json()>& request, const QString& title, const QString& log_text,
                            const QString& done_text);

    /// The form as plain values and back (the document mapping lives in the engine).
    FormValues form_values() const;
    void set_form_values(const FormValues& values);

    // Widget factories shared by every page.
    QFrame* _create_chip(QWidget* parent, const QString& title, ObservableText* variable);
    std::pair<QFrame*, QFrame*> _create_card(QWidget* parent, const QString& title, const QString& subtitle,
                                             bool dark = false);
    QPushButton* _create_action_button(QWidget* parent, const QString& title, std::function<void()> command,
                                       bool primary = false);
    QLineEdit* _add_entry_row(QGridLayout* grid, int row, const QString& label_text, ObservableText* variable,
                              QChar show = QChar(), bool dark = false);
    QPushButton* _add_button(QGridLayout* grid, int row, int column, const QString& text, std::function<void()> command);
    void _bind_vertical_mousewheel(QWidget* widget, QScrollArea* area);

    const StartupValues startup;
    UserPrompts& prompts() { return *prompts_; }

    // Plain fields, in construction order.
    /// Set while the current job's thread runs; the thread itself is detached and never waited for.
    std::shared_ptr<std::atomic<bool>> worker_thread;
    std::shared_ptr<MessageQueue> message_queue = std::make_shared<MessageQueue>();
    std::optional<int> monitor_after_id;
    bool monitoring_enabled = false;
    bool hidden_to_tray = false;
    bool exiting = false;
    std::vector<DeviceResult> latest_results;
    DeviceHistory device_history = Json::object();
    /// Drive key → its icon; empty whenever the window is shown.
    std::map<std::string, std::unique_ptr<DeviceTrayIcon>> tray_icons;
    std::optional<std::string> selected_device_key;
    QString latest_status_message = QStringLiteral("대기");
    std::map<QString, QWidget*> page_frames;
    std::map<QString, QPushButton*> nav_buttons;

    // Observable values: the configuration form.
    ObservableText *config_path_var, *smartctl_path_var, *smtp_host_var, *smtp_port_var, *smtp_username_var,
        *smtp_password_var, *smtp_from_var, *smtp_to_var, *smtp_cc_var, *smtp_timeout_var, *kakao_rest_api_key_var,
        *kakao_client_secret_var, *kakao_redirect_uri_var, *kakao_link_url_var, *kakao_button_title_var,
        *kakao_scope_var, *kakao_access_token_var, *kakao_refresh_token_var, *kakao_access_expires_var,
        *kakao_refresh_expires_var, *kakao_last_authorized_var, *kakao_last_sent_var, *kakao_timeout_var,
        *kakao_template_var, *warn_temp_var, *crit_temp_var, *min_life_var, *max_media_var, *resend_after_var,
        *interval_minutes_var, *log_level_var;
    ObservableFlag *only_ssd_var, *smtp_use_ssl_var, *smtp_starttls_var, *kakao_enabled_var, *require_smart_var,
        *check_spare_var;
    QPlainTextEdit* devices_text = nullptr;

    // Observable values: what the window displays.
    ObservableText *host_var, *last_check_var, *total_count_var, *problem_count_var, *total_power_hours_var,
        *next_run_var, *busy_var, *search_var, *tray_state_var, *health_score_var, *health_label_var,
        *hottest_temp_var, *selected_device_title_var, *selected_device_meta_var, *selected_temp_var,
        *selected_life_var, *selected_hours_var, *selected_smart_var, *alert_summary_var, *log_path_var;

    // Frame widgets.
    QFrame* sidebar = nullptr;
    QFrame* content = nullptr;
    QFrame* page_holder = nullptr;
    QPushButton* btn_sidebar_check = nullptr;
    QPushButton* btn_sidebar_tray = nullptr;
    QLineEdit* entry_search = nullptr;
    QFrame* header_chip_host = nullptr;
    QFrame* header_chip_busy = nullptr;
    QFrame* header_chip_next = nullptr;

    // Settings and Kakao pages.
    QScrollArea* settings_canvas = nullptr;
    QWidget* settings_viewport = nullptr;
    QScrollArea* kakao_canvas = nullptr;
    QWidget* kakao_viewport = nullptr;
    QPushButton* btn_naver = nullptr;
    QPushButton* btn_save_settings_page = nullptr;
    QPushButton* btn_test_from_settings = nullptr;
    QPushButton *btn_kakao_open_auth = nullptr, *btn_kakao_exchange = nullptr, *btn_kakao_refresh = nullptr,
                *btn_kakao_test = nullptr, *btn_kakao_save = nullptr;

    // Dashboard page.
    struct SummaryDriveTile {
        QFrame* frame = nullptr;
        QLabel *title_label = nullptr, *status_label = nullptr, *meta_label = nullptr, *hours_label = nullptr,
               *note_label = nullptr;
    };
    QScrollArea* dashboard_canvas = nullptr;
    QWidget* dashboard_viewport = nullptr;
    QScrollArea* device_list_canvas = nullptr;
    QWidget* device_list_inner = nullptr;
    QWidget* health_canvas = nullptr;
    QWidget* temperature_canvas = nullptr;
    QPushButton *btn_settings_shortcut = nullptr, *btn_monitor = nullptr, *btn_smtp_test = nullptr, *btn_save = nullptr;
    std::vector<SummaryDriveTile> summary_drive_tiles;
    QWidget* selected_stat_row = nullptr;
    QTextEdit* detail_text = nullptr;
    Json selected_reading_; ///< the one reading shown for a drive without history

    void refresh_summary_metrics();
    void refresh_summary_drive_tiles();
    void refresh_device_cards();
    void select_device_by_index(std::size_t index);
    /// The selected drive's position and result; the first drive when the key matches none; nothing without drives.
    std::optional<std::pair<std::size_t, const DeviceResult*>> get_selected_item() const;
    void refresh_selected_detail();
    void refresh_alert_summary();
    void redraw_health_gauge();
    void redraw_temperature_chart();
    /// The selected drive's history (pruned and stored back), or its current reading alone, or nothing.
    const Json& get_selected_history();
    /// The main window moved or changed size: both drawings follow.
    void _on_window_resized();
    void set_detail_text(const QString& text);

    // Logs page.
    QTextEdit* log_text = nullptr;
    QLabel* alert_summary_label = nullptr;
    QTextEdit* log_detail_text = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void on_check();
    void on_smtp_test();
    void on_kakao_test();
    void toggle_monitoring();

public:
    bool start_worker(const std::string& mode, bool show_busy_warning = true, bool show_validation_error = true);
    void handle_result(const JobResult& result);
    void handle_error(const std::string& message, const std::string& traceback);
    void set_busy(bool busy, const QString& label_text = {});
    bool start_monitoring(bool show_error = true);
    void stop_monitoring();
    void schedule_next_monitor();
    /// Minutes between automatic checks: 5 for a blank or unreadable text, 0 for a negative one.
    long long get_interval_minutes() const;
    void update_monitoring_button_state();
    void refresh_dashboard();
    void process_queue();

    // Notification-area icons.
    bool ensure_tray_supported(bool show_error = true);
    static DeviceResult build_fallback_tray_item();
    void minimize_to_tray();
    void restore_from_tray();
    void sync_tray_icons();
    void destroy_tray_icons();
    void request_tray_refresh();

    // Closing and exit.
    void on_close();
    /// "tray", "exit" or "cancel".
    QString prompt_close_action();
    void cancel_pending_gui_jobs();
    void exit_application();

private:
    void _init_variables();
    void _build_shell();
    void _build_sidebar();
    void _build_header();
    void _build_pages();
    QWidget* _build_logs_page(QWidget* parent);
    QWidget* _build_settings_page(QWidget* parent);
    QWidget* _build_dashboard_page(QWidget* parent);
    void _refresh_selected_stat_tiles();
    QWidget* _build_kakao_page(QWidget* parent);
    /// A page that scrolls vertically: returns the page and the column that holds its cards.
    std::pair<QWidget*, QVBoxLayout*> _create_scroll_page(QWidget* parent, const QString& name,
                                                                QScrollArea*& canvas, QWidget*& viewport);
    QCheckBox* _create_check(QWidget* parent, const QString& text, ObservableFlag* variable);

    std::unique_ptr<UserPrompts> prompts_;
    QStackedLayout* pages_layout_ = nullptr;
    class QTimer* monitor_timer_ = nullptr;
    /// Writes the history and the last check off the main thread, one save after another in the order
    /// of the checks. Declared last, so it is destroyed first: closing waits for a save under way.
    QThreadPool saving_pool_;
};

} // namespace korvane

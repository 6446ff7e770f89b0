#pragma once

#include "engine/device_result.h"
#include "engine/json.h"
#include "view/history.h"

#include <QFrame>
#include <QThreadPool>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QGridLayout;
class QScrollArea;
class QTextEdit;

namespace korvane {

struct JobResult;

/// The dashboard: the summary card with the health score and drive tiles, the drive cards, the selected
/// drive's temperature history and report. It holds the latest results, the selection and the history,
/// and saves the history after each check.
class DashboardPage : public QFrame {
    Q_OBJECT
public:
    explicit DashboardPage(QWidget* parent);

    /// Reads the history stored at `history_path` and, unless this session has checked already, the last
    /// check stored beside it.
    void load_saved(const std::filesystem::path& history_path);
    /// Shows a check's or a monitoring run's results, adds them to the history and saves both files.
    /// A monitoring run that found no drive keeps the drives shown: then it returns false.
    bool show_check(const JobResult& result, const std::filesystem::path& history_path);
    /// A test job's outcome for the state summary.
    void note_status(const QString& status, const QString& log_path);

    const std::vector<DeviceResult>& results() const { return results_; }
    /// When the shown drives were read; nothing before the first result.
    std::optional<LocalTime> checked_at() const { return checked_at_; }
    const DeviceHistory& history() const { return history_; }
    /// The selected drive's result, or nothing.
    std::optional<DeviceResult> selected_result() const;
    /// The selected drive's key; the first drive is shown when it matches none.
    const std::optional<std::string>& selected_key() const { return selected_key_; }
    void select(std::size_t index);

    /// Only drives whose name, model or serial contain `text` are listed.
    void set_filter(const QString& text);
    void set_next_run(const QString& text);
    void set_busy_text(const QString& text);
    /// While a job runs, the mail test and save buttons wait.
    void set_busy(bool busy);
    void set_monitoring(bool on);
    /// The main window moved or changed size: the drive list takes the new height, both drawings follow.
    void follow_window_geometry();

signals:
    void host_changed(const QString& host);
    void alert_summary_changed(const QString& text);
    void report_changed(const QString& text);
    /// Shown results changed; the tray follows them.
    void results_shown();
    void settings_requested();
    void monitoring_toggle_requested();
    void smtp_test_requested();
    void save_requested();
    /// The buttons of the selected drive: accept its error counts as they are now, or undo that.
    void accept_counts_requested();
    void clear_counts_requested();
    void log_message(const QString& text);

private:
    struct SummaryDriveTile {
        QFrame* frame = nullptr;
        QLabel *title_label = nullptr, *status_label = nullptr, *meta_label = nullptr, *hours_label = nullptr,
               *note_label = nullptr;
    };

    void refresh();
    void refresh_summary_metrics();
    void refresh_summary_drive_tiles();
    void refresh_device_cards();
    void refresh_selected_detail();
    void refresh_selected_stat_tiles();
    void refresh_alert_summary();
    /// Up, Down, Home, End, Enter or Space on the card at `index` in the list.
    void on_card_key(std::size_t index, int key);
    /// The selected drive's position and result among those the search shows; the first of them when the
    /// key matches none; nothing when none is shown.
    std::optional<std::pair<std::size_t, const DeviceResult*>> selected_item() const;
    /// The selected drive's history, or its current reading alone, or nothing.
    const HistoryEntries& selected_history();
    void paint_health_gauge(QWidget* gauge);

    std::vector<DeviceResult> results_;
    std::optional<std::string> selected_key_;
    DeviceHistory history_;
    HistoryEntries selected_reading_; ///< the one reading shown for a drive without history
    QString filter_;
    QString status_message_ = QStringLiteral("대기");
    QString last_check_ = QStringLiteral("-");
    std::optional<LocalTime> checked_at_;
    QString log_path_ = QStringLiteral("-");
    QString next_run_ = QStringLiteral("중지");
    QString total_count_ = QStringLiteral("0");
    QString problem_count_ = QStringLiteral("0");
    QString hottest_temp_ = QStringLiteral("--");
    QString total_power_hours_ = QStringLiteral("--");
    std::array<QString, 6> selected_stats_{"--", "--", "--", "--", "--", "--"};

    QScrollArea* canvas_;
    QGridLayout* columns_;            ///< the list beside the summary, or above it on a narrow page
    QWidget* right_column_;
    QScrollArea* device_list_;
    QWidget* device_list_inner_;
    QWidget* health_gauge_;
    QWidget* temperature_chart_;
    QLabel *health_score_, *health_label_, *last_check_label_, *next_run_label_, *busy_label_;
    QLabel *selected_title_, *selected_meta_;
    QWidget* selected_stat_row_;
    QTextEdit* detail_text_;
    QPushButton *settings_button_, *monitor_button_, *smtp_test_button_, *save_button_;
    std::vector<SummaryDriveTile> summary_drive_tiles_;
    /// The drive cards shown, in list order, with each drive's position among the results.
    std::vector<std::pair<QFrame*, std::size_t>> cards_;
    /// Writes the history and the last check off the main thread, one save after another in the order
    /// of the checks. Declared last, so it is destroyed first: closing waits for a save under way.
    QThreadPool saving_pool_;
};

} // namespace korvane

#pragma once

#include "engine/base/local_time.h"
#include "engine/drive/device_result.h"
#include "view/chart.h"
#include "view/history.h"

#include <QFrame>
#include <QThreadPool>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QGridLayout;
class QScrollArea;
class QTimer;

namespace korvane {

struct JobResult;
class DetailPanel;
class DriveList;
class DriveStore;
class SummaryPanel;
class TemperatureChartView;

/// The dashboard: the drive list beside the summary, the selected drive's temperature history and its
/// detail. It keeps them in step with the drive store it owns.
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
    /// Takes the drive at `position` off the list (a drive gone that the user forgot).
    void drop_drive(std::size_t position);
    /// One drive read again after a self-test command or while its test runs.
    void show_drive_update(const DeviceResult& drive);
    /// A job failed: the status says so, and with no drives shown, so does the empty list.
    void show_run_failure(const QString& message);

    const std::vector<DeviceResult>& results() const;
    /// Gives the keyboard to the selected drive's card, or the first; false when the list shows none.
    bool focus_drive_list();
    /// When the shown drives were read; nothing before the first result.
    std::optional<LocalTime> checked_at() const;
    const DeviceHistory& history();
    /// The selected drive's result, or nothing.
    std::optional<DeviceResult> selected_result() const;
    /// The selected drive's key; the first drive is shown when it matches none.
    const std::optional<std::string>& selected_key() const;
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

    /// How old the readings may grow before the cards and the summary call them old (three missed runs).
    std::function<std::chrono::minutes()> stale_after = [] { return std::chrono::minutes(15); };
    /// The clock the age is read on; tests set it.
    std::function<LocalTime()> clock = [] { return local_now(); };
    /// "오래된 값 · 10:41" while the readings are older than `stale_after`, else empty.
    QString stale_text() const;

    /// Whether the window is shown: the age of the readings is watched only then.
    void set_shown(bool shown);
    /// Where the life record is. The chart reads it off the main thread; the window's own month of temperatures stands
    /// in meanwhile.
    void set_life_record_path(std::filesystem::path path);

signals:
    void host_changed(const QString& host);
    void alert_summary_changed(const QString& text);
    void report_changed(const QString& text);
    void report_copy_requested(const QString& text);
    void report_save_requested(const QString& text, const QString& suggested_name);
    void drive_settings_requested();
    /// Shown results changed; the tray follows them.
    void results_shown();
    void settings_requested();
    void monitoring_toggle_requested();
    /// A channel's test message asked for ("email", "kakao", "webhook").
    void channel_test_requested(const std::string& channel);
    void save_requested();
    /// The buttons of the selected drive: accept its error counts as they are now, or undo that.
    void accept_counts_requested();
    void clear_counts_requested();
    void self_test_requested();
    void self_test_abort_requested();
    /// "목록에서 제거" on a vanished drive's card.
    void forget_requested(std::size_t position);
    void log_message(const QString& text);

private:
    void refresh();
    void refresh_selected_detail();
    void refresh_alert_summary();
    /// Redraws when the readings have just grown old; time passes without any event that would.
    void refresh_freshness();
    QWidget* build_chart_page(QWidget* parent);
    /// The selected drive's values in the chart's menu: what it reports now, and `recorded`.
    void list_chart_values(const std::vector<std::string>& recorded = {});
    /// Reads the names of the selected drive's recorded values and its line of the chosen value and span from the life
    /// record, unless it is read already.
    void read_chart_series();
    TemperatureChart compute_chart(int width, int height);

    DriveStore* store_;
    QTimer* freshness_timer_ = nullptr;
    QString status_message_ = QStringLiteral("대기");
    QString last_check_ = QStringLiteral("-");
    QString log_path_ = QStringLiteral("-");
    QString next_run_ = QStringLiteral("중지");
    QString total_count_ = QStringLiteral("0");
    QString problem_count_ = QStringLiteral("0");
    QString shown_stale_;

    QScrollArea* canvas_;
    QGridLayout* columns_;  ///< the list beside the detail, or above it on a narrow page
    QWidget* left_column_;  ///< the summary over the drive list
    QWidget* right_column_; ///< the selected drive's detail
    DriveList* drive_list_;
    SummaryPanel* summary_;
    TemperatureChartView* temperature_chart_;
    QComboBox* chart_value_box_;
    DetailPanel* detail_;

    std::string chart_value_ = "temperature_c";
    ChartRange chart_range_ = ChartRange::Month;
    std::filesystem::path life_record_path_;
    /// A line read from the life record: whose, which value, over which span.
    struct ChartSeries {
        std::string drive, value;
        ChartRange range;
        std::vector<std::pair<LocalTime, double>> points;
    };
    std::optional<ChartSeries> chart_series_;
    std::uint64_t chart_request_ = 0; ///< only the newest read is shown
    /// Reads the life record. Declared last, so it is destroyed first: closing waits for a read under way.
    QThreadPool chart_pool_;
};

} // namespace korvane

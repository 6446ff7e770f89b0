#pragma once

#include "engine/drive/device_result.h"

#include <QFrame>
#include <QString>

#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace korvane {

/// The "전체 요약" card: the health score and its gauge, when the last check ran and the next will, the
/// dashboard's commands, and a tile for each of the first drives.
class SummaryPanel : public QFrame {
    Q_OBJECT
public:
    explicit SummaryPanel(QWidget* parent);

    /// The score, the gauge and the tiles for `results`; the counts as the check reported them.
    /// `stale`: "오래된 값 · 10:41" when the readings are old, which then stands in place of the score's word.
    void show_results(const std::vector<DeviceResult>& results, const QString& problem_count, const QString& total_count,
                      const QString& stale = {});
    void set_last_check(const QString& text);
    void set_next_run(const QString& text);
    void set_busy_text(const QString& text);
    /// While a job runs, the mail test and save buttons wait.
    void set_busy(bool busy);
    void set_monitoring(bool on);

signals:
    void settings_requested();
    void monitoring_toggle_requested();
    void channel_test_requested(const std::string& channel);
    void save_requested();

private:
    struct SummaryDriveTile {
        QFrame* frame = nullptr;
        QLabel *title_label = nullptr, *status_label = nullptr, *meta_label = nullptr, *hours_label = nullptr,
               *note_label = nullptr;
    };

    void show_drive_tiles(const std::vector<DeviceResult>& results);

    int score_ = -1; ///< -1: no drive read
    int band_ = -1;
    QString problem_count_ = QStringLiteral("0");
    QString total_count_ = QStringLiteral("0");
    QString total_power_hours_ = QStringLiteral("--");
    QWidget* health_gauge_;
    QLabel *health_score_, *health_label_, *last_check_label_, *next_run_label_, *busy_label_;
    QPushButton *settings_button_, *monitor_button_, *smtp_test_button_, *save_button_;
    std::vector<SummaryDriveTile> tiles_;
};

} // namespace korvane

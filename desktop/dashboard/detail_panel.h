#pragma once

#include "desktop/dashboard/drive_store.h"
#include "desktop/dashboard/report_table_model.h"

#include <QFrame>
#include <QString>

#include <array>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTextEdit;

namespace korvane {

/// The "선택 SSD" card: the selected drive's name and readings; its pages (the month's temperatures where the
/// dashboard adds them, every attribute or health-log field, the drive's facts, its self-test log and the short
/// report) with the text report to copy or save; its self-test with the buttons that start or stop one; and the
/// buttons that accept its error counts as they are, undo that, or open the drive's own settings.
class DetailPanel : public QFrame {
    Q_OBJECT
public:
    explicit DetailPanel(QWidget* parent);

    /// Puts the drive's temperature chart first among its pages.
    void add_chart(QWidget* chart);

    /// Shows the drive, or that none is selected.
    void show_drive(const std::optional<DriveItem>& item);

signals:
    void report_changed(const QString& text);
    void accept_counts_requested();
    void clear_counts_requested();
    void self_test_requested();
    void self_test_abort_requested();
    /// The drive's text report, to copy, or to save under a name like `suggested_name`.
    void report_copy_requested(const QString& text);
    void report_save_requested(const QString& text, const QString& suggested_name);
    /// "이 장치 설정" on the selected drive.
    void drive_settings_requested();

private:
    void show_stats();
    void show_smart_view();
    QString drive_report_text() const;

    std::optional<DeviceResult> shown_;
    ReportTableModel *smart_model_, *facts_model_, *tests_model_;
    QCheckBox* show_serials_;
    QPushButton *copy_report_, *save_report_, *drive_settings_;

    std::array<QString, 6> stats_{"--", "--", "--", "--", "--", "--"};
    QLabel *title_, *meta_, *self_test_;
    QPushButton *start_test_, *abort_test_;
    QWidget* stat_row_;
    QTextEdit* detail_text_;
    QTabWidget* tabs_;
};

} // namespace korvane

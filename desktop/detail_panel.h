#pragma once

#include "desktop/drive_store.h"

#include <QFrame>
#include <QString>

#include <array>
#include <optional>

class QLabel;
class QPushButton;
class QTextEdit;

namespace korvane {

/// The "선택 SSD" card: the selected drive's name, its readings, its report, its self-test with the buttons
/// that start or stop one, and the buttons that accept its error counts as they are or undo that.
class DetailPanel : public QFrame {
    Q_OBJECT
public:
    explicit DetailPanel(QWidget* parent);

    /// Shows the drive, or that none is selected.
    void show_drive(const std::optional<DriveItem>& item);

signals:
    void report_changed(const QString& text);
    void accept_counts_requested();
    void clear_counts_requested();
    void self_test_requested();
    void self_test_abort_requested();

private:
    void show_stats();

    std::array<QString, 6> stats_{"--", "--", "--", "--", "--", "--"};
    QLabel *title_, *meta_, *self_test_;
    QPushButton *start_test_, *abort_test_;
    QWidget* stat_row_;
    QTextEdit* detail_text_;
};

} // namespace korvane

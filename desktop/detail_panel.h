#pragma once

#include "desktop/drive_store.h"

#include <QFrame>
#include <QString>

#include <array>
#include <optional>

class QLabel;
class QTextEdit;

namespace korvane {

/// The "선택 SSD" card: the selected drive's name, its readings, its report, and the buttons that accept
/// its error counts as they are or undo that.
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

private:
    void show_stats();

    std::array<QString, 6> stats_{"--", "--", "--", "--", "--", "--"};
    QLabel *title_, *meta_;
    QWidget* stat_row_;
    QTextEdit* detail_text_;
};

} // namespace korvane

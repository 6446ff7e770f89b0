#pragma once

#include <QFrame>

class QBoxLayout;
class QLabel;
class QTextEdit;

namespace korvane {

/// The logs page: the running log of the window and its jobs, the state summary and the selected drive's report.
class LogsPage : public QFrame {
    Q_OBJECT
public:
    explicit LogsPage(QWidget* parent);

    /// Adds one line, stamped with the local time, and keeps the newest line in view.
    void append(const QString& message);
    void set_alert_summary(const QString& text);
    void set_report(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* columns_;
    QTextEdit* log_view_;
    QLabel* alert_summary_;
    QTextEdit* report_view_;
};

} // namespace korvane

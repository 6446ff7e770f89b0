#include "desktop/logs_page.h"

#include "desktop/widget_helpers.h"
#include "engine/local_time.h"

#include <QGridLayout>
#include <QLabel>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace korvane {

LogsPage::LogsPage(QWidget* parent) : QFrame(parent) {
    setObjectName("page_logs");
    setStyleSheet(frame_style("page_logs", palette::kMistGrey, nullptr));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);

    auto [log_card, log_body] = make_card(this, "Runtime Log Stream",
                                          QStringLiteral("백그라운드 작업 진행 상태와 예외를 여기에서 확인합니다."), true);
    auto* log_layout = new QGridLayout(log_body);
    log_layout->setContentsMargins(0, 0, 0, 0);
    log_view_ = make_text_view(log_body, 14, 14);
    log_view_->setObjectName("log_text");
    log_view_->setAccessibleName(QStringLiteral("실행 로그"));
    log_layout->addWidget(log_view_, 0, 0);
    grid->addWidget(log_card, 0, 0);

    auto [snapshot_card, snapshot_body] = make_card(this, "Quick Snapshot",
                                                    QStringLiteral("마지막 상태 메시지와 선택 장치 요약을 표시합니다."));
    auto* column = new QVBoxLayout(snapshot_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(make_label(snapshot_body, QStringLiteral("상태 요약"), 11, "bold", palette::kInk, palette::kWhite));
    alert_summary_ = make_label(snapshot_body, QStringLiteral("아직 점검 결과가 없습니다."), 10, "normal", palette::kInk, palette::kSnowGrey);
    alert_summary_->setObjectName("alert_summary_label");
    alert_summary_->setWordWrap(true);
    alert_summary_->setMaximumWidth(360 + 28);
    alert_summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    alert_summary_->setStyleSheet(alert_summary_->styleSheet() + " padding: 14px;");
    column->addSpacing(10);
    column->addWidget(alert_summary_);
    column->addSpacing(14);
    column->addWidget(make_label(snapshot_body, QStringLiteral("선택 장치 리포트"), 11, "bold", palette::kInk, palette::kWhite));
    column->addSpacing(10);
    report_view_ = make_text_view(snapshot_body, 12, 12);
    report_view_->setObjectName("log_detail_text");
    report_view_->setAccessibleName(QStringLiteral("선택 장치 요약"));
    report_view_->setReadOnly(true);
    report_view_->setMinimumHeight(report_view_->fontMetrics().lineSpacing() * 18);
    column->addWidget(report_view_, 1);
    grid->addWidget(snapshot_card, 0, 1);
}

void LogsPage::append(const QString& message) {
    log_view_->moveCursor(QTextCursor::End);
    log_view_->insertPlainText(
        QStringLiteral("[%1] %2\n").arg(QString::fromStdString(format_display_local(local_now())), message));
    log_view_->moveCursor(QTextCursor::End);
    log_view_->ensureCursorVisible();
}

void LogsPage::set_alert_summary(const QString& text) { alert_summary_->setText(text); }

void LogsPage::set_report(const QString& text) { fill_report_view(report_view_, text, 10); }

} // namespace korvane

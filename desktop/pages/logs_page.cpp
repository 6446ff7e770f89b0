#include "desktop/pages/logs_page.h"

#include "desktop/kit/widget_helpers.h"
#include "engine/base/local_time.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace korvane {

LogsPage::LogsPage(QWidget* parent) : QFrame(parent) {
    // A page that scrolls, as the others do: on a short window (a scaled display) the summary keeps its
    // lines whole rather than giving way to the report under it.
    const auto [canvas, viewport, column_of_page] = make_scroll_page(this, "logs", QStringLiteral("로그 페이지"));
    auto* page = new QWidget(viewport);
    column_of_page->addWidget(page, 1);
    columns_ = new QBoxLayout(QBoxLayout::LeftToRight, page);
    columns_->setContentsMargins(0, 0, 0, 0);
    columns_->setSpacing(12);

    auto [log_card, log_body] =
        make_card(page, "Runtime Log Stream", QStringLiteral("백그라운드 작업 진행 상태와 예외를 여기에서 확인합니다."), true);
    auto* log_layout = new QGridLayout(log_body);
    log_layout->setContentsMargins(0, 0, 0, 0);
    log_view_ = make_text_view(log_body, 14, 14);
    log_view_->setObjectName("log_text");
    log_view_->setAccessibleName(QStringLiteral("실행 로그"));
    log_layout->addWidget(log_view_, 0, 0);
    columns_->addWidget(log_card, 2);

    auto [snapshot_card, snapshot_body] =
        make_card(page, "Quick Snapshot", QStringLiteral("마지막 상태 메시지와 선택 장치 요약을 표시합니다."));
    auto* column = new QVBoxLayout(snapshot_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(make_label(snapshot_body, QStringLiteral("상태 요약"), 11, "bold", palette::kInk, palette::kWhite));
    alert_summary_ =
        make_label(snapshot_body, QStringLiteral("아직 점검 결과가 없습니다."), 10, "normal", palette::kInk, palette::kSnowGrey);
    alert_summary_->setObjectName("alert_summary_label");
    alert_summary_->setWordWrap(true);
    alert_summary_->setMaximumWidth(360 + 28);
    alert_summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    alert_summary_->setContentsMargins(14, 14, 14, 14); // margins, not a style sheet's padding: its height counts them
    column->addSpacing(10);
    column->addWidget(alert_summary_);
    column->addSpacing(14);
    column->addWidget(make_label(snapshot_body, QStringLiteral("선택 장치 리포트"), 11, "bold", palette::kInk, palette::kWhite));
    column->addSpacing(10);
    report_view_ = make_text_view(snapshot_body, 12, 12);
    report_view_->setObjectName("log_detail_text");
    report_view_->setAccessibleName(QStringLiteral("선택 장치 요약"));
    report_view_->setReadOnly(true);
    // The report scrolls; the summary above it does not, and on a short window it keeps its lines whole.
    report_view_->setMinimumHeight(report_view_->fontMetrics().lineSpacing() * 6);
    column->addWidget(report_view_, 1);
    columns_->addWidget(snapshot_card, 1);
}

void LogsPage::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Too narrow for the log and the snapshot side by side (a scaled display): the snapshot goes under the log.
    int side_by_side = columns_->spacing() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int i = 0; i < columns_->count(); ++i)
        side_by_side += columns_->itemAt(i)->widget()->minimumSizeHint().width();
    columns_->setDirection(width() < side_by_side ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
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

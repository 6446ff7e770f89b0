#include "desktop/detail_panel.h"

#include "desktop/theme.h"
#include "desktop/widget_helpers.h"
#include "engine/judgement/self_test.h"
#include "notify/report.h"
#include "view/presentation.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace korvane {
namespace {

QFrame* inline_stat(QWidget* parent, const QString& title, const QString& value) {
    auto* box = new QFrame(parent);
    box->setObjectName("inline_stat");
    box->setStyleSheet(frame_style("inline_stat", palette::kSnowGrey, palette::kSilverGrey));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(2);
    layout->addWidget(make_label(box, title, 7, "bold", palette::kGreySlate, palette::kSnowGrey));
    layout->addWidget(make_label(box, value, 10, "bold", palette::kInk, palette::kSnowGrey));
    box->setAccessibleName(title + " " + value);
    return box;
}

} // namespace

DetailPanel::DetailPanel(QWidget* parent) : QFrame(parent) {
    QFrame* body = build_card(this, QStringLiteral("선택 SSD"), "");
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    title_ = make_label(body, QStringLiteral("선택된 장치 없음"), 13, "bold", palette::kInk, palette::kWhite);
    title_->setObjectName("selected_title");
    title_->setWordWrap(true);
    meta_ = make_label(body, "-", 9, "normal", palette::kGreySlate, palette::kWhite);
    meta_->setWordWrap(true);
    meta_->setContentsMargins(0, 0, 0, 8);
    column->addWidget(title_);
    column->addWidget(meta_);
    stat_row_ = new QWidget(body);
    new QGridLayout(stat_row_);
    stat_row_->layout()->setContentsMargins(0, 0, 0, 8);
    stat_row_->layout()->setSpacing(4);
    column->addWidget(stat_row_);
    detail_text_ = make_text_view(body, 12, 10);
    detail_text_->setObjectName("detail_text");
    detail_text_->setAccessibleName(QStringLiteral("선택 SSD 상세"));
    detail_text_->setFont(*ui_font(9));
    detail_text_->setReadOnly(true);
    detail_text_->setMinimumHeight(detail_text_->fontMetrics().lineSpacing() * 8 + 24);
    column->addWidget(detail_text_, 1);
    // The drive's own self-test: how the newest ended, or how far the running one is.
    auto* test_row = new QHBoxLayout();
    test_row->setContentsMargins(0, 6, 0, 0);
    self_test_ = make_label(body, "-", 9, "bold", palette::kInk, palette::kWhite);
    self_test_->setObjectName("self_test_status");
    self_test_->setWordWrap(true);
    start_test_ = make_action_button(body, QStringLiteral("자가 진단"), [this] { emit self_test_requested(); });
    start_test_->setObjectName("btn_self_test");
    start_test_->setAccessibleDescription(QStringLiteral("선택한 장치에서 짧은 자가 진단(약 2분)을 시작합니다"));
    abort_test_ = make_action_button(body, QStringLiteral("중지"), [this] { emit self_test_abort_requested(); });
    abort_test_->setObjectName("btn_self_test_abort");
    abort_test_->setAccessibleName(QStringLiteral("자가 진단 중지"));
    test_row->addWidget(self_test_, 1);
    test_row->addWidget(start_test_);
    test_row->addWidget(abort_test_);
    column->addLayout(test_row);
    auto* counts_row = new QHBoxLayout();
    counts_row->setContentsMargins(0, 6, 0, 0);
    QPushButton* accept_counts =
        make_action_button(body, QStringLiteral("현재 오류 수 확인"), [this] { emit accept_counts_requested(); });
    accept_counts->setObjectName("btn_accept_counts");
    QPushButton* clear_counts = make_action_button(body, QStringLiteral("확인 취소"), [this] { emit clear_counts_requested(); });
    clear_counts->setObjectName("btn_clear_counts");
    counts_row->addWidget(accept_counts, 1);
    counts_row->addWidget(clear_counts, 1);
    column->addLayout(counts_row);
    show_stats();
}

void DetailPanel::show_drive(const std::optional<DriveItem>& item) {
    const std::optional<SelfTest>& test = item ? item->second->self_test : std::nullopt;
    const bool testable = item && item->second->readable() && test && test->supported;
    self_test_->setText(!item  ? QStringLiteral("-")
                        : test ? qstr(describe_self_test(*test))
                               : QStringLiteral("자가 진단: 지원하지 않음"));
    self_test_->setAccessibleName(self_test_->text());
    start_test_->setEnabled(testable && !test->in_progress());
    abort_test_->setEnabled(testable && test->in_progress());
    if (!item) {
        title_->setText(QStringLiteral("선택된 장치 없음"));
        meta_->setText("-");
        stats_.fill("--");
        show_stats();
        fill_report_view(detail_text_, QStringLiteral("아직 점검 결과가 없습니다."), 9);
        emit report_changed(QStringLiteral("아직 점검 결과가 없습니다."));
        return;
    }
    const auto& [position, result] = *item;
    title_->setText(qstr(device_title(*result, position)));
    meta_->setText(qstr(device_subtitle(*result)));
    stats_ = {qstr(format_temp_text(*result)),
              qstr(format_life_text(*result)),
              qstr(format_power_on_hours_short(as_json(result->power_on_hours))),
              qstr(format_smart_text(*result)),
              qstr(format_writes_text(*result)),
              qstr(format_forecast_text(*result))};
    show_stats();
    const QString report = qstr(build_compact_device_report(*result));
    fill_report_view(detail_text_, report, 9);
    emit report_changed(report);
}

void DetailPanel::show_stats() {
    QLayout* layout = stat_row_->layout();
    clear_layout(layout);
    const QString titles[] = {QStringLiteral("온도"),  QStringLiteral("수명"),    QStringLiteral("사용시간"),
                              QStringLiteral("SMART"), QStringLiteral("총 쓰기"), QStringLiteral("예상 수명")};
    // The four readings in a row, and the writes and the forecast under them, two columns each.
    auto* grid = static_cast<QGridLayout*>(layout);
    for (std::size_t i = 0; i < stats_.size(); ++i) {
        const int column = static_cast<int>(i < 4 ? i : (i - 4) * 2);
        grid->addWidget(inline_stat(stat_row_, titles[i], stats_[i]), i < 4 ? 0 : 1, column, 1, i < 4 ? 1 : 2);
    }
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
}

} // namespace korvane

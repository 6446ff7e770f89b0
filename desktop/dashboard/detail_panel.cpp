/*
 * Fills the panel that describes the selected drive: a title, six small readings, a set of tabs
 * with tables and text, and rows of buttons. show_drive takes a drive or nothing, keeps its own
 * copy in shown_, and refreshes the other parts; show_smart_view turns that copy into the rows of
 * three table models. The serial check box reruns only show_smart_view, which reads shown_ again,
 * so shown_ has to be set before it is called. The buttons do no drive work here but emit signals,
 * the report buttons with text built at the moment of the click. Each ReportTable listens to its
 * model and lays out its own columns whenever it is visible.
 */
#include "desktop/dashboard/detail_panel.h"

#include "desktop/kit/theme.h"
#include "desktop/kit/widget_helpers.h"
#include "engine/judgement/self_test.h"
#include "notify/drive_report.h"
#include "notify/report.h"
#include "view/presentation.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

namespace korvane {
namespace {

// Title and value are fixed when the box is made, so a new value means a new box: show_stats
// discards the old ones. The accessible name joins both texts, so that a screen reader announces
// the reading as one item.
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

// A read-only table that sorts by a header's click, moves by the arrow keys and leaves by Tab, and never scrolls
// sideways: each column gets its whole text's width while they all fit, and otherwise the room left over its longest
// word, shared out by how much more its texts want; the rows grow to the wrapped texts. A text breaks at its spaces
// only, so an attribute's name is never broken. A column
// with nothing in it gives way to texts that would wrap, and the column named `spare_header` to words that would not
// fit; every cell's tool tip still names the whole row.
class ReportTable : public QTableView {
    // A header that keeps room for the sort arrow in the sorted column alone: the style reserves it in every
    // section that could be sorted, which in a narrow table is the width of a whole column.
    class Header : public QHeaderView {
    public:
        explicit Header(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

    protected:
        // The style is asked for the size as usual, but with the arrow set by hand. This comes
        // after initStyleOptionForIndex so that nothing there overrides it. SortDown stands for
        // both directions, since only the presence of an arrow takes room. The result depends on
        // which section is sorted, so column measures go stale when the sorting changes.
        QSize sectionSizeFromContents(int logicalIndex) const override {
            QStyleOptionHeader option;
            initStyleOption(&option);
            initStyleOptionForIndex(&option, logicalIndex);
            option.sortIndicator = isSortIndicatorShown() && logicalIndex == sortIndicatorSection() ? QStyleOptionHeader::SortDown
                                                                                                    : QStyleOptionHeader::None;
            return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
        }
    };

public:
    // The table does not own `model`, because setModel takes no ownership; the model must outlive
    // the table's use of it. The order of the calls matters: the custom header is installed first,
    // since the later header settings apply to whichever header is in place.
    ReportTable(QWidget* parent, ReportTableModel* model, const QString& name, const char* object_name, QString spare_header = {})
        : QTableView(parent), spare_header_(std::move(spare_header)) {
        setObjectName(object_name);
        setHorizontalHeader(new Header(this));
        // QTableView makes only its own default header clickable; one built by hand starts without
        // it, and clicks would not sort.
        horizontalHeader()->setSectionsClickable(true);
        setModel(model);
        setAccessibleName(name);
        setSortingEnabled(true);
        // Has to follow setSortingEnabled(true), which sorts at once by the header's current
        // section.
        sortByColumn(-1, Qt::AscendingOrder); // the drive's own order until a header is clicked
        setWordWrap(true);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setTabKeyNavigation(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The columns are shared out with the scroll bar's room already taken.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        verticalHeader()->hide();
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setStretchLastSection(true);
        setFont(*ui_font(9));
        // Connected after setModel, so the view and header have already taken in the new table
        // when this slot runs and measures it. Clearing measured_ first forces new measures;
        // without that, the widths of the previous drive's texts would be shared out.
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            measured_ = false;
            share_width();
        });
        // Sorted rows keep their old heights unless they are measured again; the sorted column now wants its arrow.
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
            measured_ = false;
            share_width();
        });
        // The keyboard sorts too: the menu key (or a right click) offers the current column's two orders.
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            // A click on a cell picks that cell's column. Where there is no cell under the point,
            // the current cell's column is used, and with no current cell either the column is -1
            // and no menu opens.
            const int column = indexAt(at).isValid() ? indexAt(at).column() : currentIndex().column();
            if (column < 0)
                return;
            const QString header = this->model()->headerData(column, Qt::Horizontal).toString();
            // popup() returns at once, so the menu has to live on the heap beyond this handler; it
            // deletes itself when closed.
            auto* menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(QStringLiteral("%1 오름차순 정렬").arg(header), this,
                            [this, column] { sortByColumn(column, Qt::AscendingOrder); });
            menu->addAction(QStringLiteral("%1 내림차순 정렬").arg(header), this,
                            [this, column] { sortByColumn(column, Qt::DescendingOrder); });
            // A scroll area reports the position in its viewport's coordinates, which start below
            // the header, so the viewport does the mapping.
            menu->popup(viewport()->mapToGlobal(at));
        });
    }

protected:
    // Sharing out the columns measures all row heights again, which is wasted work when only the
    // height changed.
    void resizeEvent(QResizeEvent* event) override {
        QTableView::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) // the detail's height changes with each drive
            share_width();
    }
    void showEvent(QShowEvent* event) override {
        // Catches up on what share_width skipped while the table was hidden, be it new texts or a
        // new width.
        QTableView::showEvent(event);
        share_width();
    }

private:
    // Only a table in view is measured, once for its texts: every refresh fills all three, and a hidden one is
    // measured when shown; a new width only shares the measures out again.
    void share_width() {
        // Returning here leaves measured_ as it is, so a table whose texts changed while hidden is
        // still measured by the showEvent that follows.
        if (!isVisible())
            return;
        const int columns = model()->columnCount();
        // An earlier, narrower pass may have hidden columns. They must be back before anything is
        // measured, since a hidden section's size hint is 0, and before deciding afresh which ones
        // fit.
        for (int column = 0; column < columns; ++column)
            setColumnHidden(column, false);
        if (!measured_) {
            const QFontMetrics metrics(font());
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            // The grid line is drawn inside the column's width, so a cell needs one pixel more
            // than its contents.
            const int grid = showGrid() ? 1 : 0;
            least_.assign(columns, 0);
            whole_.assign(columns, 0);
            empty_.assign(columns, true);
            for (int column = 0; column < columns; ++column) {
                // Both measures start from the header's size, so even the least width holds the
                // column's heading, and a column without rows still has a width.
                least_[column] = whole_[column] = horizontalHeader()->sectionSizeHint(column);
                for (int row = 0; row < model()->rowCount(); ++row) {
                    const QModelIndex index = model()->index(row, column);
                    const QString cell = index.data().toString();
                    empty_[column] = empty_[column] && cell.isEmpty();
                    // The cell's width unwrapped, as the item delegate lays it out, and its margins beside the text.
                    const int unwrapped = itemDelegateForIndex(index)->sizeHint(option, index).width() + grid;
                    whole_[column] = std::max(whole_[column], unwrapped);
                    // Taking the text's own width from the cell's leaves the margins, and each
                    // word is then given those margins. For a cell 110 wide with a text of 100, a
                    // word of 40 needs 110 - 100 + 40 = 50. An empty cell has no words and leaves
                    // the least width alone.
                    for (const QString& part : cell.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                        least_[column] = std::max(least_[column],
                                                  unwrapped - metrics.horizontalAdvance(cell) + metrics.horizontalAdvance(part));
                }
            }
            measured_ = true;
        }
        const int room = viewport()->width();
        // Hidden columns count as nothing, so the two loops below see the room gained by each
        // column they hide and stop as soon as the rest fits.
        const auto sum = [&](const std::vector<int>& widths) {
            int total = 0;
            for (int column = 0; column < columns; ++column)
                total += isColumnHidden(column) ? 0 : widths[column];
            return total;
        };
        // Empty columns go from the left, one at a time, and only while the whole texts do not
        // fit.
        for (int column = 0; column < columns && sum(whole_) > room; ++column)
            if (empty_[column])
                setColumnHidden(column, true);
        // A harder limit than the one above: this column holds text, so it goes only when even the
        // longest words would not fit side by side.
        for (int column = 0; column < columns && sum(least_) > room; ++column)
            if (model()->headerData(column, Qt::Horizontal).toString() == spare_header_)
                setColumnHidden(column, true);
        const int least_sum = sum(least_), whole_sum = sum(whole_);
        const int spare = std::max(room - least_sum, 0);
        // Example: room 300, least widths 100 and 80, whole widths 280 and 120. The whole sum of
        // 400 does not fit, the least sum is 180, so 120 are spare for a want of 220. The columns
        // get 100 + 120 * 180 / 220 = 198 and 80 + 120 * 40 / 220 = 101. The pixel lost to
        // rounding goes to the stretched last section. When no column wants more than its least,
        // the max with 1 prevents a division by zero.
        for (int column = 0; column < columns; ++column)
            horizontalHeader()->resizeSection(column, whole_sum <= room
                                                          ? whole_[column]
                                                          : least_[column] + spare * (whole_[column] - least_[column]) /
                                                                                 std::max(whole_sum - least_sum, 1));
        // Must come last: how many lines a text wraps to depends on the column widths just set.
        resizeRowsToContents();
    }

    QString spare_header_;
    // Whether least_, whole_ and empty_ match the model's present texts and sorted column. A model
    // reset or layout change clears it; a mere change of width does not.
    bool measured_ = false;
    std::vector<int> least_, whole_; ///< each column's longest word and whole text, with the cell's margins
    // True for a column in which no row has text; the header does not count.
    std::vector<bool> empty_;
};

} // namespace

// Builds the fixed widgets once; later calls change their texts, models and enabled states. Only
// the boxes in the stat row are made anew, by show_stats, whose call at the end gives the row its
// first contents.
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
    // Passing the parent installs the layout on it. show_stats casts this layout back to
    // QGridLayout without a check, so it has to stay a grid.
    new QGridLayout(stat_row_);
    stat_row_->layout()->setContentsMargins(0, 0, 0, 8);
    stat_row_->layout()->setSpacing(4);
    column->addWidget(stat_row_);
    detail_text_ = make_text_view(body, 12, 10);
    detail_text_->setObjectName("detail_text");
    detail_text_->setAccessibleName(QStringLiteral("선택 SSD 상세"));
    detail_text_->setFont(*ui_font(9));
    detail_text_->setReadOnly(true);
    // Owned by the panel, since the tables do not own their models; show_smart_view refills these
    // same three objects for each drive.
    smart_model_ = new ReportTableModel(this);
    facts_model_ = new ReportTableModel(this);
    tests_model_ = new ReportTableModel(this);
    tabs_ = new QTabWidget(body);
    tabs_->setObjectName("detail_tabs");
    tabs_->setAccessibleName(QStringLiteral("선택 SSD 자세히"));
    tabs_->addTab(new ReportTable(tabs_, smart_model_, QStringLiteral("SMART 속성"), "smart_table", QStringLiteral("종류")),
                  QStringLiteral("SMART"));
    tabs_->addTab(new ReportTable(tabs_, facts_model_, QStringLiteral("장치 정보"), "facts_table"), QStringLiteral("장치 정보"));
    tabs_->addTab(new ReportTable(tabs_, tests_model_, QStringLiteral("자가 진단 기록"), "self_test_table"),
                  QStringLiteral("자가 진단"));
    tabs_->addTab(detail_text_, QStringLiteral("요약"));
    // Keeps about ten lines of text visible: with a line spacing of 15 pixels the minimum is 15 *
    // 10 + 24 = 174.
    tabs_->setMinimumHeight(detail_text_->fontMetrics().lineSpacing() * 10 + 24);
    column->addWidget(tabs_, 1);
    auto* report_row = new QHBoxLayout();
    report_row->setContentsMargins(0, 6, 0, 0);
    show_serials_ = new QCheckBox(QStringLiteral("시리얼 표시"), body);
    show_serials_->setObjectName("show_serials");
    show_serials_->setFont(*ui_font(9));
    // Only the tables depend on the box at once. The copy and save buttons read its state when
    // they are clicked.
    connect(show_serials_, &QCheckBox::toggled, this, [this] { show_smart_view(); });
    copy_report_ =
        make_action_button(body, QStringLiteral("보고서 복사"), [this] { emit report_copy_requested(drive_report_text()); });
    copy_report_->setObjectName("btn_copy_report");
    save_report_ = make_action_button(body, QStringLiteral("저장…"), [this] {
        // The suggested file name falls back to "drive" when no drive is shown, so shown_ is not
        // dereferenced while empty.
        const std::string name = shown_ ? model_name_of(shown_->identity.model) : "drive";
        emit report_save_requested(drive_report_text(), QStringLiteral("Korvane-%1.txt").arg(qstr(name)));
    });
    save_report_->setObjectName("btn_save_report");
    save_report_->setAccessibleName(QStringLiteral("보고서 저장"));
    report_row->addWidget(show_serials_, 1);
    report_row->addWidget(copy_report_);
    report_row->addWidget(save_report_);
    column->addLayout(report_row);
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
    drive_settings_ = make_action_button(body, QStringLiteral("이 장치 설정"), [this] { emit drive_settings_requested(); });
    drive_settings_->setObjectName("btn_drive_settings");
    counts_row->addWidget(accept_counts, 1);
    counts_row->addWidget(clear_counts, 1);
    counts_row->addWidget(drive_settings_, 1);
    column->addLayout(counts_row);
    show_stats();
}

// insertTab makes the chart a child of the tab widget. Inserting before the current tab only
// shifts that tab's index and keeps it current, so the chart has to be selected explicitly.
void DetailPanel::add_chart(QWidget* chart) {
    tabs_->insertTab(0, chart, QStringLiteral("측정 기록"));
    tabs_->setCurrentIndex(0);
}

// An item pairs the drive's position with a pointer to its result. The result is copied before
// this returns, so later clicks do not depend on the caller's object.
void DetailPanel::show_drive(const std::optional<DriveItem>& item) {
    // The conditional makes a temporary optional, and binding it to a const reference keeps it
    // alive to the end of the function.
    const std::optional<SelfTest>& test = item ? item->second->self_test : std::nullopt;
    // Being testable implies that `test` holds a value, which is why the two setEnabled calls
    // below may dereference it after the short-circuit. Of the start and stop buttons, at most one
    // is enabled: start when no test is running, stop while one is.
    const bool testable = item && item->second->readable() && test && test->supported;
    // Three cases: no drive gives a dash, a drive with self-test data gets its description, and a
    // drive without any gets the fixed "not supported" text.
    self_test_->setText(!item  ? QStringLiteral("-")
                        : test ? qstr(describe_self_test(*test))
                               : QStringLiteral("자가 진단: 지원하지 않음"));
    self_test_->setAccessibleName(self_test_->text());
    start_test_->setEnabled(testable && !test->in_progress());
    abort_test_->setEnabled(testable && test->in_progress());
    // Set before show_smart_view, which reads shown_ and would otherwise fill the tables from the
    // previous drive.
    shown_ = item ? std::optional(*item->second) : std::nullopt;
    show_smart_view();
    // With no drive every text is reset as well, and report_changed is still emitted, so a
    // listener does not keep the last drive's report.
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
    // The order is a contract with the titles in show_stats, which are matched to these values by
    // index alone.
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
    // One title for each entry of stats_, in the same order. The loop runs over stats_, so a
    // reading added there needs a title here, or the index runs past this array.
    const QString titles[] = {QStringLiteral("온도"),  QStringLiteral("수명"),    QStringLiteral("사용시간"),
                              QStringLiteral("SMART"), QStringLiteral("총 쓰기"), QStringLiteral("예상 수명")};
    // The four readings in a row, and the writes and the forecast under them, two columns each.
    auto* grid = static_cast<QGridLayout*>(layout);
    // Indexes 0 to 3 fill row 0, one column each. Index 4 lands in row 1 at column (4 - 4) * 2 = 0
    // and index 5 at column 2, each spanning two.
    for (std::size_t i = 0; i < stats_.size(); ++i) {
        const int column = static_cast<int>(i < 4 ? i : (i - 4) * 2);
        grid->addWidget(inline_stat(stat_row_, titles[i], stats_[i]), i < 4 ? 0 : 1, column, 1, i < 4 ? 1 : 2);
    }
    // Equal stretch keeps the four columns sharing the width evenly, whatever the lengths of the
    // values.
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
}

// Fills the three tables from shown_ and sets which buttons can be used. It takes no arguments so
// that both show_drive and the serial check box can call it.
void DetailPanel::show_smart_view() {
    const bool reported = shown_ && shown_->smartctl_report;
    copy_report_->setEnabled(shown_.has_value());
    // The per-drive settings need a serial to go by; an empty one and the placeholder "-" both
    // count as none.
    drive_settings_->setEnabled(shown_ && !shown_->identity.serial.empty() && shown_->identity.serial != "-");
    save_report_->setEnabled(shown_.has_value());
    if (!reported) {
        // The reason is chosen in order: no drive at all, then a drive that is unreadable or
        // absent, with its recorded reason or else the absence text, and last a readable drive
        // whose result simply carries no SMART report yet.
        const QString why = !shown_ ? QStringLiteral("선택된 장치 없음")
                            : !shown_->readable() || !shown_->present
                                ? qstr(shown_->unreadable_reason.value_or(absence_text(*shown_)))
                                : QStringLiteral("다음 점검 뒤에 표시됩니다 (지난 점검 결과에는 SMART 기록이 없습니다).");
        // All three tables are replaced by a single cell with the reason, so no rows of the drive
        // shown before stay behind.
        for (ReportTableModel* model : {smart_model_, facts_model_, tests_model_})
            model->set_table({QStringLiteral("항목")}, {{why}});
        return;
    }
    const DriveReport report = build_drive_report(*shown_->smartctl_report, *shown_, show_serials_->isChecked());
    // The first row decides for the whole table: if it has an id, the eight-column layout is used,
    // otherwise three columns. An empty table also takes the three-column form. The column order
    // of each row must match the headers set below.
    const bool ata = !report.table.empty() && !report.table.front().id.empty();
    std::vector<QStringList> rows;
    // The normalised values in three columns, each sorting on its own; a name is one word and never wraps.
    for (const SmartRow& row : report.table)
        rows.push_back(ata ? QStringList{qstr(row.id), qstr(row.name), qstr(row.current), qstr(row.worst), qstr(row.threshold),
                                         qstr(row.raw), qstr(row.kind), qstr(row.state)}
                           : QStringList{qstr(row.name), qstr(row.raw), qstr(row.state)});
    if (ata)
        smart_model_->set_table({QStringLiteral("ID"), QStringLiteral("항목"), QStringLiteral("현재"), QStringLiteral("최악"),
                                 QStringLiteral("임계"), QStringLiteral("원시값"), QStringLiteral("종류"),
                                 QStringLiteral("상태")},
                                std::move(rows));
    else
        smart_model_->set_table({QStringLiteral("항목"), QStringLiteral("값"), QStringLiteral("상태")}, std::move(rows));
    std::vector<QStringList> facts;
    for (const auto& [name, value] : report.facts)
        facts.push_back({qstr(name), qstr(value)});
    // Added whatever the report holds, so this table has at least one row. The statistics after it
    // carry a prefix that tells them from the facts above.
    facts.push_back({QStringLiteral("오류 로그"), qstr(report.error_log)});
    for (const auto& [name, value] : report.statistics)
        facts.push_back({QStringLiteral("장치 통계: ") + qstr(name), qstr(value)});
    facts_model_->set_table({QStringLiteral("항목"), QStringLiteral("값")}, std::move(facts));
    std::vector<QStringList> tests;
    for (const SelfTestRow& test : report.self_tests)
        tests.push_back({qstr(test.number), qstr(test.type), qstr(test.result), qstr(test.age)});
    // A placeholder row with one cell for each of the four columns, so a drive without recorded
    // tests does not show a blank table.
    if (tests.empty())
        tests.push_back({"-", QStringLiteral("기록 없음"), "", ""});
    tests_model_->set_table({QStringLiteral("번호"), QStringLiteral("종류"), QStringLiteral("결과"), QStringLiteral("시점")},
                            std::move(tests));
}

// Gives the text for copying and saving: empty without a drive, the compact report when there is
// no SMART report, and the full one otherwise. The full report is built anew on each call, so it
// follows the serial check box as it stands at that moment.
QString DetailPanel::drive_report_text() const {
    if (!shown_)
        return {};
    if (!shown_->smartctl_report)
        return qstr(build_compact_device_report(*shown_));
    return qstr(format_drive_report(build_drive_report(*shown_->smartctl_report, *shown_, show_serials_->isChecked()), *shown_));
}

} // namespace korvane

/*
 * Lays out the dashboard and keeps its summary, drive list, detail and chart in step with the
 * results held in a DriveStore. Finished checks, single drive updates, the filter and the ageing
 * of readings change the store or the page's texts and then go through refresh, which shows
 * everything again. Choosing a drive takes a shorter way that leaves the summary alone. The
 * chart's points are read from the life record on a worker thread and come back to the page as a
 * queued call, where answers to outdated requests are dropped. Requests from the panels are passed
 * on as the page's own signals.
 */
#include "desktop/dashboard/dashboard_page.h"

#include "desktop/dashboard/detail_panel.h"
#include "desktop/dashboard/drive_list.h"
#include "desktop/dashboard/drive_store.h"
#include "desktop/dashboard/summary_panel.h"
#include "desktop/dashboard/temperature_chart_view.h"
#include "desktop/kit/widget_helpers.h"
#include "engine/judgement/assessment.h"
#include "view/monitor_job.h"
#include "view/presentation.h"
#include "view/summary.h"

#include "desktop/kit/theme.h"
#include "engine/life/life_record.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane {
namespace {

/// The two columns' narrowest widths side by side: the left one's five summary tiles show their readings
/// whole from this width, the detail's SMART table its names unbroken.
constexpr int kListMinimumWidth = 345;
// With the list's 345 and the gap of 10 this makes 825, the width below which
// follow_window_geometry puts one column under the other. A column whose own size hint asks for
// more raises that limit.
constexpr int kDetailMinimumWidth = 470;

} // namespace

// The store is made in the initializer list because the connections and the chart page built below
// already use it.
DashboardPage::DashboardPage(QWidget* parent) : QFrame(parent), store_(new DriveStore(this)) {
    connect(store_, &DriveStore::log_message, this, &DashboardPage::log_message);
    // Whether the readings are old is looked at only while someone can see it.
    freshness_timer_ = new QTimer(this);
    freshness_timer_->setObjectName("freshness_timer");
    // A reading that grows old while the page is in view is marked up to 30 seconds late. The
    // timer is not started here but by set_shown.
    freshness_timer_->setInterval(30 * 1000);
    connect(freshness_timer_, &QTimer::timeout, this, &DashboardPage::refresh_freshness);
    const auto [canvas, viewport, column] = make_scroll_page(this, "dashboard", QStringLiteral("대시보드 페이지"));
    canvas_ = canvas;
    auto* columns = new QWidget(viewport);
    auto* grid = new QGridLayout(columns);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    // Both columns fit side by side from the window's minimum width up; only vertical scrolling.
    grid->setColumnStretch(0, 4);
    grid->setColumnStretch(1, 6);
    grid->setColumnMinimumWidth(0, kListMinimumWidth);
    grid->setColumnMinimumWidth(1, kDetailMinimumWidth);
    column->addWidget(columns, 1);
    columns_ = grid;

    // The overall summary sits over the drive list, so the selected drive's detail has the whole height beside
    // them: its SMART table and pages in view without scrolling the page.
    auto* left = new QWidget(columns);
    left_column_ = left;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(10);
    grid->addWidget(left, 0, 0, Qt::AlignTop);
    // Made in the order the keyboard visits them: the list first.
    drive_list_ = new DriveList(left);
    // A chosen drive is handled by the page itself; the other signals of the list and the summary
    // go straight on to whoever owns the page.
    connect(drive_list_, &DriveList::drive_chosen, this, &DashboardPage::select);
    connect(drive_list_, &DriveList::forget_requested, this, &DashboardPage::forget_requested);
    connect(drive_list_, &DriveList::include_hard_disks_requested, this, &DashboardPage::settings_requested);
    summary_ = new SummaryPanel(left);
    connect(summary_, &SummaryPanel::settings_requested, this, &DashboardPage::settings_requested);
    connect(summary_, &SummaryPanel::monitoring_toggle_requested, this, &DashboardPage::monitoring_toggle_requested);
    connect(summary_, &SummaryPanel::channel_test_requested, this, &DashboardPage::channel_test_requested);
    connect(summary_, &SummaryPanel::save_requested, this, &DashboardPage::save_requested);
    left_layout->addWidget(summary_);
    left_layout->addWidget(drive_list_, 1);

    // The month of temperatures is the selected drive's, so it is the first page of that drive's detail.
    detail_ = new DetailPanel(columns);
    right_column_ = detail_;
    // Needs detail_ as its parent, so it comes after the panel is made; add_chart hands the
    // finished page over below.
    QWidget* chart_page = build_chart_page(detail_);
    connect(detail_, &DetailPanel::report_changed, this, &DashboardPage::report_changed);
    connect(detail_, &DetailPanel::report_copy_requested, this, &DashboardPage::report_copy_requested);
    connect(detail_, &DetailPanel::report_save_requested, this, &DashboardPage::report_save_requested);
    connect(detail_, &DetailPanel::drive_settings_requested, this, &DashboardPage::drive_settings_requested);
    connect(detail_, &DetailPanel::accept_counts_requested, this, &DashboardPage::accept_counts_requested);
    connect(detail_, &DetailPanel::clear_counts_requested, this, &DashboardPage::clear_counts_requested);
    connect(detail_, &DetailPanel::self_test_requested, this, &DashboardPage::self_test_requested);
    connect(detail_, &DetailPanel::self_test_abort_requested, this, &DashboardPage::self_test_abort_requested);
    detail_->add_chart(chart_page);
    grid->addWidget(detail_, 0, 1, Qt::AlignTop);
}

// Builds the value box, the range buttons and the chart. Both kinds of control work alike: they
// store the choice, ask for its points and repaint at once, so the chart reflects the new choice
// before the points arrive.
QWidget* DashboardPage::build_chart_page(QWidget* parent) {
    // One thread means reads run one after another in the order they were asked for, so the newest
    // request is also the last to finish.
    chart_pool_.setMaxThreadCount(1);
    auto* page = new QWidget(parent);
    page->setObjectName("chart_page");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* controls = new QHBoxLayout();
    controls->setContentsMargins(6, 2, 6, 0);
    controls->setSpacing(4);
    chart_value_box_ = new QComboBox(page);
    chart_value_box_->setObjectName("chart_value");
    chart_value_box_->setAccessibleName(QStringLiteral("차트 값"));
    chart_value_box_->setFont(*ui_font(9, "normal"));
    chart_value_box_->setFixedHeight(24);
    // Qt sends activated only for a choice made by the user, so refilling the box in
    // list_chart_values starts no read.
    connect(chart_value_box_, &QComboBox::activated, this, [this](int index) {
        chart_value_ = chart_value_box_->itemData(index).toString().toStdString();
        read_chart_series();
        temperature_chart_->update();
    });
    controls->addWidget(chart_value_box_, 1);
    // A button group is exclusive by default, so checking one range unchecks the one before it.
    auto* ranges = new QButtonGroup(page);
    for (const ChartRange range : {ChartRange::Day, ChartRange::Week, ChartRange::Month, ChartRange::Year, ChartRange::All}) {
        auto* button = new QPushButton(QString::fromStdString(chart_range_word(range)), page);
        button->setObjectName(QStringLiteral("chart_range_%1").arg(static_cast<int>(range)));
        button->setAccessibleName(QStringLiteral("기간 %1").arg(button->text()));
        button->setCheckable(true);
        button->setChecked(range == chart_range_);
        button->setFont(*ui_font(8, "bold"));
        button->setFixedHeight(24);
        button->setMinimumWidth(40);
        ranges->addButton(button);
        connect(button, &QPushButton::clicked, this, [this, range] {
            chart_range_ = range;
            read_chart_series();
            temperature_chart_->update();
        });
        controls->addWidget(button);
    }
    layout->addLayout(controls);
    // The view gets a function instead of data. Code that changes what the chart shows only has to
    // call update, and compute_chart works from the state of that moment.
    temperature_chart_ =
        new TemperatureChartView(page, 162, [this](int width, int height) { return compute_chart(width, height); });
    temperature_chart_->setObjectName("temperature_canvas");
    connect(store_, &DriveStore::history_loaded, temperature_chart_, qOverload<>(&QWidget::update));
    layout->addWidget(temperature_chart_, 1);
    // Comes last because it fills chart_value_box_, which must exist by then.
    list_chart_values();
    return page;
}

// A new path drops the points read from the former file, even for the same drive, value and range.
// An unchanged path costs no read.
void DashboardPage::set_life_record_path(std::filesystem::path path) {
    if (path == life_record_path_)
        return;
    life_record_path_ = std::move(path);
    chart_series_.reset();
    read_chart_series();
}

// Fills the value box from the recorded names, the selected drive's present readings and the value
// on show. It is called without names when the drive changes, and again with them when the worker
// has read the record.
void DashboardPage::list_chart_values(const std::vector<std::string>& recorded) {
    const auto item = store_->selected_item();
    std::vector<std::string> names = recorded;
    if (item)
        for (const auto& [name, value] : life_values(*item->second))
            names.push_back(name);
    // Keeps the current choice among the names even when this drive neither reports nor has
    // recorded it, so that changing drives does not change the chosen value.
    names.push_back(chart_value_);
    // unique removes only neighbouring duplicates, so the names must be sorted first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Clearing and refilling would otherwise send index changes nobody made.
    const QSignalBlocker quiet(chart_value_box_);
    chart_value_box_->clear();
    for (const ChartValue& value : chart_values(names))
        chart_value_box_->addItem(QString::fromStdString(value.label), QString::fromStdString(value.name));
    chart_value_box_->setCurrentIndex(chart_value_box_->findData(QString::fromStdString(chart_value_)));
}

// Asks the worker for the recorded names and, when needed, the points of the chosen value. It
// returns at once; the answer arrives later on the page's own thread. Without a selected drive, a
// key for it or a record path, nothing is asked.
void DashboardPage::read_chart_series() {
    const auto item = store_->selected_item();
    const auto drive = item ? drive_memory_key(item->second->identity) : std::nullopt;
    if (!drive || life_record_path_.empty())
        return;
    // False when the points held already match drive, value and range; then only the list of names
    // is read again. Since chart_series_ changes only when an answer is accepted, a request that
    // overtakes another still asks for its points.
    const bool want_line = !(chart_series_ && chart_series_->drive == *drive && chart_series_->value == chart_value_ &&
                             chart_series_->range == chart_range_);
    // Numbers the request so that its answer can be recognised: if 7 is still running when 8 is
    // made, the answer to 7 is dropped.
    const std::uint64_t request = ++chart_request_;
    const LocalTime now = clock();
    // No start time means the whole record; the other ranges count back from one reading of the
    // clock.
    const std::optional<LocalTime> since =
        chart_range_ == ChartRange::All ? std::nullopt : std::optional(chart_range_start(chart_range_, now));
    // Path, key, value, range and start time are captured as copies, so the worker does not read
    // page members that may change meanwhile.
    chart_pool_.start([this, request, want_line, path = life_record_path_,
                       series = ChartSeries{*drive, chart_value_, chart_range_, {}}, since]() mutable {
        // Without a record or a matching drive, names and points stay empty but are still sent
        // back, so that the wait for the read ends.
        std::vector<std::string> names;
        if (const auto record = LifeRecord::open(path, false))
            for (const LifeDrive& known : record->drives())
                if (known.key == series.drive) {
                    names = record->value_names(known.id);
                    if (want_line)
                        for (const auto& [at, value] : record->series(known.id, series.value, since))
                            series.points.emplace_back(at, static_cast<double>(value));
                }
        // Called from the worker thread, this is queued to the page's thread, the only one that
        // may touch widgets and chart_series_.
        QMetaObject::invokeMethod(this,
                                  [this, request, want_line, names = std::move(names), series = std::move(series)]() mutable {
                                      if (request != chart_request_)
                                          return;
                                      list_chart_values(names);
                                      if (want_line)
                                          chart_series_ = std::move(series);
                                      temperature_chart_->update();
                                  });
    });
}

// Works out the chart for the present selection at the size given. It waits for nothing: whatever
// has not been read yet is left out, and the arriving answer repaints.
TemperatureChart DashboardPage::compute_chart(int width, int height) {
    const auto item = store_->selected_item();
    std::string title;
    std::optional<double> current;
    const ChartValue value = chart_value(chart_value_);
    if (item) {
        title = device_title(*item->second, item->first);
        const auto values = life_values(*item->second);
        // The present reading comes from the drive's life values; only the temperature has a
        // second source, the result's own field.
        if (const auto found = values.find(chart_value_); found != values.end())
            current = static_cast<double>(found->second);
        else if (chart_value_ == "temperature_c")
            current = safe_float(as_json(item->second->temperature_c));
    }
    const auto drive = item ? drive_memory_key(item->second->identity) : std::nullopt;
    // True only if the points held belong to what is chosen now. After a switch from week to year
    // chart_series_ still holds the week, so its points are not drawn under the new range.
    const bool read = chart_series_ && drive && chart_series_->drive == *drive && chart_series_->value == chart_value_ &&
                      chart_series_->range == chart_range_;
    // The window's own month of temperatures stands in while the record is read, and where it holds none.
    if (chart_value_ == "temperature_c" && chart_range_ == ChartRange::Month && !(read && !chart_series_->points.empty()))
        return compute_temperature_chart(title, store_->selected_history(), current, clock(), width, height);
    // The present reading is held back while points are awaited. Without a drive or a record path
    // there is no read to wait for, so it is passed on at once.
    TemperatureChart chart =
        compute_value_chart(title, value, chart_range_, read ? chart_series_->points : decltype(chart_series_->points){},
                            read || !drive || life_record_path_.empty() ? current : std::nullopt, clock(), width, height);
    chart.empty_text = read || !drive ? "선택한 SSD의 이 값 기록이 없습니다." : "기록을 읽는 중입니다…";
    return chart;
}

const std::vector<DeviceResult>& DashboardPage::results() const { return store_->results(); }

bool DashboardPage::focus_drive_list() { return drive_list_->focus_card(); }

std::optional<LocalTime> DashboardPage::checked_at() const { return store_->checked_at(); }

const DeviceHistory& DashboardPage::history() { return store_->history(); }

const std::optional<std::string>& DashboardPage::selected_key() const { return store_->selected_key(); }

// Returns a copy, so the caller may keep it while later checks replace the store's results.
std::optional<DeviceResult> DashboardPage::selected_result() const {
    const auto item = store_->selected_item();
    return item ? std::optional(*item->second) : std::nullopt;
}

// Shows the last check kept on disk, before any new one has run. The counts and texts are set
// before refresh, which reads them; with nothing saved the page stays as it is.
void DashboardPage::load_saved(const std::filesystem::path& history_path) {
    const auto last = store_->load(history_path);
    if (!last)
        return;
    emit host_changed(last->host.empty() ? QStringLiteral("-") : qstr(last->host));
    last_check_ = qstr(format_display_local(last->checked_at));
    summary_->set_last_check(last_check_);
    // Cuts out the part from month to minute: 2024-03-05 14:20:00 would give 03-05 14:20. The text
    // needs at least five characters, or substr throws.
    status_message_ = QStringLiteral("마지막 점검 ") + qstr(format_display_local(last->checked_at).substr(5, 11));
    const OverallSummary overall = build_overall_summary(last->results);
    total_count_ = QString::number(overall.total_count);
    problem_count_ = QString::number(overall.problem_count);
    refresh();
    emit log_message(status_message_ + QStringLiteral(" 결과를 표시합니다."));
}

// Takes over a finished job and tells whether its results replaced those on show. Status, time of
// the check and log path are renewed in either case.
bool DashboardPage::show_check(const JobResult& result, const std::filesystem::path& history_path) {
    const QString status = result.status_message.empty() ? QStringLiteral("완료") : qstr(result.status_message);
    emit host_changed(result.hostname.empty() ? QStringLiteral("-") : qstr(result.hostname));
    last_check_ = qstr(format_display_local(local_now()));
    summary_->set_last_check(last_check_);
    log_path_ = result.log_path.empty() ? QStringLiteral("-") : qstr(result.log_path);
    status_message_ = status;
    // An empty text clears the reason left by an earlier run that read nothing.
    drive_list_->set_nothing_read_reason(result.results.empty() ? qstr(result.status_message) : QString());
    drive_list_->set_hard_disks_left_out(result.hard_disks_left_out);
    // A monitoring run that found nothing leaves the former drives in view. Any other kind of job,
    // or an empty store, goes on and shows the empty result.
    if (result.kind == JobKind::Monitor && result.results.empty() && !store_->results().empty()) {
        emit log_message(status + QStringLiteral(" / 이전 SSD 목록 유지"));
        return false;
    }
    total_count_ = QString::number(result.overall.total_count);
    problem_count_ = QString::number(result.overall.problem_count);
    // The store must have the new results before refresh, which takes everything it shows from
    // there.
    store_->take_check(result, history_path);
    refresh();
    return true;
}

// Refreshes only if the store really dropped something.
void DashboardPage::drop_drive(std::size_t position) {
    // Queued: the click that led here is still being delivered to the card's button.
    QMetaObject::invokeMethod(
        this,
        [this, position] {
            if (store_->drop_drive(position))
                refresh();
        },
        Qt::QueuedConnection);
}

void DashboardPage::show_drive_update(const DeviceResult& drive) {
    if (store_->take_drive(drive))
        refresh();
}

// Keeps the readings already shown and changes only the status. With no results the list is drawn
// again, since it has the reason to show in place of drives.
void DashboardPage::show_run_failure(const QString& message) {
    status_message_ = QStringLiteral("실패: ") + message;
    drive_list_->set_nothing_read_reason(message);
    if (store_->results().empty())
        refresh();
    refresh_alert_summary();
}

// Only stores the two texts; they appear when the alert summary is next put together.
void DashboardPage::note_status(const QString& status, const QString& log_path) {
    status_message_ = status;
    log_path_ = log_path;
}

void DashboardPage::set_filter(const QString& text) {
    if (store_->set_filter(text))
        refresh();
}

// The selection changes in the store at once, while the panels follow in a queued call. That call
// asks the store again, so after two quick choices both calls show the latest one.
void DashboardPage::select(std::size_t index) {
    if (!store_->select(index))
        return;
    // The click that led here is still being delivered to the card; rebuild once it is done.
    QMetaObject::invokeMethod(
        this,
        [this] {
            drive_list_->show_drives(store_->visible(), store_->selected_key(), !store_->results().empty(), shown_stale_);
            refresh_selected_detail();
            temperature_chart_->update();
        },
        Qt::QueuedConnection);
}

// The summary panel shows the text at once; the alert summary picks it up when it is next built.
void DashboardPage::set_next_run(const QString& text) {
    next_run_ = text;
    summary_->set_next_run(text);
}

void DashboardPage::set_busy_text(const QString& text) { summary_->set_busy_text(text); }

void DashboardPage::set_busy(bool busy) { summary_->set_busy(busy); }

void DashboardPage::set_monitoring(bool on) { summary_->set_monitoring(on); }

// Empty while the readings are fresh or there are none. An age of exactly stale_after still counts
// as fresh.
QString DashboardPage::stale_text() const {
    const auto checked = store_->checked_at();
    if (!checked || store_->results().empty() || clock() - *checked <= stale_after())
        return {};
    // Takes the hour and minute, so 2024-03-05 14:20:00 would give 14:20.
    return QStringLiteral("오래된 값 · ") + qstr(format_display_local(*checked).substr(11, 5));
}

// Looks at the age at once on being shown, because the timer was stopped while the page was hidden
// and would first fire after 30 seconds.
void DashboardPage::set_shown(bool shown) {
    if (!shown) {
        freshness_timer_->stop();
        return;
    }
    freshness_timer_->start();
    refresh_freshness();
}

// Compares the texts, so the page is rebuilt only when the notice appears, goes away or names
// another time, not on every tick.
void DashboardPage::refresh_freshness() {
    if (stale_text() != shown_stale_)
        refresh();
}

// Shows everything again from the store. The stale text is worked out first, as the summary and
// the list both take it and refresh_freshness later compares against it.
void DashboardPage::refresh() {
    shown_stale_ = stale_text();
    summary_->show_results(store_->results(), problem_count_, total_count_, shown_stale_);
    drive_list_->show_drives(store_->visible(), store_->selected_key(), !store_->results().empty(), shown_stale_);
    chart_series_.reset(); // the record has this check's readings now
    refresh_selected_detail();
    temperature_chart_->update();
    refresh_alert_summary();
    emit results_shown();
}

// Brings the chart controls and the detail to the selected drive. The value box is first filled
// from the drive's present readings alone; the read started next adds the recorded names when it
// returns.
void DashboardPage::refresh_selected_detail() {
    const auto item = store_->selected_item();
    list_chart_values();
    read_chart_series();
    temperature_chart_->setAccessibleName(
        item ? QStringLiteral("측정 기록: %1, 현재 %2")
                   .arg(qstr(device_title(*item->second, item->first)), qstr(format_temp_text(*item->second)))
             : QStringLiteral("측정 기록: 선택된 장치 없음"));
    detail_->show_drive(item);
}

void DashboardPage::follow_window_geometry() {
    // The page's visible height is known once the layouts have taken the new window size, so it is read after
    // this event. A page too narrow for both columns (a scaled display) puts the detail under the list
    // rather than cutting it off.
    QTimer::singleShot(0, drive_list_, [this] {
        const int width = canvas_->viewport()->width();
        const int height = canvas_->viewport()->height();
        // With hints no larger than the constants the limit is 345 + 10 + 470 = 825: a view 824
        // wide is stacked, one 825 wide is not.
        const bool stacked = width < std::max(kListMinimumWidth, left_column_->minimumSizeHint().width()) +
                                         columns_->horizontalSpacing() +
                                         std::max(kDetailMinimumWidth, right_column_->minimumSizeHint().width());
        // An item in row 1 means the columns are stacked now, so the grid is changed only when the
        // arrangement has to switch, not on every resize.
        if (stacked != (columns_->itemAtPosition(1, 0) != nullptr)) {
            columns_->removeWidget(right_column_);
            columns_->addWidget(right_column_, stacked ? 1 : 0, stacked ? 0 : 1, Qt::AlignTop);
            // The second column is empty when stacked; without its minimum width and stretch set
            // to 0 it would go on taking room from the first.
            columns_->setColumnMinimumWidth(1, stacked ? 0 : kDetailMinimumWidth);
            columns_->setColumnStretch(1, stacked ? 0 : 6);
            columns_->setVerticalSpacing(10);
        }
        // Beside each other, both columns take the page's visible height, the list what the summary leaves it;
        // one under the other, the list shows a few cards and the detail its own height.
        const int detail_least = right_column_->minimumSizeHint().height();
        if (stacked) {
            drive_list_->set_list_height(300);
            // Undoes the fixed height of the side by side arrangement, which sets both the minimum
            // and the maximum.
            left_column_->setMinimumHeight(0);
            left_column_->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            drive_list_->fill_height();
            left_column_->setFixedHeight(height);
        }
        // Never less than the panel's own least height, so in a low window the page scrolls
        // instead of squeezing the detail.
        right_column_->setFixedHeight(stacked ? std::max(detail_least, 560) : std::max(detail_least, height));
    });
    temperature_chart_->update();
}

// Builds the status text for listeners outside the page. Without results it gives the last status
// only if a reason for reading nothing is known, and otherwise says that no check has been made.
void DashboardPage::refresh_alert_summary() {
    if (store_->results().empty()) {
        emit alert_summary_changed(drive_list_->nothing_read_reason().isEmpty()
                                       ? QStringLiteral("아직 점검 결과가 없습니다.")
                                       : QStringLiteral("마지막 상태: ") + status_message_);
        return;
    }
    const auto& results = store_->results();
    const auto problems =
        std::count_if(results.begin(), results.end(), [](const DeviceResult& result) { return result.severity != Severity::Ok; });
    // Counted apart from the problems, so one drive can appear in both numbers.
    const auto unreadable =
        std::count_if(results.begin(), results.end(), [](const DeviceResult& result) { return !result.readable(); });
    // The last arg call fills %4 to %8 in the order of its five texts. %8 stands after the problem
    // count and brings its own line break, so the line is missing altogether when every drive
    // could be read.
    emit alert_summary_changed(
        QStringLiteral("마지막 상태: %1\n전체 장치: %2개\n문제 장치: %3개%8\n최고 온도: %4\n다음 실행: %5\n"
                       "마지막 점검: %6\n로그 파일: %7")
            .arg(status_message_)
            .arg(results.size())
            .arg(problems)
            .arg(qstr(hottest_temperature_text(results)), next_run_, last_check_, log_path_,
                 unreadable ? QStringLiteral("\n읽을 수 없는 장치: %1개").arg(unreadable) : QString()));
}

} // namespace korvane

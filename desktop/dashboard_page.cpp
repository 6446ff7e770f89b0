/*
 * Shows the results of drive checks as a scrollable page and keeps its parts in step. Results come
 * in through load_saved or show_check, which fill results_, history_ and the counts and then call
 * refresh to rebuild cards, tiles, detail and alert text. The gauge and the chart hold callbacks
 * instead of data, so they read the page's members at each paint and only need update(). The
 * selection is kept as a device key and resolved against the filtered list by selected_item.
 * Buttons only emit signals, and saved files are written on a one-thread pool from copies.
 */
#include "desktop/dashboard_page.h"

#include "desktop/theme.h"
#include "desktop/widget_helpers.h"
#include "engine/assessment.h"
#include "notify/report.h"
#include "view/chart.h"
#include "view/monitor_job.h"
#include "view/presentation.h"
#include "view/summary.h"

#include <QGridLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace korvane {
namespace {

QString qstr(const std::string& text) { return QString::fromStdString(text); }

// A THEME key or a literal "#RRGGBB".
QString colour(const std::string& value) { return value.starts_with('#') ? qstr(value) : theme_hex(value); }

// An absent reading becomes a default-made Json, so the formatters and safe_float, which take
// Json, can be handed the optional integers of a DeviceResult directly.
Json as_json(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(); }

/// One labelled bar of a drive card, painted from the values it was given.
class MetricBar : public QWidget {
public:
    // percent may lie outside 0 to 100; the paint clamps it. The text is drawn as given and is not
    // derived from percent, so the caller keeps the two in agreement.
    MetricBar(QWidget* parent, QString value_text, double percent, QColor fill, QColor background)
        : QWidget(parent), value_text_(std::move(value_text)), percent_(percent), fill_(fill), background_(background) {
        setFixedHeight(24);
        setMinimumWidth(120);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int width = std::max(180, this->width());
        const int height = std::max(24, this->height());
        painter.fillRect(rect(), background_);
        const double ratio = clamp(percent_ / 100.0, 0, 1);
        // The filled part is at least 10 pixels, so a value of 0 still shows its colour, and a
        // "--" reading gets just that stub whatever percent says. At width 200 and 35 percent it
        // is 70 pixels. The rectangle is drawn one pixel narrower than that because the pen's
        // outline adds the missing pixel.
        const int filled = value_text_.trimmed() == "--" ? 10 : std::max(10, static_cast<int>(width * ratio));
        painter.setPen(THEME().at("border"));
        painter.setBrush(QColor("#EEF2F7"));
        painter.drawRect(0, 2, width - 1, height - 5);
        painter.setPen(fill_);
        painter.setBrush(fill_);
        painter.drawRect(0, 2, filled - 1, height - 5);
        painter.setPen(THEME().at("text"));
        painter.setFont(*ui_font(10, "bold"));
        painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, value_text_);
    }

private:
    QString value_text_;
    double percent_;
    QColor fill_, background_;
};

/// The drive's status dot with a check mark or an exclamation mark.
class StatusIcon : public QWidget {
public:
    StatusIcon(QWidget* parent, QColor colour, bool ok) : QWidget(parent), colour_(colour), ok_(ok) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(colour_);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(2, 2, 20, 20));
        painter.setPen(THEME().at("text_light"));
        painter.setFont(*ui_font(10, "bold"));
        painter.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, ok_ ? QStringLiteral("✓") : QStringLiteral("!"));
    }

private:
    QColor colour_;
    bool ok_;
};

// Destroys everything a layout holds; the cards and stats are rebuilt from the results on every refresh.
void clear_layout(QLayout* layout) {
    // takeAt gives null once the layout is empty, which ends the loop. A stretch has no widget,
    // and deleting null does nothing. Only widgets held directly are destroyed, along with their
    // own children; widgets of a nested layout would stay behind, so whatever is put in such a
    // layout must be a single parent widget like a card.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Joins each point to the one before it: three points give two lines, and one point or none gives
// an empty list.
QVector<QLineF> consecutive_segments(const QPolygonF& points) {
    QVector<QLineF> segments;
    segments.reserve(points.size());
    for (qsizetype i = 1; i < points.size(); ++i)
        segments.append(QLineF(points[i - 1], points[i]));
    return segments;
}

/// A one-line label that steps its font down (to 6 pt at least) until its text fits its width, so a narrow
/// tile shows the whole reading instead of clipping it.
class FittingLabel : public QLabel {
public:
    FittingLabel(QWidget* parent, int points) : QLabel(parent), points_(points) {}
    // Text for this label has to be set here. A plain setText would leave the font at the size
    // chosen for the previous text until the next resize.
    void set_fitted_text(const QString& text) {
        setText(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // The search starts from points_ each time, not from the current font, so a label that had
    // shrunk grows back when the tile widens or the text gets shorter. With points_ at 10 it tries
    // 10, 9, 8, 7 and 6 and stops at the first that fits; if none does, 6 stays and the text may
    // still be cut.
    void fit() {
        QFont fitted = font();
        for (int points = points_; points >= 6; --points) {
            fitted.setPointSize(points);
            if (QFontMetrics(fitted).horizontalAdvance(text()) <= contentsRect().width())
                break;
        }
        // Setting the font only on a real change avoids a needless new layout pass on each resize
        // event.
        if (fitted != font())
            setFont(fitted);
    }
    // The largest size to try, in points. It should equal the size the label's font is first set
    // to, since fit() starts from here and not from that font.
    int points_;
};

/// What the health bar shows.
struct HealthGaugeValues {
    int score;
    QString problem_count, total_count, total_power_hours;
};

/// The health bar: score fill, problem counts on the left, total hours on the right.
class HealthGauge : public QWidget {
public:
    // values is called at every paint, so whatever it reads must outlive this widget or belong to
    // its parent page. No copy of the figures is kept between paints.
    HealthGauge(QWidget* parent, std::function<HealthGaugeValues()> values) : QWidget(parent), values_(std::move(values)) {
        setFixedHeight(54);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int width = std::max(280, this->width());
        painter.fillRect(rect(), THEME().at("panel"));
        const HealthGaugeValues values = values_();
        const int score = values.score;
        const QColor bar = THEME().at(health_bar_color_key(score));
        painter.setPen(THEME().at("track"));
        painter.setBrush(THEME().at("track"));
        painter.drawRect(6, 8, width - 12, 14);
        painter.setPen(bar);
        painter.setBrush(bar);
        // The fill is the score's share of the track: with a width of 300 the track is 288 pixels
        // and a score of 75 fills 216. The clamp keeps a score outside 0 to 100 from running past
        // either end.
        painter.drawRect(QRectF(6, 8, (width - 12) * clamp(score / 100.0, 0, 1), 14));
        painter.setPen(THEME().at("muted_light"));
        painter.setFont(*ui_font(8, "bold"));
        painter.drawText(QRect(6, 26, width / 2, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("문제 %1 / 전체 %2").arg(values.problem_count, values.total_count));
        painter.drawText(QRect(width / 2, 26, width / 2 - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("총 사용시간 ") + values.total_power_hours);
    }

private:
    std::function<HealthGaugeValues()> values_;
};

/// The selected drive's month of temperatures, painted from the geometry compute_temperature_chart gives.
class TemperatureChartView : public QWidget {
public:
    TemperatureChartView(QWidget* parent, std::function<TemperatureChart(int, int)> compute)
        : QWidget(parent), compute_(std::move(compute)) {
        setFixedHeight(190);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The geometry is worked out anew for each paint from the current size, so neither a
        // resize nor new readings need anything beyond a repaint. The compute callback therefore
        // has to be cheap enough to run on the window's thread.
        const TemperatureChart chart = compute_(width(), height());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), THEME().at("panel"));
        // Places text by a point instead of a box: x is the left edge, the right edge or the
        // centre according to anchor, and y is the vertical middle. The boxes are 1000 wide so
        // that labels are not cut by their own box. It changes the painter's pen and font, so a
        // caller that draws lines afterwards has to set its pen again.
        const auto text = [&](double x, double y, const std::string& value, Qt::Alignment anchor, const char* colour,
                              int size, const char* weight) {
            painter.setPen(THEME().at(colour));
            painter.setFont(*ui_font(size, weight));
            const QRectF box = anchor & Qt::AlignLeft    ? QRectF(x, y - 10, 1000, 20)
                               : anchor & Qt::AlignRight ? QRectF(x - 1000, y - 10, 1000, 20)
                                                         : QRectF(x - 500, y - 10, 1000, 20);
            painter.drawText(box, anchor | Qt::AlignVCenter, QString::fromStdString(value));
        };
        // A narrow chart cuts a long title before the period instead of writing one over the other.
        const QString period = QString::fromStdString(chart.period);
        // The room for the title is the width less a margin of 16 on each side, a gap of 12 and
        // the period's own width. At width 400 with a period 90 pixels wide, 266 remain. On a very
        // narrow chart this goes negative, which is why it is raised to 0 before eliding.
        const int title_room = chart.width - 32 - 12 - QFontMetrics(*ui_font(8, "bold")).horizontalAdvance(period);
        text(16, 14,
             QFontMetrics(*ui_font(11, "bold"))
                 .elidedText(QString::fromStdString(chart.title), Qt::ElideRight, std::max(title_room, 0))
                 .toStdString(),
             Qt::AlignLeft, "text", 11, "bold");
        text(chart.width - 16, 14, chart.period, Qt::AlignRight, "muted_light", 8, "bold");
        if (!chart.no_history) {
            text(16, 30, chart.current, Qt::AlignLeft, "text", 10, "bold");
            text(chart.width - 16, 30, chart.change, Qt::AlignRight, "muted", 8, "bold");
        }
        painter.setPen(QPen(THEME().at("shadow"), 1));
        for (const auto& line : chart.date_lines) {
            // The pen is set inside the loop because text() leaves the label's colour on the
            // painter; without this the second and later lines would take that colour.
            painter.setPen(QPen(THEME().at("shadow"), 1));
            painter.drawLine(QPointF(line.position, chart.top), QPointF(line.position, chart.bottom));
            text(line.position, chart.bottom + 14, line.label, Qt::AlignHCenter, "muted", 8, "normal");
        }
        // Date lines are drawn even without history, so the empty chart keeps its frame. The
        // return also guards the code below, which reads line.back() and so needs a chart with at
        // least one point whenever no_history is false.
        if (chart.no_history) {
            text(chart.width / 2.0, chart.height / 2.0, "선택한 SSD의 온도 이력이 없습니다.", Qt::AlignHCenter, "muted", 11, "bold");
            return;
        }
        for (const auto& line : chart.temperature_lines) {
            painter.setPen(QPen(THEME().at("shadow"), 1));
            painter.drawLine(QPointF(chart.left, line.position), QPointF(chart.right, line.position));
            text(chart.left - 12, line.position, line.label, Qt::AlignHCenter, "muted", 8, "normal");
        }
        // The points are gathered as a polygon only to hold them in order; they are stroked as
        // separate lines and the shape is never closed or filled.
        QPolygonF line;
        for (const auto& point : chart.points)
            line << QPointF(point.x, point.y);
        painter.setPen(QPen(THEME().at("accent"), chart.show_dots ? 3 : 2));
        if (line.size() > 1) {
            // Stroking one long anti-aliased path is the slow part; segments drawn one by one are not.
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.drawLines(consecutive_segments(line));
            painter.setRenderHint(QPainter::Antialiasing, true);
        }
        // One pre-drawn dot stamped at every point costs a fraction of drawing each circle.
        static const QPixmap dot = [] {
            QPixmap pixmap(9, 9);
            pixmap.fill(Qt::transparent);
            QPainter stamp(&pixmap);
            stamp.setRenderHint(QPainter::Antialiasing);
            stamp.setPen(THEME().at("accent"));
            stamp.setBrush(THEME().at("accent"));
            stamp.drawEllipse(QRectF(0.5, 0.5, 8, 8));
            return pixmap;
        }();
        if (chart.show_dots)
            for (const QPointF& point : line)
                painter.drawPixmap(QPointF(point.x() - 4.5, point.y() - 4.5), dot);
        else // the newest reading stays marked
            painter.drawPixmap(QPointF(line.back().x() - 4.5, line.back().y() - 4.5), dot);
        // The label sits 14 pixels above the newest reading, which relies on the points being
        // ordered from oldest to newest.
        text(line.back().x(), line.back().y() - 14, chart.last_label, Qt::AlignHCenter, "text", 8, "bold");
    }

private:
    std::function<TemperatureChart(int, int)> compute_;
};

/// Calls back on a press of the first button anywhere on the widget; normal handling goes on.
class ClickRelay : public QObject {
public:
    ClickRelay(QObject* parent, std::function<void()> callback) : QObject(parent), callback_(std::move(callback)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The callback runs before the watched widget sees the press, and the event is then passed
        // on to that widget. The callback must therefore not destroy the widget on the spot;
        // select() defers its rebuild for this reason.
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            callback_();
        return false;
    }

private:
    std::function<void()> callback_;
};

/// The two columns' narrowest widths side by side.
constexpr int kListMinimumWidth = 290;
// Also sets when the page changes its shape: with the horizontal spacing of 10 the two columns
// need 290 + 10 + 400 = 700 pixels, and follow_window_geometry stacks them below that.
constexpr int kSummaryMinimumWidth = 400;

/// A drive card's keys: Up, Down, Home and End move among the cards, Enter and Space select.
class CardKeys : public QObject {
public:
    CardKeys(QObject* parent, std::function<void(int key)> on_key) : QObject(parent), on_key_(std::move(on_key)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both Return and the keypad's Enter are listed because Qt reports them as different keys.
        // A handled key is swallowed, so arrows, Home and End do not also scroll the list around
        // the card. Other keys, Tab among them, go on as usual.
        for (int handled : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            if (key == handled) {
                on_key_(key);
                return true;
            }
        return false;
    }

private:
    std::function<void(int)> on_key_;
};

// findChildren walks the whole tree below the widget, but only as it stands at this moment. Call
// it once the card is complete; children added later get no filter of their own. Each relay is
// parented to the widget it watches and dies with it.
void bind_click_recursive(QWidget* widget, const std::function<void()>& callback) {
    widget->installEventFilter(new ClickRelay(widget, callback));
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(new ClickRelay(child, callback));
}

// Takes finished colours for fg and bg, while make_label is given theme keys such as "text". The
// cards need this form because their severity colour and selected background are worked out at run
// time.
QLabel* coloured_label(QWidget* parent, const QString& text, int size, const QString& weight, const QString& fg,
                       const QString& bg) {
    auto* label = new QLabel(text, parent);
    label->setFont(*ui_font(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(fg, bg));
    return label;
}

// The accessible name goes on the frame and joins caption and value with a space, so a screen
// reader can announce the pair as one item.
QFrame* inline_stat(QWidget* parent, const QString& title, const QString& value) {
    auto* box = new QFrame(parent);
    box->setObjectName("inline_stat");
    box->setStyleSheet(frame_style("inline_stat", "card_soft", "border"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(2);
    layout->addWidget(make_label(box, title, 7, "bold", "muted_light", "card_soft"));
    layout->addWidget(make_label(box, value, 10, "bold", "text", "card_soft"));
    box->setAccessibleName(title + " " + value);
    return box;
}

} // namespace

// Builds the whole fixed frame of the page once; refresh later only refills the tiles and rebuilds
// the cards and stats inside it. The order matters at the end, where refresh_summary_drive_tiles
// and refresh_selected_stat_tiles need their widgets and layouts to exist.
DashboardPage::DashboardPage(QWidget* parent) : QFrame(parent) {
    // One thread makes the saves run one after another in the order they were queued, so an older
    // check cannot overwrite the files of a newer one. The expiry of -1 keeps that thread alive
    // between checks.
    saving_pool_.setMaxThreadCount(1);
    saving_pool_.setExpiryTimeout(-1);
    const auto [canvas, viewport, column] = make_scroll_page(this, "dashboard");
    canvas_ = canvas;
    auto* columns = new QWidget(viewport);
    auto* grid = new QGridLayout(columns);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    // Both columns fit side by side from the window's minimum width up; only vertical scrolling.
    grid->setColumnStretch(0, 4);
    grid->setColumnStretch(1, 5);
    grid->setColumnMinimumWidth(0, kListMinimumWidth);
    grid->setColumnMinimumWidth(1, kSummaryMinimumWidth);
    column->addWidget(columns, 1);
    columns_ = grid;

    auto [list_card, list_body] = make_card(columns, QStringLiteral("SSD 목록"), "");
    auto* list_layout = new QVBoxLayout(list_body);
    list_layout->setContentsMargins(0, 0, 0, 0);
    device_list_ = new QScrollArea(list_body);
    device_list_->setObjectName("device_list_canvas");
    // The inner widget follows the viewport's width, and with the horizontal bar switched off
    // anything wider would be out of reach. Card contents must be able to shrink, which is why
    // long labels there get an Ignored width policy.
    device_list_->setWidgetResizable(true);
    device_list_->setMinimumHeight(300); // grows with the window in _on_window_resized
    device_list_->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: 1px solid %2; }")
                                          .arg(theme_hex("panel"), theme_hex("border")));
    device_list_->verticalScrollBar()->setSingleStep(18);
    device_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    device_list_inner_ = new QWidget(device_list_);
    device_list_inner_->setObjectName("device_list_inner");
    device_list_inner_->setStyleSheet(QStringLiteral("QWidget#device_list_inner { background: %1; }").arg(theme_hex("panel")));
    // Installs itself as the inner widget's layout through its parent argument.
    // refresh_device_cards casts that layout back to QVBoxLayout, so the type has to stay the same
    // in both places.
    new QVBoxLayout(device_list_inner_);
    device_list_->setWidget(device_list_inner_);
    route_wheel_to(device_list_->viewport(), device_list_);
    route_wheel_to(device_list_inner_, device_list_);
    list_layout->addWidget(device_list_);
    list_layout->addStretch(1);
    // Top alignment lets each column keep its own height; otherwise the shorter card would be
    // stretched to the row's height.
    grid->addWidget(list_card, 0, 0, Qt::AlignTop);

    auto* right = new QWidget(columns);
    right_column_ = right;
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(10);
    grid->addWidget(right, 0, 1, Qt::AlignTop);

    auto [summary, summary_body] = make_card(right, QStringLiteral("전체 요약"), "");
    auto* summary_layout = new QVBoxLayout(summary_body);
    summary_layout->setContentsMargins(0, 0, 0, 0);
    summary_layout->setSpacing(8);
    auto* top = new QWidget(summary_body);
    auto* top_grid = new QGridLayout(top);
    top_grid->setContentsMargins(0, 0, 0, 0);
    top_grid->setColumnStretch(1, 1);
    top_grid->setHorizontalSpacing(10);
    auto* score_box = new QWidget(top);
    auto* score_layout = new QVBoxLayout(score_box);
    score_layout->setContentsMargins(0, 0, 0, 0);
    score_layout->setSpacing(2);
    auto* score_line = new QHBoxLayout();
    health_score_ = make_label(score_box, "100", 30, "bold", "text", "panel");
    health_score_->setObjectName("health_score");
    QLabel* out_of = make_label(score_box, "/100", 11, "bold", "muted_light", "panel");
    out_of->setContentsMargins(4, 8, 4, 8);
    score_line->addWidget(health_score_);
    score_line->addWidget(out_of, 0, Qt::AlignBottom);
    score_line->addStretch(1);
    score_layout->addLayout(score_line);
    health_label_ = make_label(score_box, "Stable", 10, "bold", "ok", "panel");
    health_label_->setObjectName("health_label");
    score_layout->addWidget(health_label_);
    top_grid->addWidget(score_box, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    auto* info = new QFrame(top);
    info->setObjectName("info_box");
    info->setStyleSheet(frame_style("info_box", "card_soft", "border"));
    auto* info_layout = new QVBoxLayout(info);
    info_layout->setContentsMargins(10, 8, 10, 8);
    info_layout->setSpacing(2);
    // Each tuple carries the address of the member that is to hold the new label, so one loop both
    // builds the rows and fills last_check_label_, next_run_label_ and busy_label_. The members
    // are null before this loop, and the object names are set only after it.
    for (const auto& [caption, value, label] : {std::tuple{QStringLiteral("마지막 점검"), last_check_, &last_check_label_},
                                                std::tuple{QStringLiteral("다음 실행"), next_run_, &next_run_label_},
                                                std::tuple{QStringLiteral("상태"), QStringLiteral("Ready"), &busy_label_}}) {
        info_layout->addWidget(make_label(info, caption, 8, "bold", "muted_light", "card_soft"));
        *label = make_label(info, value, 9, "bold", "text", "card_soft");
        info_layout->addWidget(*label);
    }
    last_check_label_->setObjectName("last_check");
    next_run_label_->setObjectName("next_run");
    busy_label_->setObjectName("busy");
    top_grid->addWidget(info, 0, 1);
    summary_layout->addWidget(top);

    // Runs at each paint of the gauge. Change the members first and call update() afterwards; the
    // score is calculated from results_ again, while the other three are texts prepared earlier by
    // show_check, load_saved and refresh_summary_metrics.
    health_gauge_ = new HealthGauge(summary_body, [this] {
        return HealthGaugeValues{calculate_overall_health(results_), problem_count_, total_count_, total_power_hours_};
    });
    health_gauge_->setObjectName("health_canvas");
    health_gauge_->setAccessibleDescription(QStringLiteral("건강 점수 막대"));
    health_gauge_->setFixedHeight(54);
    summary_layout->addWidget(health_gauge_);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    settings_button_ = make_action_button(summary_body, QStringLiteral("설정"), [this] { emit settings_requested(); }, true);
    monitor_button_ = make_action_button(summary_body, QStringLiteral("모니터링"), [this] { emit monitoring_toggle_requested(); });
    smtp_test_button_ = make_action_button(summary_body, QStringLiteral("메일"), [this] { emit smtp_test_requested(); });
    save_button_ = make_action_button(summary_body, QStringLiteral("저장"), [this] { emit save_requested(); });
    settings_button_->setObjectName("btn_settings_shortcut");
    monitor_button_->setObjectName("btn_monitor");
    smtp_test_button_->setObjectName("btn_smtp_test");
    save_button_->setObjectName("btn_save");
    for (QPushButton* button : {settings_button_, monitor_button_, smtp_test_button_, save_button_}) {
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); // four equal shares of the card
        button->setMinimumWidth(70);
        actions->addWidget(button, 1);
    }
    summary_layout->addLayout(actions);

    auto* tiles = new QHBoxLayout();
    tiles->setSpacing(4);
    // The tiles are made once and stay for the page's life; later refreshes only change their
    // texts and colours. A slot without a drive keeps its frame and shows an empty state.
    for (std::size_t slot = 0; slot < kSummaryTileCount; ++slot) {
        SummaryDriveTile tile;
        tile.frame = new QFrame(summary_body);
        tile.frame->setObjectName("summary_tile");
        auto* layout = new QVBoxLayout(tile.frame);
        layout->setContentsMargins(4, 6, 4, 6);
        layout->setSpacing(1);
        tile.title_label = new QLabel(tile.frame);
        tile.title_label->setWordWrap(true);
        // Room for two lines is reserved even for a one-line title, so the status, meta and hours
        // rows start at the same height in neighbouring tiles.
        tile.title_label->setMinimumHeight(2 * QFontMetrics(*ui_font(8, "bold")).lineSpacing());
        // The sizes 10, 8 and 7 given to the three fitting labels repeat those in the font table
        // below. Change both together, or the first fit will jump to a different size than the
        // table asks for.
        tile.status_label = new FittingLabel(tile.frame, 10);
        tile.meta_label = new FittingLabel(tile.frame, 8);
        tile.hours_label = new FittingLabel(tile.frame, 7);
        tile.note_label = new QLabel(tile.frame);
        tile.note_label->setWordWrap(true);
        const std::pair<QLabel*, std::pair<int, const char*>> fonts[] = {
            {tile.title_label, {8, "bold"}}, {tile.status_label, {10, "bold"}}, {tile.meta_label, {8, "bold"}},
            {tile.hours_label, {7, "normal"}}, {tile.note_label, {7, "normal"}}};
        for (const auto& [widget, font] : fonts) {
            widget->setFont(*ui_font(font.first, font.second));
            widget->setAlignment(Qt::AlignCenter);
            widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // five equal tiles at any width
            layout->addWidget(widget);
        }
        tiles->addWidget(tile.frame, 1);
        summary_drive_tiles_.push_back(tile);
    }
    summary_layout->addLayout(tiles);
    right_layout->addWidget(summary);

    auto [chart_card, chart_body] = make_card(right, QStringLiteral("온도 이력"), "");
    auto* chart_layout = new QVBoxLayout(chart_body);
    chart_layout->setContentsMargins(0, 0, 0, 0);
    // Also runs inside paintEvent, so the title, the history and the current reading are looked up
    // afresh for whichever drive is selected then. Without a selected drive the title stays empty,
    // current stays unset and selected_history() gives an empty list.
    temperature_chart_ = new TemperatureChartView(chart_body, [this](int width, int height) {
        const auto item = selected_item();
        std::optional<double> current;
        std::string title;
        if (item) {
            title = device_title(*item->second, item->first);
            current = safe_float(as_json(item->second->temperature_c));
        }
        return compute_temperature_chart(title, selected_history(), current, local_now(), width, height);
    });
    temperature_chart_->setObjectName("temperature_canvas");
    temperature_chart_->setFixedHeight(190);
    chart_layout->addWidget(temperature_chart_);
    right_layout->addWidget(chart_card);

    auto [selected, selected_body] = make_card(right, QStringLiteral("선택 SSD"), "");
    auto* selected_layout = new QVBoxLayout(selected_body);
    selected_layout->setContentsMargins(0, 0, 0, 0);
    selected_layout->setSpacing(2);
    selected_title_ = make_label(selected_body, QStringLiteral("선택된 장치 없음"), 13, "bold", "text", "panel");
    selected_title_->setObjectName("selected_title");
    selected_title_->setWordWrap(true);
    selected_meta_ = make_label(selected_body, "-", 9, "normal", "muted_light", "panel");
    selected_meta_->setWordWrap(true);
    selected_meta_->setContentsMargins(0, 0, 0, 8);
    selected_layout->addWidget(selected_title_);
    selected_layout->addWidget(selected_meta_);
    selected_stat_row_ = new QWidget(selected_body);
    // This grid is emptied and refilled by refresh_selected_stat_tiles, which casts the layout to
    // QGridLayout; keep the type in step with that cast.
    new QGridLayout(selected_stat_row_);
    selected_stat_row_->layout()->setContentsMargins(0, 0, 0, 8);
    selected_stat_row_->layout()->setSpacing(4);
    selected_layout->addWidget(selected_stat_row_);
    detail_text_ = make_text_view(selected_body, 12, 10);
    detail_text_->setObjectName("detail_text");
    detail_text_->setAccessibleName(QStringLiteral("선택 SSD 상세"));
    detail_text_->setFont(*ui_font(9));
    detail_text_->setReadOnly(true);
    // Eight lines of the font set just above, plus 24 pixels; the font has to be set first for the
    // line height to be the right one.
    detail_text_->setMinimumHeight(detail_text_->fontMetrics().lineSpacing() * 8 + 24);
    selected_layout->addWidget(detail_text_, 1);
    auto* counts_row = new QHBoxLayout();
    counts_row->setContentsMargins(0, 6, 0, 0);
    QPushButton* accept_counts = make_action_button(selected_body, QStringLiteral("현재 오류 수 확인"), [this] { emit accept_counts_requested(); });
    accept_counts->setObjectName("btn_accept_counts");
    QPushButton* clear_counts = make_action_button(selected_body, QStringLiteral("확인 취소"), [this] { emit clear_counts_requested(); });
    clear_counts->setObjectName("btn_clear_counts");
    counts_row->addWidget(accept_counts, 1);
    counts_row->addWidget(clear_counts, 1);
    selected_layout->addLayout(counts_row);
    right_layout->addWidget(selected);

    // Gives the tiles and stats their first content before there is any result. The cards, the
    // detail and the alert text wait for the first refresh().
    refresh_summary_drive_tiles();
    refresh_selected_stat_tiles();
}

// Meant for startup. The temperature history is replaced in any case, and a failure there is only
// logged; the stored check is shown only while the page has no results yet. A missing stored check
// leaves the page as it is, and an exception while reading or showing it ends as a log message.
void DashboardPage::load_saved(const std::filesystem::path& history_path) {
    HistoryLoad load = load_history_store(history_path);
    history_ = std::move(load.history);
    if (load.failure)
        emit log_message(QStringLiteral("온도 이력 로드 실패: ") + QString::fromStdString(*load.failure));
    if (!results_.empty())
        return; // a check of this session is newer than anything stored
    try {
        const auto last = load_last_check(get_last_check_path(history_path));
        if (!last)
            return;
        results_ = last->results;
        checked_at_ = last->checked_at;
        emit host_changed(last->host.empty() ? QStringLiteral("-") : qstr(last->host));
        last_check_ = qstr(format_display_local(last->checked_at));
        last_check_label_->setText(last_check_);
        // The short form skips five characters and keeps up to eleven: a text shaped YYYY-MM-DD
        // HH:MM:SS becomes MM-DD HH:MM. It depends on that layout from format_display_local.
        status_message_ = QStringLiteral("마지막 점검 ") + qstr(format_display_local(last->checked_at).substr(5, 11));
        // The counts are not part of what is copied from the stored check here, so they are
        // derived from the results again. This comes before refresh(), which puts them into the
        // gauge's spoken text.
        const OverallSummary overall = build_overall_summary(results_);
        total_count_ = QString::number(overall.total_count);
        problem_count_ = QString::number(overall.problem_count);
        selected_key_ = results_.empty() ? std::nullopt : std::optional(device_key(results_[0], 0));
        refresh();
        emit log_message(status_message_ + QStringLiteral(" 결과를 표시합니다."));
    } catch (const std::exception& error) {
        emit log_message(QStringLiteral("마지막 점검 결과 로드 실패: ") + QString::fromUtf8(error.what()));
    }
}

// Returns true when the results were taken over and shown, and false when a monitoring run brought
// no drives and the earlier list was kept. In that second case host, time, log path and status are
// already updated, but results_, the counts, checked_at_ and the saved files stay as they were.
bool DashboardPage::show_check(const JobResult& result, const std::filesystem::path& history_path) {
    const QString status = result.status_message.empty() ? QStringLiteral("완료") : qstr(result.status_message);
    emit host_changed(result.hostname.empty() ? QStringLiteral("-") : qstr(result.hostname));
    last_check_ = qstr(format_display_local(local_now()));
    last_check_label_->setText(last_check_);
    log_path_ = result.log_path.empty() ? QStringLiteral("-") : qstr(result.log_path);
    status_message_ = status;
    if (result.mode == "monitor" && result.results.empty() && !results_.empty()) {
        emit log_message(status + QStringLiteral(" / 이전 SSD 목록 유지"));
        return false;
    }
    total_count_ = QString::number(result.overall.total_count);
    problem_count_ = QString::number(result.overall.problem_count);
    // The previous results_ is an argument of the call whose return value replaces it; the
    // assignment happens only after the call has finished, so the old list is intact while it is
    // read.
    results_ = enrich_results_with_history(result.results, results_, history_, local_now(), result.life_floor_percent);
    checked_at_ = local_now();
    // Two synced files: written on the saving thread, so the window never waits on the disk.
    saving_pool_.start([this, history_path, history = history_, check = LastCheck{local_now(), result.hostname, results_, result.outcome}] {
        // The task works on its own copies of the history and the check, taken when it was queued,
        // so the page may change its members meanwhile. Exceptions are caught here because none
        // may escape a pool thread. Both writes share the block: if the history fails, the check
        // file is not written in that run.
        try {
            save_history_store(history_path, history);
            save_last_check(get_last_check_path(history_path), check);
        } catch (const std::exception& error) {
            // Queued to the page; dropped if the page is gone by then.
            QMetaObject::invokeMethod(this, [this, text = QString::fromUtf8(error.what())] {
                emit log_message(QStringLiteral("온도 이력 저장 실패: ") + text);
            });
        }
    });
    // The selection survives a new check when some result still has the same key, even if other
    // drives came or went. Otherwise it falls to the first drive, or to none when the list is
    // empty.
    bool still_there = false;
    for (std::size_t i = 0; i < results_.size(); ++i)
        still_there = still_there || (selected_key_ && device_key(results_[i], i) == *selected_key_);
    if (!still_there)
        selected_key_ = results_.empty() ? std::nullopt : std::optional(device_key(results_[0], 0));
    refresh();
    return true;
}

// Only stores the two texts; they become visible with the next refresh_alert_summary().
void DashboardPage::note_status(const QString& status, const QString& log_path) {
    status_message_ = status;
    log_path_ = log_path;
}

// Setting the same text again returns early, which spares a rebuild of all the cards and keeps the
// list as it stands.
void DashboardPage::set_filter(const QString& text) {
    if (text == filter_)
        return;
    filter_ = text;
    // A search that hides the selected drive moves the selection to the first drive left, or clears it:
    // the detail, the chart and the buttons never act on a drive the list does not show.
    const auto visible = filtered_results(results_, filter_.toStdString());
    // Each filtered item carries its index in results_, and device_key must be given that index,
    // not the place in the filtered list, or the keys would not match those stored elsewhere.
    const bool shown = std::any_of(visible.begin(), visible.end(), [this](const auto& item) {
        return selected_key_ && device_key(*item.second, item.first) == *selected_key_;
    });
    if (!shown)
        selected_key_ = visible.empty() ? std::nullopt : std::optional(device_key(*visible[0].second, visible[0].first));
    refresh();
}

void DashboardPage::set_next_run(const QString& text) {
    next_run_ = text;
    next_run_label_->setText(text);
}

void DashboardPage::set_busy_text(const QString& text) { busy_label_->setText(text); }

// Mail and save wait until the work is over. Settings and monitoring are enabled in both states,
// so monitoring can be switched off while a check is running.
void DashboardPage::set_busy(bool busy) {
    for (QPushButton* button : {smtp_test_button_, save_button_})
        button->setEnabled(!busy);
    for (QPushButton* button : {settings_button_, monitor_button_})
        button->setEnabled(true);
}

// Only the caption changes; the button emits the same toggle signal in both states, so the
// receiver has to know whether monitoring is on.
void DashboardPage::set_monitoring(bool on) {
    monitor_button_->setText(on ? QStringLiteral("모니터링 중지") : QStringLiteral("모니터링"));
}

// refresh_summary_metrics has to run first: it prepares total_power_hours_ for the gauge and
// hottest_temp_ for the alert summary. The counts are not worked out here, so callers that replace
// results_ set them beforehand. The signal comes last, when the page already shows the new state.
void DashboardPage::refresh() {
    refresh_summary_metrics();
    refresh_summary_drive_tiles();
    refresh_device_cards();
    refresh_selected_detail();
    health_gauge_->update();
    temperature_chart_->update();
    refresh_alert_summary();
    emit results_shown();
}

// Hands out a copy, so the caller may keep it after results_ has been replaced by a later check.
std::optional<DeviceResult> DashboardPage::selected_result() const {
    const auto item = selected_item();
    return item ? std::optional(*item->second) : std::nullopt;
}

// Returns a reference to one of three places: the stored entries of the drive, a shared empty
// list, or selected_reading_. The last is overwritten by a later call that takes the same path,
// and stored entries can change with the next check, so use the result at once and do not keep it.
const HistoryEntries& DashboardPage::selected_history() {
    static const HistoryEntries none;
    const auto item = selected_item();
    if (!item)
        return none;
    if (const HistoryEntries* entries = history_.find(device_key(*item->second, item->first)); entries && !entries->empty())
        return *entries;
    const auto temperature = safe_float(as_json(item->second->temperature_c));
    if (!temperature)
        return none;
    // A drive with a temperature but no stored entries gets a history of one reading stamped with
    // the present time, so the chart has something to work from after a first check.
    selected_reading_ = {HistoryEntry{.when = local_now(), .temperature_c = static_cast<float>(*temperature)}};
    return selected_reading_;
}

void DashboardPage::follow_window_geometry() {
    // The drive list takes the page's visible height, less the card's title; that height is known once the
    // layouts have taken the new window size, so it is read after this event. A page too narrow for both
    // columns (a scaled display) puts the summary under the list rather than cutting it off.
    QTimer::singleShot(0, device_list_, [this] {
        const int width = canvas_->viewport()->width();
        const bool stacked =
            width < kListMinimumWidth + columns_->horizontalSpacing() + std::max(kSummaryMinimumWidth, right_column_->minimumSizeHint().width());
        // An item at row 1, column 0 means the summary is already under the list, so the grid
        // itself remembers the current shape and widgets move only when it changes. With a right
        // column that needs no more than 400, a viewport of 690 stacks and one of 700 does not. A
        // larger minimum hint moves that limit up.
        if (stacked != (columns_->itemAtPosition(1, 0) != nullptr)) {
            columns_->removeWidget(right_column_);
            columns_->addWidget(right_column_, stacked ? 1 : 0, stacked ? 0 : 1, Qt::AlignTop);
            // When stacked, column 1 is empty; its minimum width and stretch are set to 0 so that
            // it does not go on taking space from the list and the summary.
            columns_->setColumnMinimumWidth(1, stacked ? 0 : kSummaryMinimumWidth);
            columns_->setColumnStretch(1, stacked ? 0 : 5);
            columns_->setVerticalSpacing(10);
        }
        // Side by side, a viewport 600 high gives the list 536, and one 340 high gives 300 because
        // of the floor. Stacked, the list stays at 300 so that the summary below it can be reached
        // with little scrolling.
        device_list_->setFixedHeight(stacked ? 300 : std::max(300, canvas_->viewport()->height() - 64));
    });
    health_gauge_->update();
    temperature_chart_->update();
}

// Expects problem_count_ and total_count_ to be current, as they go into the spoken text. Besides
// updating the score it stores two texts that are shown elsewhere: the hottest temperature and the
// total hours.
void DashboardPage::refresh_summary_metrics() {
    const int score = calculate_overall_health(results_);
    health_score_->setText(QString::number(score));
    // The painted gauge and the big figure are read out as words.
    const QString spoken = QStringLiteral("건강 점수 %1점, %2, 문제 %3 / 전체 %4").arg(score).arg(qstr(health_label(score)), problem_count_, total_count_);
    health_score_->setAccessibleName(spoken);
    health_gauge_->setAccessibleName(spoken);
    // The word and its colour are renewed together and only when the word changes, which saves a
    // style sheet update on the other refreshes.
    if (const QString label = qstr(health_label(score)); label != health_label_->text()) {
        health_label_->setText(label);
        health_label_->setStyleSheet(
            QStringLiteral("color: %1; background: %2;").arg(theme_hex(health_bar_color_key(score)), theme_hex("panel")));
    }
    hottest_temp_ = qstr(hottest_temperature_text(results_));
    total_power_hours_ = qstr(total_power_hours_text(results_));
}

void DashboardPage::refresh_summary_drive_tiles() {
    // Indexed by slot below, so it has to hold at least as many states as there are tiles. The
    // whole of results_ is used here; the search text does not affect the tiles.
    const auto states = summary_drive_tile_states(results_);
    for (std::size_t slot = 0; slot < summary_drive_tiles_.size(); ++slot) {
        const SummaryTileState& state = states[slot];
        SummaryDriveTile& tile = summary_drive_tiles_[slot];
        const QString background = colour(state.background);
        // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule
        // would draw the border around each label inside the tile as well.
        tile.frame->setStyleSheet(QStringLiteral("QFrame#summary_tile { background: %1; border: 1px solid %2; }")
                                      .arg(background, colour(state.outline)));
        const std::tuple<QLabel*, std::string, std::string> labels[] = {
            {tile.title_label, state.title, "text"},      {tile.status_label, state.status, state.status_colour},
            {tile.meta_label, state.meta, "text"},        {tile.hours_label, state.hours, "muted"},
            {tile.note_label, state.note, state.note_colour}};
        tile.frame->setAccessibleName(state.empty ? QStringLiteral("SSD 칸 %1: 비어 있음").arg(slot + 1)
                                                  : qstr(state.title + ": " + state.status + ", " + state.meta + ", " +
                                                         state.hours + ", " + state.note));
        for (const auto& [label, text, fg] : labels) {
            // Labels that shrink must get their text through set_fitted_text; title and note wrap
            // over lines instead and take a plain setText.
            if (auto* fitting = dynamic_cast<FittingLabel*>(label))
                fitting->set_fitted_text(qstr(text));
            else
                label->setText(qstr(text));
            label->setStyleSheet(QStringLiteral("color: %1; background: %2; border: none;").arg(colour(fg), background));
        }
    }
}

// Destroys all the cards and builds new ones for the drives that pass the filter. It must not run
// while a card is still handling an event, since that card would be deleted under its own handler.
void DashboardPage::refresh_device_cards() {
    auto* layout = static_cast<QVBoxLayout*>(device_list_inner_->layout());
    // The cards are made anew: a card that had the keyboard hands it to its successor.
    std::optional<std::size_t> focused;
    for (const auto& [card, position] : cards_)
        if (card->hasFocus())
            focused = position;
    // Emptied before the widgets are destroyed, so that cards_ never holds a pointer to a deleted
    // card. The focused position was read above for the same reason.
    cards_.clear();
    clear_layout(layout);
    layout->setContentsMargins(6, 5, 6, 5);
    layout->setSpacing(10);
    const auto visible = filtered_results(results_, filter_.toStdString());
    if (visible.empty()) {
        QLabel* none = make_label(device_list_inner_,
                                  results_.empty() ? QStringLiteral("표시할 장치가 없습니다.\n점검을 먼저 실행해 주세요.")
                                                         : QStringLiteral("검색 결과가 없습니다."),
                                  10, "normal", "muted", "panel");
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(0, 24, 0, 24);
        layout->addWidget(none);
        layout->addStretch(1);
        // With nothing to list, the view goes back to the top and the function ends here, so a
        // keyboard focus noted above is not handed on.
        device_list_->verticalScrollBar()->setValue(0);
        return;
    }
    for (const auto& [position, result] : visible) {
        // position is the drive's index in results_, also when a filter leaves gaps, so the key
        // built here can be compared with selected_key_.
        const bool selected_card = selected_key_ && *selected_key_ == device_key(*result, position);
        // An empty severity counts as "ok", the same rule refresh_alert_summary applies when it
        // counts problems.
        const std::string severity = result->severity.empty() ? "ok" : result->severity;
        const QColor severity_colour(qstr(severity_color(severity)));
        const QString background = theme_hex(selected_card ? "surface_selected" : "panel");

        const auto life = safe_float(as_json(result->life_left_percent));
        // The drive's reported remaining life comes first, held within 0 to 100 so that 104 shows
        // as 100%. Without it a calculated health figure fills the same bar, and the note beside
        // the bar says which of the two is shown.
        const double state_percent = life ? clamp(*life, 0, 100) : calculate_device_health(*result);
        const QString state_text = QString::number(static_cast<long long>(std::nearbyint(state_percent))) + "%";
        const auto temperature = safe_float(as_json(result->temperature_c));
        const QString temp_text =
            temperature ? QString::number(static_cast<long long>(std::nearbyint(*temperature))) + "°C" : QStringLiteral("--");
        const std::string hours = format_power_on_hours_short(as_json(result->power_on_hours));
        const std::string issues = format_issue_summary(*result);

        auto* card = new QFrame(device_list_inner_);
        card->setObjectName("device_card");
        card->setCursor(Qt::PointingHandCursor);
        // Lets a card take the focus by Tab as well as by click; without it the key handler
        // installed below would have no keys to handle.
        card->setFocusPolicy(Qt::StrongFocus);
        card->setStyleSheet(QStringLiteral("QFrame#device_card { background: %1; border: %2px solid %3; }"
                                           "QFrame#device_card:focus { border: 2px dashed %4; }")
                                .arg(background, selected_card ? "2" : "1", theme_hex(selected_card ? "accent" : "border"),
                                     theme_hex("accent_dark")));
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(10, 8, 10, 8);
        card_layout->setSpacing(6);
        const auto label = [&](const QString& text, int size, const QString& weight, const QString& fg) {
            return coloured_label(card, text, size, weight, fg, background);
        };

        auto* header = new QGridLayout();
        header->setColumnStretch(1, 1);
        header->setHorizontalSpacing(8);
        header->addWidget(new StatusIcon(card, severity_colour, severity == "ok"), 0, 0, 2, 1, Qt::AlignTop | Qt::AlignLeft);
        // Long model names must not widen the card past the list; they are cut at the card's edge.
        QLabel* title = label(qstr(device_title(*result, position)), 11, "bold", theme_hex("text"));
        const std::string writes = result->host_writes_bytes ? " · 총 쓰기 " + format_writes_text(*result) : "";
        QLabel* meta = label(qstr(device_subtitle(*result) + " · " + (hours == "--" ? "사용시간 없음" : "사용 " + hours) + writes),
                             8, "normal", theme_hex("muted_light"));
        for (QLabel* text : {title, meta})
            text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header->addWidget(title, 0, 1);
        header->addWidget(meta, 1, 1);
        QLabel* smart = coloured_label(card, qstr(format_smart_text(*result)), 8, "bold", theme_hex("text"), theme_hex("panel"));
        smart->setStyleSheet(smart->styleSheet() + QStringLiteral(" padding: 3px 8px; border: 1px solid %1;").arg(theme_hex("border")));
        header->addWidget(smart, 0, 2, 2, 1, Qt::AlignTop | Qt::AlignRight);
        card_layout->addLayout(header);

        // Each row holds caption, shown value, fill in percent, fill colour and note. For
        // temperature the shown value is in degrees while the fill is a separate percentage, so
        // the two numbers are not expected to match.
        const std::tuple<QString, QString, double, std::string, QString> bars[] = {
            {QStringLiteral("상태"), state_text, state_percent, _metric_fill_color("life", state_percent),
             life ? QStringLiteral("잔여 수명") : QStringLiteral("건강 지수")},
            {QStringLiteral("온도"), temp_text, _temperature_percent(*result), _metric_fill_color("temp", _temperature_percent(*result)),
             QStringLiteral("현재 온도")}};
        for (const auto& [caption, value, percent, fill, note] : bars) {
            auto* row = new QHBoxLayout();
            row->setSpacing(8);
            QLabel* name = label(caption, 10, "bold", theme_hex("text"));
            // Sizing every caption alike, at four digits plus 4 pixels, makes the bars of a card
            // start at the same x. With digits 8 pixels wide that is 36.
            name->setFixedWidth(name->fontMetrics().horizontalAdvance('0') * 4 + 4);
            row->addWidget(name);
            row->addWidget(new MetricBar(card, value, percent, QColor(qstr(fill)), QColor(background)), 1);
            row->addWidget(label(note, 8, "normal", theme_hex("muted_light")));
            card_layout->addLayout(row);
        }

        auto* footer = new QHBoxLayout();
        const auto failed = failed_read_reason(*result);
        // A failed read is named first, since the other figures mean little then. Next come the
        // issues, and only a drive without any shows its total hours. The test compares with the
        // exact word format_issue_summary uses for no issues, so the two must be changed together.
        const std::string footer_text = failed            ? "읽기 실패: " + *failed
                                        : issues == "정상" ? "총 사용시간 " + format_power_on_hours_long(as_json(result->power_on_hours))
                                                          : issues;
        QLabel* footer_label = label(qstr(footer_text), 8, "normal", theme_hex(severity == "ok" ? "muted_light" : "text"));
        footer_label->setWordWrap(true);
        footer_label->setMaximumWidth(320);
        footer->addWidget(footer_label, 1);
        footer->addWidget(label(severity == "ok" ? QStringLiteral("정상") : qstr(severity_upper(severity)), 8, "bold",
                                severity_colour.name().toUpper()),
                          0, Qt::AlignRight);
        card_layout->addLayout(footer);

        card->setAccessibleName(QStringLiteral("%1, %2, 온도 %3, 수명 %4, %5")
                                    .arg(qstr(device_title(*result, position)),
                                         severity == "ok" ? QStringLiteral("정상") : qstr(severity_upper(severity)), temp_text,
                                         qstr(format_life_text(*result)), qstr(footer_text)));
        card->setAccessibleDescription(QStringLiteral("SSD 카드"));
        // Done after the footer so that every label and bar already exists and gets its relay. The
        // index is captured by value, as the loop variable is gone by the time of a click.
        bind_click_recursive(card, [this, position = position] { select(position); });
        // cards_.size() is read before this card is appended, so it equals the card's own place in
        // cards_. That differs from position once a filter is set: if only drives 2 and 5 are
        // left, their cards have indexes 0 and 1. Keys step through the first kind of index,
        // selecting needs the second.
        card->installEventFilter(new CardKeys(card, [this, index = cards_.size()](int key) { on_card_key(index, key); }));
        cards_.emplace_back(card, position);
        layout->addWidget(card);
    }
    layout->addStretch(1);
    // The focus follows the drive's index in results_ and is given only after the list is
    // complete. If that drive is filtered out, no card receives it.
    for (const auto& [card, position] : cards_)
        if (focused && position == *focused)
            card->setFocus(Qt::OtherFocusReason);
}

// index is a place in cards_, not in results_. Arrows, Home and End move only the focus; the
// selection changes on Enter or Space.
void DashboardPage::on_card_key(std::size_t index, int key) {
    if (index >= cards_.size())
        return;
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        select(cards_[index].second);
        return;
    }
    // The check above has shown that cards_ is not empty, so the subtraction cannot wrap around.
    const std::size_t last = cards_.size() - 1;
    // Movement stops at both ends instead of wrapping: with four cards, Down on card 3 stays at 3,
    // and Up on card 0 stays at 0, where the explicit test keeps the unsigned index from going
    // below zero.
    const std::size_t target = key == Qt::Key_Home ? 0
                               : key == Qt::Key_End ? last
                               : key == Qt::Key_Up  ? (index == 0 ? 0 : index - 1)
                                                    : std::min(last, index + 1);
    cards_[target].first->setFocus(Qt::OtherFocusReason);
    device_list_->ensureWidgetVisible(cards_[target].first);
}

// index refers to results_; one past the end is ignored. The key is stored at once, while the
// redraw follows from the event queue. Score, tiles and alert text do not depend on the selection,
// so a full refresh() is not needed.
void DashboardPage::select(std::size_t index) {
    if (index >= results_.size())
        return;
    selected_key_ = device_key(results_[index], index);
    // The click that led here is still being delivered to the card; rebuild once it is done.
    QMetaObject::invokeMethod(this, [this] {
        refresh_device_cards();
        refresh_selected_detail();
        temperature_chart_->update();
    }, Qt::QueuedConnection);
}

// Falls back to the first visible drive when the stored key is unset or filtered out, so the
// result is empty only if the list itself is. The pointer leads into results_ and is good only
// until that list is replaced.
std::optional<std::pair<std::size_t, const DeviceResult*>> DashboardPage::selected_item() const {
    const auto visible = filtered_results(results_, filter_.toStdString());
    if (visible.empty())
        return std::nullopt;
    for (const auto& item : visible)
        if (selected_key_ && device_key(*item.second, item.first) == *selected_key_)
            return item;
    return visible.front();
}

void DashboardPage::refresh_selected_detail() {
    const auto item = selected_item();
    const auto temperature = item ? format_temp_text(*item->second) : std::string("--");
    // The chart is painted, so its text is out of reach for a screen reader; the name has to be
    // renewed here whenever the drive or its temperature changes.
    temperature_chart_->setAccessibleName(
        item ? QStringLiteral("온도 이력: %1, 현재 %2").arg(qstr(device_title(*item->second, item->first)), qstr(temperature))
             : QStringLiteral("온도 이력: 선택된 장치 없음"));
    if (!item) {
        selected_title_->setText(QStringLiteral("선택된 장치 없음"));
        selected_meta_->setText("-");
        selected_stats_.fill("--");
        refresh_selected_stat_tiles();
        fill_report_view(detail_text_, QStringLiteral("아직 점검 결과가 없습니다."), 9);
        emit report_changed(QStringLiteral("아직 점검 결과가 없습니다."));
        return;
    }
    const auto& [position, result] = *item;
    selected_title_->setText(qstr(device_title(*result, position)));
    selected_meta_->setText(qstr(device_subtitle(*result)));
    // The order here has to match the titles in refresh_selected_stat_tiles, which pairs the two
    // lists by index.
    selected_stats_ = {qstr(format_temp_text(*result)),
                       qstr(format_life_text(*result)),
                       qstr(format_power_on_hours_short(as_json(result->power_on_hours))),
                       qstr(format_smart_text(*result)),
                       qstr(format_writes_text(*result)),
                       qstr(format_forecast_text(*result))};
    refresh_selected_stat_tiles();
    // The same report goes to the text view and out through report_changed, so a listener sees
    // what the page shows. The branch without a drive sends its placeholder text to both in the
    // same way.
    const QString report = qstr(build_compact_device_report(*result));
    fill_report_view(detail_text_, report, 9);
    emit report_changed(report);
}

void DashboardPage::refresh_selected_stat_tiles() {
    QLayout* layout = selected_stat_row_->layout();
    clear_layout(layout);
    const QString titles[] = {QStringLiteral("온도"),    QStringLiteral("수명"),    QStringLiteral("사용시간"),
                              QStringLiteral("SMART"), QStringLiteral("총 쓰기"), QStringLiteral("예상 수명")};
    // The four readings in a row, and the writes and the forecast under them, two columns each.
    auto* grid = static_cast<QGridLayout*>(layout);
    for (std::size_t i = 0; i < selected_stats_.size(); ++i) {
        // Readings 0 to 3 take columns 0 to 3 of the first row. Number 4 lands in column (4 - 4) *
        // 2 = 0 and number 5 in column 2 of the second row, each two columns wide, so both rows
        // span the same four columns.
        const int column = static_cast<int>(i < 4 ? i : (i - 4) * 2);
        grid->addWidget(inline_stat(selected_stat_row_, titles[i], selected_stats_[i]), i < 4 ? 0 : 1, column, 1, i < 4 ? 1 : 2);
    }
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
}

// Reads texts that refresh_summary_metrics and the callers have stored, so it belongs at the end
// of a refresh.
void DashboardPage::refresh_alert_summary() {
    if (results_.empty()) {
        emit alert_summary_changed(QStringLiteral("아직 점검 결과가 없습니다."));
        return;
    }
    // Counts over all results, whatever the search hides, so the figures describe the whole
    // machine and not the visible list.
    const auto problems = std::count_if(results_.begin(), results_.end(), [](const DeviceResult& result) {
        return !result.severity.empty() && result.severity != "ok";
    });
    emit alert_summary_changed(QStringLiteral("마지막 상태: %1\n전체 장치: %2개\n문제 장치: %3개\n최고 온도: %4\n다음 실행: %5\n"
                                              "마지막 점검: %6\n로그 파일: %7")
                                   .arg(status_message_)
                                   .arg(results_.size())
                                   .arg(problems)
                                   .arg(hottest_temp_, next_run_, last_check_, log_path_));
}

} // namespace korvane

/*
 * Builds the summary card and refreshes it from check results. The constructor lays out the score,
 * the status lines, the gauge, the command buttons and a fixed row of drive tiles, which later
 * calls refill without creating widgets again. show_results stores the figures in the panel's
 * fields, updates the labels and tiles, then asks the gauge to repaint; the gauge reads those
 * fields through a callback when it paints. The buttons carry out nothing themselves: each one
 * emits a signal for the panel's owner to act on.
 */
#include "desktop/dashboard/summary_panel.h"

#include "desktop/kit/theme.h"
#include "desktop/kit/widget_helpers.h"
#include "view/presentation.h"
#include "view/summary.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korvane {
namespace {

/// A one-line label that steps its font down (to 6 pt at least) until its text fits its width, so a narrow
/// tile shows the whole reading instead of clipping it; where even that does not fit, it shows the shorter
/// form of the reading, if it has one, and the whole of it as its tool tip.
class FittingLabel : public QLabel {
public:
    // `points` is the largest size tried. fit() takes family and weight from the label's own font
    // and replaces only the size, so the font set from outside should have the same size as this.
    FittingLabel(QWidget* parent, int points) : QLabel(parent), points_(points) {}
    // The full text goes in at once, so a label that is still hidden holds its reading; fit()
    // returns early then, and showEvent fits it later.
    void set_fitted_text(const QString& text, const QString& shorter = {}) {
        full_ = text;
        shorter_ = shorter;
        setText(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }
    void showEvent(QShowEvent* event) override {
        QLabel::showEvent(event);
        fit();
    }

private:
    // Tries the full text from points_ down to 6 pt, then the shorter form over the same sizes,
    // and stops at the first fit. With points_ = 8 the order is full at 8, 7, 6, then short at 8,
    // 7, 6. Starting from points_ and not from the current size lets the text grow back, and the
    // full form return, when the tile widens.
    void fit() {
        // Before it is shown it has no width to fit: each smaller size tried would load a font for nothing.
        if (!isVisible())
            return;
        const int width = contentsRect().width();
        QFont fitted = font();
        QString shown = full_;
        for (const QString& candidate : {full_, shorter_}) {
            // An empty shorter form is passed over, so a label without one keeps its full text at
            // 6 pt when nothing fits.
            if (candidate.isEmpty())
                continue;
            shown = candidate;
            bool fits = false;
            for (int points = points_; points >= 6 && !fits; --points) {
                // `fitted` keeps the last size tried: the one that fits, or 6 pt when none does.
                fitted.setPointSize(points);
                fits = QFontMetrics(fitted).horizontalAdvance(candidate) <= width;
            }
            if (fits)
                break;
        }
        // Font and text are set only when they differ, which spares the label a new layout and
        // repaint on each resize that changes nothing.
        if (fitted != font())
            setFont(fitted);
        if (shown != text())
            setText(shown);
        // The tool tip is there only while the short form stands in for the full one; an empty
        // string removes an earlier tip.
        setToolTip(shown == full_ ? QString() : full_);
    }
    int points_;
    QString full_, shorter_;
};

/// What the health bar shows.
struct HealthGaugeValues {
    int score;
    int band; ///< what colours it: see summary_band_score
    QString problem_count, total_count, total_power_hours;
};

/// The health bar: score fill, problem counts on the left, total hours on the right.
class HealthGauge : public QWidget {
public:
    // The gauge keeps no figures of its own. It calls `values` on each paint, so whoever changes
    // them must call update() for the change to show.
    HealthGauge(QWidget* parent, std::function<HealthGaugeValues()> values) : QWidget(parent), values_(std::move(values)) {
        setFixedHeight(44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Below 280 pixels the drawing keeps the geometry of 280 and the widget's edge cuts off
        // the rest, so the two captions never squeeze into less than that.
        const int width = std::max(280, this->width());
        painter.fillRect(rect(), QColor(palette::kWhite));
        const HealthGaugeValues values = values_();
        const int score = values.score;
        const QColor bar = QColor(health_bar_colour(values.band));
        painter.setPen(QColor(palette::kPaleGrey));
        painter.setBrush(QColor(palette::kPaleGrey));
        painter.drawRect(6, 8, width - 12, 14);
        painter.setPen(bar);
        painter.setBrush(bar);
        // The fill is the score's share of the track: at a width of 412 the track is 400 wide, and
        // a score of 75 fills 300 of it. The clamp keeps a score above 100 inside the track.
        if (score >= 0) // no drives read yet: no figure to draw
            painter.drawRect(QRectF(6, 8, (width - 12) * clamp(score / 100.0, 0, 1), 14));
        painter.setPen(QColor(palette::kGreySlate));
        painter.setFont(*ui_font(8, "bold"));
        painter.drawText(QRect(6, 26, width / 2, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("문제 %1 / 전체 %2").arg(values.problem_count, values.total_count));
        painter.drawText(QRect(width / 2, 26, width / 2 - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("총 사용시간 ") + values.total_power_hours);
    }

private:
    std::function<HealthGaugeValues()> values_;
};

} // namespace

// Builds the card from top to bottom: score and status lines, gauge, buttons, tiles. The object
// names give style sheets and lookups a fixed handle on the widgets, whatever their captions say.
SummaryPanel::SummaryPanel(QWidget* parent) : QFrame(parent) {
    QFrame* summary_body = build_card(this, QStringLiteral("전체 요약"), "");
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
    // "--" and the "점검 전" below are what the card shows until show_results is first called, in
    // line with score_ starting at -1.
    health_score_ = make_label(score_box, "--", 30, "bold", palette::kInk, palette::kWhite);
    health_score_->setObjectName("health_score");
    QLabel* out_of = make_label(score_box, "/100", 11, "bold", palette::kGreySlate, palette::kWhite);
    out_of->setContentsMargins(4, 8, 4, 8);
    score_line->addWidget(health_score_);
    score_line->addWidget(out_of, 0, Qt::AlignBottom);
    score_line->addStretch(1);
    score_layout->addLayout(score_line);
    health_label_ = make_label(score_box, "점검 전", 10, "bold", palette::kGreySlate, palette::kWhite);
    health_label_->setObjectName("health_label");
    score_layout->addWidget(health_label_);
    top_grid->addWidget(score_box, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    auto* info = new QFrame(top);
    info->setObjectName("info_box");
    info->setStyleSheet(frame_style("info_box", palette::kSnowGrey, palette::kSilverGrey));
    // Caption and value side by side: the summary sits over the drive list and leaves it the height.
    auto* info_layout = new QGridLayout(info);
    info_layout->setContentsMargins(10, 6, 10, 6);
    info_layout->setHorizontalSpacing(8);
    info_layout->setVerticalSpacing(2);
    info_layout->setColumnStretch(1, 1);
    int line = 0;
    // Each entry carries the address of the member it fills, so one loop creates all three status
    // labels. The members hold no valid pointer before it has run, which is why their object names
    // are set after it. The "-" given to the last check also serves show_results as the sign that
    // no check has run.
    for (const auto& [caption, value, label] :
         {std::tuple{QStringLiteral("마지막 점검"), QStringLiteral("-"), &last_check_label_},
          std::tuple{QStringLiteral("다음 실행"), QStringLiteral("중지"), &next_run_label_},
          std::tuple{QStringLiteral("상태"), QStringLiteral("Ready"), &busy_label_}}) {
        info_layout->addWidget(make_label(info, caption, 8, "bold", palette::kGreySlate, palette::kSnowGrey), line, 0);
        *label = make_label(info, value, 9, "bold", palette::kInk, palette::kSnowGrey);
        (*label)->setWordWrap(true);
        info_layout->addWidget(*label, line++, 1);
    }
    last_check_label_->setObjectName("last_check");
    next_run_label_->setObjectName("next_run");
    busy_label_->setObjectName("busy");
    top_grid->addWidget(info, 0, 1);
    summary_layout->addWidget(top);

    // Captures the panel and not the values, so each paint sees the fields as show_results last
    // left them.
    health_gauge_ = new HealthGauge(summary_body, [this] {
        return HealthGaugeValues{score_, band_, problem_count_, total_count_, total_power_hours_};
    });
    health_gauge_->setObjectName("health_canvas");
    health_gauge_->setAccessibleDescription(QStringLiteral("건강 점수 막대"));
    health_gauge_->setFixedHeight(44);
    summary_layout->addWidget(health_gauge_);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    settings_button_ = make_action_button(
        summary_body, QStringLiteral("설정"), [this] { emit settings_requested(); }, true);
    monitor_button_ =
        make_action_button(summary_body, QStringLiteral("모니터링"), [this] { emit monitoring_toggle_requested(); });
    smtp_test_button_ =
        make_action_button(summary_body, QStringLiteral("메일"), [this] { emit channel_test_requested("email"); });
    save_button_ = make_action_button(summary_body, QStringLiteral("저장"), [this] { emit save_requested(); });
    // The captions are short for the eye; a screen reader says what each one does.
    settings_button_->setAccessibleName(QStringLiteral("설정 페이지 열기"));
    monitor_button_->setAccessibleName(QStringLiteral("자동 모니터링 시작"));
    smtp_test_button_->setAccessibleName(QStringLiteral("테스트 메일 보내기"));
    save_button_->setAccessibleName(QStringLiteral("설정 저장"));
    settings_button_->setObjectName("btn_settings_shortcut");
    monitor_button_->setObjectName("btn_monitor");
    smtp_test_button_->setObjectName("btn_smtp_test");
    save_button_->setObjectName("btn_save");
    for (QPushButton* button : {settings_button_, monitor_button_, smtp_test_button_, save_button_}) {
        // Equal shares of the card where it is wide, never less than the longest caption a button takes.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The monitoring button changes its caption in set_monitoring, so its minimum width is
        // measured on the longer of the two. The text here has to match the one used there, or the
        // button could clip its caption once monitoring runs.
        const QString longest = button == monitor_button_ ? QStringLiteral("모니터링 중지") : button->text();
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(longest) + 20);
        actions->addWidget(button, 1);
    }
    summary_layout->addLayout(actions);

    auto* tiles = new QHBoxLayout();
    tiles->setSpacing(4);
    // The number of tiles is fixed here and their order in tiles_ is the slot order, which
    // show_drive_tiles relies on to pair each tile with its state.
    for (std::size_t slot = 0; slot < kSummaryTileCount; ++slot) {
        SummaryDriveTile tile;
        tile.frame = new QFrame(summary_body);
        tile.frame->setObjectName("summary_tile");
        auto* layout = new QVBoxLayout(tile.frame);
        layout->setContentsMargins(4, 6, 4, 6);
        layout->setSpacing(1);
        tile.title_label = new ElidedLabel({}, tile.frame);
        // The sizes given to the fitting labels are repeated in the font table below. They have to
        // agree, since fit() starts from the size given here while the table supplies the weight
        // it measures with.
        tile.status_label = new FittingLabel(tile.frame, 10);
        tile.meta_label = new FittingLabel(tile.frame, 8);
        tile.hours_label = new FittingLabel(tile.frame, 7);
        tile.note_label = new QLabel(tile.frame);
        tile.note_label->setWordWrap(true);
        tile.note_label->setMinimumHeight(2 * QFontMetrics(*ui_font(7, "normal")).lineSpacing()); // a finding takes two lines
        const std::pair<QLabel*, std::pair<int, const char*>> fonts[] = {{tile.title_label, {8, "bold"}},
                                                                         {tile.status_label, {10, "bold"}},
                                                                         {tile.meta_label, {8, "bold"}},
                                                                         {tile.hours_label, {7, "normal"}},
                                                                         {tile.note_label, {7, "normal"}}};
        for (const auto& [widget, font] : fonts) {
            widget->setFont(*ui_font(font.first, font.second));
            widget->setAlignment(Qt::AlignCenter);
            widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // five equal tiles at any width
            layout->addWidget(widget);
        }
        tiles->addWidget(tile.frame, 1);
        tiles_.push_back(tile);
    }
    summary_layout->addLayout(tiles);
    // Filling the tiles from an empty result list gives them their vacant look before the first
    // check.
    show_drive_tiles({});
}

void SummaryPanel::set_last_check(const QString& text) { last_check_label_->setText(text); }

void SummaryPanel::set_next_run(const QString& text) { next_run_label_->setText(text); }

void SummaryPanel::set_busy_text(const QString& text) { busy_label_->setText(text); }

// Settings and monitoring stay usable during a job, so monitoring can be switched off while one
// runs.
void SummaryPanel::set_busy(bool busy) {
    for (QPushButton* button : {smtp_test_button_, save_button_})
        button->setEnabled(!busy);
    for (QPushButton* button : {settings_button_, monitor_button_})
        button->setEnabled(true);
}

// Only the button's words change here; the panel keeps no monitoring state, so the owner has to
// call this whenever that state changes.
void SummaryPanel::set_monitoring(bool on) {
    monitor_button_->setText(on ? QStringLiteral("모니터링 중지") : QStringLiteral("모니터링"));
    monitor_button_->setAccessibleName(on ? QStringLiteral("자동 모니터링 중지") : QStringLiteral("자동 모니터링 시작"));
}

// The counts are shown as given and not recounted from `results`. The stored fields must all be
// set before update() at the end, because the gauge paints from them.
void SummaryPanel::show_results(const std::vector<DeviceResult>& results, const QString& problem_count,
                                const QString& total_count, const QString& stale) {
    problem_count_ = problem_count;
    total_count_ = total_count;
    // Zero drives read is no evidence of health: no score, rather than a perfect one.
    const bool none_read = std::none_of(results.begin(), results.end(), [](const DeviceResult& r) { return r.readable(); });
    const int score = score_ = none_read ? -1 : calculate_overall_health(results);
    const int band = band_ = none_read ? -1 : summary_band_score(results);
    health_score_->setText(none_read ? QStringLiteral("--") : QString::number(score));
    // This reads the last-check label as it stands now, so set_last_check has to come first for an
    // empty check to read "No Data" and not "점검 전".
    const bool never_checked = results.empty() && last_check_label_->text() == QStringLiteral("-");
    // The first case that applies wins: never checked, nothing readable, old readings, and only
    // then the word for the band. Old readings thus keep their score but lose its verdict.
    const QString label = never_checked      ? QStringLiteral("점검 전")
                          : none_read        ? QStringLiteral("No Data")
                          : !stale.isEmpty() ? stale // an old "Stable" would vouch for drives nobody has read since
                                             : qstr(health_label(band));
    // The painted gauge and the big figure are read out as words.
    const QString spoken =
        none_read ? QStringLiteral("건강 점수 없음, 읽은 장치가 없습니다")
                  : QStringLiteral("건강 점수 %1점, %2, 문제 %3 / 전체 %4").arg(score).arg(label, problem_count_, total_count_);
    health_score_->setAccessibleName(spoken);
    health_gauge_->setAccessibleName(spoken);
    if (label != health_label_->text()) {
        health_label_->setText(label);
        health_label_->setStyleSheet(
            QStringLiteral("color: %1; background: %2;")
                .arg(none_read || !stale.isEmpty() ? palette::kGreySlate : health_bar_colour(band), palette::kWhite));
    }
    total_power_hours_ = qstr(total_power_hours_text(results));
    show_drive_tiles(results);
    health_gauge_->update();
}

// Repaints every tile from the states computed for `results`. There must be a state for each slot,
// including those beyond the last drive, as the loop indexes `states` by tile.
void SummaryPanel::show_drive_tiles(const std::vector<DeviceResult>& results) {
    // A new style sheet restyles the widget, costly even when it says the same; most refreshes change no colour.
    const auto restyle = [](QWidget* widget, const QString& sheet) {
        if (widget->styleSheet() != sheet)
            widget->setStyleSheet(sheet);
    };
    const auto states = summary_drive_tile_states(results);
    for (std::size_t slot = 0; slot < tiles_.size(); ++slot) {
        const SummaryTileState& state = states[slot];
        SummaryDriveTile& tile = tiles_[slot];
        const QString background = qstr(state.background);
        // The object name in the selector keeps the border to the tile itself. QLabel derives from
        // QFrame, so a plain QFrame rule would also draw a box around each label inside.
        restyle(
            tile.frame,
            QStringLiteral("QFrame#summary_tile { background: %1; border: 1px solid %2; }").arg(background, qstr(state.outline)));
        const std::tuple<QLabel*, std::string, std::string, std::string> labels[] = {
            {tile.title_label, state.title, "", palette::kInk},
            {tile.status_label, state.status, "", state.status_colour},
            {tile.meta_label, state.meta, "", palette::kInk},
            {tile.hours_label, state.hours, state.hours_short, palette::kSlate},
            {tile.note_label, state.note, "", state.note_colour}};
        // A screen reader gets the whole tile as one phrase. Slots count from 1 there, so slot 0
        // is read as "SSD 칸 1".
        tile.frame->setAccessibleName(
            state.empty ? QStringLiteral("SSD 칸 %1: 비어 있음").arg(slot + 1)
                        : qstr(state.title + ": " + state.status + ", " + state.meta + ", " + state.hours + ", " + state.note));
        // Each kind of label takes its text its own way: a fitting label needs the full text and
        // the shorter form to choose between, an eliding one keeps the full text to cut, and a
        // plain one just shows it. FittingLabel does not declare Q_OBJECT, so the test is a
        // dynamic_cast and not qobject_cast.
        for (const auto& [label, text, shorter, fg] : labels) {
            if (auto* fitting = dynamic_cast<FittingLabel*>(label))
                fitting->set_fitted_text(qstr(text), qstr(shorter));
            else if (auto* elided = dynamic_cast<ElidedLabel*>(label))
                elided->set_full_text(qstr(text));
            else
                label->setText(qstr(text));
            restyle(label, QStringLiteral("color: %1; background: %2; border: none;").arg(qstr(fg), background));
        }
    }
}

} // namespace korvane

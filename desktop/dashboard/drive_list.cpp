#include "desktop/dashboard/drive_list.h"

#include "desktop/kit/theme.h"
#include "desktop/kit/widget_helpers.h"
#include "notify/report.h"
#include "view/presentation.h"
#include "view/summary.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace korvane {
namespace {

/// One labelled bar of a drive card, painted from the values it was given.
class MetricBar : public QWidget {
public:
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
        const int filled = value_text_.trimmed() == "--" ? 10 : std::max(10, static_cast<int>(width * ratio));
        painter.setPen(QColor(palette::kSilverGrey));
        painter.setBrush(QColor(palette::kCloudGrey));
        painter.drawRect(0, 2, width - 1, height - 5);
        painter.setPen(fill_);
        painter.setBrush(fill_);
        painter.drawRect(0, 2, filled - 1, height - 5);
        painter.setPen(QColor(palette::kInk));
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
    StatusIcon(QWidget* parent, QColor colour, QString glyph) : QWidget(parent), colour_(colour), glyph_(std::move(glyph)) {
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(colour_);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(2, 2, 20, 20));
        painter.setPen(QColor(palette::kWhite));
        painter.setFont(*ui_font(10, "bold"));
        painter.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, glyph_);
    }

private:
    QColor colour_;
    QString glyph_;
};

QLabel* coloured_label(QWidget* parent, const QString& text, int size, const QString& weight, const QString& fg,
                       const QString& bg) {
    auto* label = new QLabel(text, parent);
    label->setFont(*ui_font(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(fg, bg));
    return label;
}

/// One drive's card: its state, temperature and findings; a click, Enter or Space chooses it, and Up, Down,
/// Home and End are handed to the list.
class DriveCard : public QFrame {
public:
    DriveCard(QWidget* parent, const DeviceResult& result, std::size_t position, bool selected_card, const QString& stale,
              std::function<void()> on_chosen, std::function<void(int key)> on_key, std::function<void()> on_forget)
        : QFrame(parent), on_chosen_(std::move(on_chosen)), on_key_(std::move(on_key)) {
        const Severity severity = result.severity;
        // A drive no type reads has no verdict: grey, and its card says why.
        const QColor severity_colour(result.readable() ? qstr(severity_color(severity)) : QString(palette::kGreySlate));
        // A drive not read now says what it is, not "정상": asleep, unanswering or unplugged.
        const bool unplugged = !result.present && absence_text(result) == "연결 안 됨";
        const bool unread_ok = severity == Severity::Ok && (result.asleep || unplugged);
        const QString verdict = !result.readable() ? QStringLiteral("읽을 수 없음")
                                : unplugged        ? QStringLiteral("연결 안 됨")
                                : !result.present  ? QStringLiteral("보이지 않음")
                                : unread_ok ? (result.power_state == PowerState::SleepOrSilent ? QStringLiteral("응답 없음")
                                                                                               : QStringLiteral("절전 중"))
                                : severity == Severity::Ok ? QStringLiteral("정상")
                                                           : qstr(severity_upper(severity));
        const QString background = (selected_card ? palette::kPaleIndigo : palette::kWhite);

        const auto life = safe_float(as_json(result.life_left_percent));
        // A drive not read (none reads it, or it is gone) has no state to draw.
        const bool read = result.readable() && result.present;
        const double state_percent = life ? clamp(*life, 0, 100) : read ? calculate_device_health(result) : 0;
        const QString state_text =
            read ? QString::number(static_cast<long long>(std::nearbyint(state_percent))) + "%" : QStringLiteral("--");
        const auto temperature = safe_float(as_json(result.temperature_c));
        const QString temp_text =
            temperature ? QString::number(static_cast<long long>(std::nearbyint(*temperature))) + "°C" : QStringLiteral("--");
        const std::string hours = format_power_on_hours_short(as_json(result.power_on_hours));
        const std::string issues = format_issue_summary(result);

        setObjectName("device_card");
        setCursor(Qt::PointingHandCursor);
        // The list is one Tab stop, the selected card; the arrows move among the others.
        setFocusPolicy(selected_card ? Qt::StrongFocus : Qt::ClickFocus);
        setStyleSheet(QStringLiteral("QFrame#device_card { background: %1; border: %2px solid %3; }"
                                     "QFrame#device_card:focus { border: 2px dashed %4; }")
                          .arg(background, selected_card ? "2" : "1",
                               (selected_card ? palette::kBlueViolet : palette::kSilverGrey), palette::kDarkBlueViolet));
        auto* card_layout = new QVBoxLayout(this);
        card_layout->setContentsMargins(10, 8, 10, 8);
        card_layout->setSpacing(6);
        const auto label = [&](const QString& text, int size, const QString& weight, const QString& fg) {
            return coloured_label(this, text, size, weight, fg, background);
        };

        auto* header = new QGridLayout();
        header->setColumnStretch(1, 1);
        header->setHorizontalSpacing(8);
        const QString glyph = unread_ok                                       ? QStringLiteral("–")
                              : severity == Severity::Ok && result.readable() ? QStringLiteral("✓")
                                                                              : QStringLiteral("!");
        header->addWidget(new StatusIcon(this, unread_ok ? QColor(palette::kGreySlate) : severity_colour, glyph), 0, 0, 2, 1,
                          Qt::AlignTop | Qt::AlignLeft);
        // Long model names must not widen the card past the list; they end in "…", whole in the tooltip.
        auto* title = new ElidedLabel(qstr(device_title(result, position)), this, {}, Qt::ElideRight);
        title->setFont(*ui_font(11, "bold"));
        title->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(palette::kInk, background));
        const std::string writes = result.host_writes_bytes ? " · 총 쓰기 " + format_writes_text(result) : "";
        // Where the card is narrow the second line leaves out the hours (the footer and the detail give them),
        // then loses its middle, not its end: the writes stay readable.
        auto* meta =
            new ElidedLabel(qstr(device_subtitle(result) + " · " + (hours == "--" ? "사용시간 없음" : "사용 " + hours) + writes),
                            this, writes.empty() ? QString() : qstr(device_subtitle(result) + writes));
        meta->setFont(*ui_font(8, "normal"));
        meta->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(palette::kGreySlate, background));
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header->addWidget(title, 0, 1);
        header->addWidget(meta, 1, 1);
        QLabel* smart = coloured_label(this, qstr(format_smart_text(result)), 8, "bold", palette::kInk, palette::kWhite);
        smart->setStyleSheet(smart->styleSheet() +
                             QStringLiteral(" padding: 3px 8px; border: 1px solid %1;").arg(palette::kSilverGrey));
        header->addWidget(smart, 0, 2, 2, 1, Qt::AlignTop | Qt::AlignRight);
        card_layout->addLayout(header);

        const std::tuple<QString, QString, double, std::string, QString> bars[] = {
            {QStringLiteral("상태"), state_text, state_percent, metric_fill_color("life", state_percent),
             life ? QStringLiteral("잔여 수명") : QStringLiteral("건강 지수")},
            {QStringLiteral("온도"), temp_text, temperature_percent(result),
             metric_fill_color("temp", temperature_percent(result)), QStringLiteral("현재 온도")}};
        for (const auto& [caption, value, percent, fill, note] : bars) {
            auto* row = new QHBoxLayout();
            row->setSpacing(8);
            QLabel* name = label(caption, 10, "bold", palette::kInk);
            name->setFixedWidth(name->fontMetrics().horizontalAdvance('0') * 4 + 4);
            row->addWidget(name);
            row->addWidget(new MetricBar(this, value, percent, QColor(qstr(fill)), QColor(background)), 1);
            row->addWidget(label(note, 8, "normal", palette::kGreySlate));
            card_layout->addLayout(row);
        }

        auto* footer = new QHBoxLayout();
        const auto failed = failed_read_reason(result);
        const std::string footer_text = !result.readable() ? *result.unreadable_reason
                                        : failed           ? "읽기 실패: " + *failed
                                        : result.issues.empty()
                                            ? "총 사용시간 " + format_power_on_hours_long(as_json(result.power_on_hours))
                                            : issues;
        QLabel* footer_label = label(qstr(footer_text), 8, "normal",
                                     (severity == Severity::Ok && result.readable() ? palette::kGreySlate : palette::kInk));
        footer_label->setWordWrap(true);
        footer_label->setMaximumWidth(320);
        footer->addWidget(footer_label, 1);
        footer->addWidget(label(verdict, 8, "bold", unread_ok ? QString(palette::kGreySlate) : severity_colour.name().toUpper()),
                          0, Qt::AlignRight);
        // How old the values are, on a line of its own (the card never grows wider than the list for it): a disk
        // left asleep says when it was read, the others say so when the whole check is old.
        const QString age = result.asleep ? qstr(absence_text(result)) : stale;
        if (!age.isEmpty()) {
            QLabel* old = label(age, 8, "bold", palette::kGreySlate);
            old->setObjectName(result.asleep ? "asleep_label" : "stale_label");
            card_layout->addWidget(old);
        }
        // A drive whose findings are muted looks like any warning drive without this: it says no alert comes.
        const QString muted = result.muted && !result.issues.empty() ? QStringLiteral("알림 멈춤 · 더 나빠지면 알림") : QString();
        if (!muted.isEmpty()) {
            QLabel* mark = label(muted, 8, "bold", palette::kGreySlate);
            mark->setObjectName("muted_label");
            card_layout->addWidget(mark);
        }
        card_layout->addLayout(footer);
        // A drive gone for good (replaced, or taken out on purpose) is taken off the list by hand.
        if (!result.present) {
            QPushButton* forget = make_action_button(this, QStringLiteral("목록에서 제거"), std::move(on_forget));
            forget->setObjectName("btn_forget_drive");
            forget->setAccessibleName(QStringLiteral("%1 목록에서 제거").arg(qstr(device_title(result, position))));
            card_layout->addWidget(forget, 0, Qt::AlignRight);
        }

        setAccessibleName(QStringLiteral("%1%2, %3, 온도 %4, 수명 %5, 총 쓰기 %6, 예상 수명 %7, %8%9")
                              .arg(qstr(device_title(result, position)), selected_card ? QStringLiteral(" (선택됨)") : QString(),
                                   verdict, temp_text, qstr(format_life_text(result)), qstr(format_writes_text(result)),
                                   qstr(format_forecast_text(result)), qstr(footer_text),
                                   (age.isEmpty() ? QString() : QStringLiteral(", ") + age) +
                                       (muted.isEmpty() ? QString() : QStringLiteral(", ") + muted)));
        setAccessibleDescription(QStringLiteral("SSD 카드"));
    }

protected:
    // The card's labels and bars take no clicks: a press anywhere on it arrives here.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            setFocus(Qt::MouseFocusReason); // the keyboard follows the click
            on_chosen_();
        }
        QFrame::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
            on_chosen_();
        else if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End)
            on_key_(key);
        else
            QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> on_chosen_;
    std::function<void(int)> on_key_;
};

} // namespace

DriveList::DriveList(QWidget* parent) : QFrame(parent) {
    QFrame* body = build_card(this, QStringLiteral("SSD 목록"), "");
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(body);
    scroll_->setObjectName("device_list_canvas");
    scroll_->setAccessibleName(QStringLiteral("SSD 목록"));
    scroll_->setFocusPolicy(Qt::NoFocus); // the cards take the keyboard, not the frame around them
    scroll_->setWidgetResizable(true);
    scroll_->setMinimumHeight(300); // grows with the window: fill_height
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea { background: %1; border: 1px solid %2; }").arg(palette::kWhite, palette::kSilverGrey));
    scroll_->verticalScrollBar()->setSingleStep(18);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inner_ = new QWidget(scroll_);
    inner_->setObjectName("device_list_inner");
    inner_->setStyleSheet(QStringLiteral("QWidget#device_list_inner { background: %1; }").arg(palette::kWhite));
    new QVBoxLayout(inner_);
    scroll_->setWidget(inner_);
    route_wheel_to(scroll_->viewport(), scroll_);
    route_wheel_to(inner_, scroll_);
    layout->addWidget(scroll_, 1);
}

void DriveList::set_list_height(int height) { scroll_->setFixedHeight(height); }

bool DriveList::focus_card() {
    if (cards_.empty())
        return false;
    QFrame* card = cards_.front().first;
    for (const auto& [each, position] : cards_)
        if (each->focusPolicy() == Qt::StrongFocus)
            card = each;
    card->setFocus(Qt::OtherFocusReason);
    return true;
}

void DriveList::fill_height() {
    scroll_->setMinimumHeight(150);
    scroll_->setMaximumHeight(QWIDGETSIZE_MAX);
}

void DriveList::show_drives(const std::vector<DriveItem>& visible, const std::optional<std::string>& selected_key,
                            bool any_drives, const QString& stale) {
    auto* layout = static_cast<QVBoxLayout*>(inner_->layout());
    // The cards are made anew: a card that had the keyboard hands it to its successor.
    std::optional<std::size_t> focused;
    for (const auto& [card, position] : cards_)
        if (card->hasFocus())
            focused = position;
    cards_.clear();
    clear_layout(layout);
    layout->setContentsMargins(6, 5, 6, 5);
    layout->setSpacing(10);
    // Hard disks a check left out are named, with the way to include them, wherever the list ends.
    const auto add_left_out_note = [&] {
        if (hard_disks_left_out_ <= 0)
            return;
        QLabel* note = make_label(
            inner_,
            QStringLiteral("하드디스크 %1개는 'SSD / NVMe만 점검' 설정 때문에 점검하지 않았습니다.").arg(hard_disks_left_out_), 9,
            "normal", palette::kSlate, palette::kWhite);
        note->setObjectName("left_out_note");
        note->setWordWrap(true);
        layout->addWidget(note);
        QPushButton* include = make_action_button(inner_, QStringLiteral("하드디스크도 점검하도록 설정 열기"),
                                                  [this] { emit include_hard_disks_requested(); });
        include->setObjectName("btn_include_hard_disks");
        layout->addWidget(include, 0, Qt::AlignLeft);
    };
    if (visible.empty()) {
        QLabel* none = make_label(
            inner_,
            any_drives                 ? QStringLiteral("검색 결과가 없습니다.")
            : hard_disks_left_out_ > 0 ? QStringLiteral("점검한 SSD가 없습니다.")
            : !nothing_read_reason_.isEmpty()
                ? QStringLiteral("읽은 장치가 없습니다.\n") + nothing_read_reason_
                : QStringLiteral("아직 점검한 장치가 없습니다.\n왼쪽 아래의 '점검' 버튼을 누르면 이 PC의 SSD를 찾아 읽습니다."),
            10, "normal", palette::kSlate, palette::kWhite);
        none->setObjectName("empty_list_note");
        none->setWordWrap(true);
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(0, 24, 0, 24);
        layout->addWidget(none);
        if (!any_drives)
            add_left_out_note();
        layout->addStretch(1);
        scroll_->verticalScrollBar()->setValue(0);
        return;
    }
    for (const auto& [position, result] : visible) {
        const bool selected_card = selected_key && *selected_key == device_key(*result, position);
        auto* card = new DriveCard(
            inner_, *result, position, selected_card, stale, [this, position = position] { emit drive_chosen(position); },
            [this, index = cards_.size()](int key) { on_card_key(index, key); },
            [this, position = position] { emit forget_requested(position); });
        cards_.emplace_back(card, position);
        layout->addWidget(card);
    }
    add_left_out_note();
    layout->addStretch(1);
    // Cards made anew would come last in the Tab order; they stand where the list stands instead: after the
    // last widget before it that takes the keyboard (Qt orders nothing after one that takes none).
    QWidget* before = scroll_->previousInFocusChain();
    while (before != scroll_ && before->focusPolicy() == Qt::NoFocus)
        before = before->previousInFocusChain();
    for (const auto& [card, position] : cards_) {
        QWidget::setTabOrder(before, card);
        before = card;
    }
    // Without a selected card among those shown, the first one is the list's Tab stop.
    if (std::none_of(cards_.begin(), cards_.end(),
                     [](const auto& entry) { return entry.first->focusPolicy() == Qt::StrongFocus; }))
        cards_.front().first->setFocusPolicy(Qt::StrongFocus);
    for (const auto& [card, position] : cards_)
        if (focused && position == *focused)
            card->setFocus(Qt::OtherFocusReason);
}

void DriveList::on_card_key(std::size_t index, int key) {
    if (index >= cards_.size())
        return;
    const std::size_t last = cards_.size() - 1;
    const std::size_t target = key == Qt::Key_Home  ? 0
                               : key == Qt::Key_End ? last
                               : key == Qt::Key_Up  ? (index == 0 ? 0 : index - 1)
                                                    : std::min(last, index + 1);
    cards_[target].first->setFocus(Qt::OtherFocusReason);
    scroll_->ensureWidgetVisible(cards_[target].first);
}

} // namespace korvane

/*
 * Builds the main window and holds the state its pages share, kept in observable variables that
 * widgets are bound to. Construction runs in a fixed order: variables first, then the sidebar,
 * header and pages that connect to them, then the configuration file. Loaded values flow from the
 * file through a FormValues record into the variables and on to the widgets by change signals;
 * typed edits travel back from entry to variable, and form_values() gathers them. Loading the
 * configuration also brings in the temperature history and the last stored check for the
 * dashboard. The card, entry and button helpers are shared by the page builders.
 */
#include "app/main_window.h"

#include "app/dpi_awareness.h"
#include "app/theme.h"
#include "app/tray.h"
#include "app/widget_helpers.h"
#include "dashboard/presentation.h"
#include "engine/assessment.h"
#include "engine/json_file.h"
#include "engine/local_time.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace korvane {
namespace {

QString qstr(const std::string& text) { return QString::fromStdString(text); }

/// Scrolls its area by whole steps when the wheel turns over a bound widget. A wheel event travels from the
/// widget under the pointer up to the nearest bound widget, so the innermost scroll area under the pointer
/// always takes it.
class WheelRouter : public QObject {
public:
    // The scroll area is also the QObject parent, so the filter is deleted with it and area_ needs
    // no separate lifetime handling.
    explicit WheelRouter(QScrollArea* area) : QObject(area), area_(area) {}

protected:
    // Returning false passes an event on to the widget as usual; returning true ends its journey.
    // Wheel events end here even when wheel_step() gives 0, so neither the bound widget nor an
    // outer area scrolls on a movement too small to count.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return false;
        if (const int step = wheel_step(static_cast<QWheelEvent*>(event)->angleDelta().y())) {
            // setValue() clamps to the bar's range, so no test is needed at the top or bottom.
            // With a single step of 20, a step of 3 moves the bar from 100 to 160, which is
            // downwards; a negative step moves up.
            QScrollBar* bar = area_->verticalScrollBar();
            bar->setValue(bar->value() + step * bar->singleStep());
        }
        return true;
    }

private:
    QScrollArea* area_;
};

} // namespace

// A null prompts selects Qt dialogs that belong to this window; passing an object lets the caller
// answer the dialogs in its own way. Within this body the name prompts means the parameter,
// already emptied by the move, and hides the prompts() accessor, so use prompts_ here.
KorvaneGUI::KorvaneGUI(const StartupValues& values, std::unique_ptr<UserPrompts> prompts)
    : QMainWindow(nullptr), startup(values), prompts_(prompts ? std::move(prompts) : std::make_unique<QtUserPrompts>(this)) {
    enable_windows_dpi_awareness();
    QFont default_font(kDefaultFontFamily);
    default_font.setPointSize(kDefaultFontPoints);
    // Set for the whole application, so widgets that get no ui_font() of their own follow it too.
    QApplication::setFont(default_font);
    setWindowTitle(QStringLiteral("Korvane"));
    resize(1140, 710);
    setMinimumSize(980, 640);
    setObjectName(QStringLiteral("korvane_main"));
    // The selector names this window's object name, which keeps the background from cascading into
    // child widgets. Both names have to change together.
    setStyleSheet(QStringLiteral("QMainWindow#korvane_main { background: %1; }").arg(theme_hex("bg")));

    // One thread means that jobs put into this pool run one after another, so two saves queued
    // there cannot overlap. The negative expiry keeps the idle thread alive instead of ending it
    // between jobs.
    saving_pool_.setMaxThreadCount(1);
    saving_pool_.setExpiryTimeout(-1);
    // The order of these three calls matters. The builders read and connect to the variables, and
    // loading the configuration writes to the log view and the device list, which the page
    // builders create.
    _init_variables();
    _build_shell();
    load_or_create_config(startup.default_config_path);
    // The call arrives through the event loop after the constructor has returned, so
    // process_queue() meets a fully built window.
    QTimer::singleShot(150, this, &KorvaneGUI::process_queue);
    if (!startup.tray_available)
        append_log(QStringLiteral("트레이 기능 대기: ") + startup.tray_import_error);
}

KorvaneGUI::~KorvaneGUI() = default;

// Creates the variables with the values shown until a configuration is loaded. Each is a child of
// the window, so the raw pointers stay valid as long as the window does and nothing deletes them
// by hand.
void KorvaneGUI::_init_variables() {
    const auto text = [this](const QString& initial) { return new ObservableText(initial, this); };
    const auto flag = [this](bool initial) { return new ObservableFlag(initial, this); };
    config_path_var = text(qstr(startup.default_config_path.string()));
    smartctl_path_var = text({});
    only_ssd_var = flag(true);
    smtp_host_var = text(qstr(preset_smtp_host()));
    // The port and the two flags below form one set: 465 is the port for TLS from the first byte,
    // hence SSL on and STARTTLS off. Change them together.
    smtp_port_var = text("465");
    smtp_use_ssl_var = flag(true);
    smtp_starttls_var = flag(false);
    smtp_username_var = text({});
    smtp_password_var = text({});
    smtp_from_var = text({});
    smtp_to_var = text(qstr(preset_recipient()));
    smtp_cc_var = text({});
    smtp_timeout_var = text("30");
    kakao_enabled_var = flag(false);
    kakao_rest_api_key_var = text({});
    kakao_client_secret_var = text({});
    kakao_redirect_uri_var = text(qstr(std::string(kDefaultRedirectUri)));
    kakao_link_url_var = text({});
    kakao_button_title_var = text(qstr(std::string(kDefaultButtonTitle)));
    kakao_scope_var = text(qstr(std::string(kDefaultKakaoScope)));
    kakao_access_token_var = text({});
    kakao_refresh_token_var = text({});
    // The dash is a placeholder for times not known yet. apply_kakao_token_payload() replaces the
    // expiry and authorization texts once a reply supplies them.
    kakao_access_expires_var = text("-");
    kakao_refresh_expires_var = text("-");
    kakao_last_authorized_var = text("-");
    kakao_last_sent_var = text("-");
    kakao_timeout_var = text("30");
    kakao_template_var = text(qstr(std::string(kDefaultKakaoTemplate)));
    warn_temp_var = text("70");
    crit_temp_var = text("80");
    min_life_var = text("15");
    max_media_var = text("0");
    require_smart_var = flag(true);
    check_spare_var = flag(true);
    resend_after_var = text("360");
    interval_minutes_var = text("5");
    log_level_var = text("INFO");

    // From here on the variables describe the running program rather than settings. They do not
    // appear in kTextFields, so form_values() does not carry them and set_form_values() leaves
    // them alone.
    host_var = text("-");
    last_check_var = text("-");
    total_count_var = text("0");
    problem_count_var = text("0");
    total_power_hours_var = text("--");
    next_run_var = text(QStringLiteral("중지"));
    busy_var = text("Ready");
    search_var = text({});
    tray_state_var = text(startup.tray_available ? "Tray Ready" : "Tray Package Missing");
    health_score_var = text("100");
    health_label_var = text("Stable");
    hottest_temp_var = text("--");
    selected_device_title_var = text(QStringLiteral("선택된 장치 없음"));
    selected_device_meta_var = text("-");
    selected_temp_var = text("--");
    selected_life_var = text("--");
    selected_hours_var = text("--");
    selected_smart_var = text("--");
    alert_summary_var = text(QStringLiteral("아직 점검 결과가 없습니다."));
    log_path_var = text("-");
    // The search box writes into search_var, so the dashboard is filtered anew on each change of
    // the text, with no separate search button.
    connect(search_var, &ObservableText::changed, this, &KorvaneGUI::refresh_dashboard);
}

// Lays out the fixed frame of the window: a sidebar 176 pixels wide and a content column that
// takes the remaining width. Within the content column the header keeps its natural height and the
// pages get the rest.
void KorvaneGUI::_build_shell() {
    auto* root = new QWidget(this);
    root->setObjectName("root");
    root->setStyleSheet(QStringLiteral("QWidget#root { background: %1; }").arg(theme_hex("bg")));
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(10);
    setCentralWidget(root);

    sidebar = new QFrame(root);
    sidebar->setObjectName("sidebar");
    sidebar->setFixedWidth(176);
    sidebar->setStyleSheet(frame_style("sidebar", "panel", "border"));
    grid->addWidget(sidebar, 0, 0);

    content = new QFrame(root);
    content->setObjectName("content");
    content->setStyleSheet(frame_style("content", "bg", ""));
    grid->addWidget(content, 0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    // Installed before the builders run, because _build_header() and _build_pages() fetch this
    // layout back from content and cast it to QGridLayout. Another layout type here would break
    // both casts.
    auto* content_layout = new QGridLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(8);
    content_layout->setRowStretch(1, 1);

    // show_page() has to come last: it looks up the page in page_frames and restyles the entries
    // of nav_buttons, which the pages and sidebar builders fill.
    _build_sidebar();
    _build_header();
    _build_pages();
    show_page("dashboard");
}

// Fills the sidebar from top to bottom. The stretch after the navigation takes up spare height,
// which pushes the check and tray buttons and the tray status to the lower edge.
void KorvaneGUI::_build_sidebar() {
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* brand = new QWidget(sidebar);
    auto* brand_layout = new QVBoxLayout(brand);
    brand_layout->setContentsMargins(14, 16, 14, 14);
    brand_layout->setSpacing(3);
    brand_layout->addWidget(make_label(brand, "Korvane", 16, "bold", "text"));
    brand_layout->addWidget(make_label(brand, QStringLiteral("SSD 상태 모니터"), 8, "normal", "muted_light"));
    layout->addWidget(brand);

    auto* nav = new QWidget(sidebar);
    auto* nav_layout = new QVBoxLayout(nav);
    nav_layout->setContentsMargins(10, 0, 10, 0);
    nav_layout->setSpacing(6);
    // The second string is the page's key. It must match a key set in _build_pages(); with an
    // unknown key a click would highlight the button while the old page stayed in view.
    const std::pair<QString, QString> pages[] = {{QStringLiteral("대시보드"), "dashboard"},
                                                 {QStringLiteral("경고메일설정"), "settings"},
                                                 {QStringLiteral("카톡알림설정"), "kakao"},
                                                 {QStringLiteral("로그"), "logs"}};
    for (const auto& [caption, page] : pages) {
        // The key is copied into the callback under its own name: the loop variable is a
        // structured binding, which C++17 does not let a lambda capture directly, and the array is
        // gone by the time of a click.
        QPushButton* button = make_button(nav, caption, [this, page = page] { show_page(page); });
        button->setObjectName("nav_" + page);
        button->setFont(*ui_font(10, "bold"));
        // All buttons start inactive; the show_page() call that closes _build_shell() marks the
        // first active one.
        button->setStyleSheet(nav_style(false));
        nav_layout->addWidget(button);
        nav_buttons[page] = button;
    }
    layout->addWidget(nav);
    layout->addStretch(1);

    auto* actions = new QWidget(sidebar);
    auto* actions_layout = new QVBoxLayout(actions);
    actions_layout->setContentsMargins(10, 10, 10, 6);
    actions_layout->setSpacing(6);
    btn_sidebar_check = make_button(actions, QStringLiteral("점검"), [this] { on_check(); });
    btn_sidebar_check->setObjectName("btn_sidebar_check");
    btn_sidebar_check->setStyleSheet(button_style("accent", "text_light", "accent_dark", "text_light", false, 10, 8));
    btn_sidebar_tray = make_button(actions, QStringLiteral("트레이 숨김"), [this] { minimize_to_tray(); });
    btn_sidebar_tray->setObjectName("btn_sidebar_tray");
    btn_sidebar_tray->setStyleSheet(button_style("card_soft", "text", "accent_sand", "accent_dark", true, 10, 8));
    for (QPushButton* button : {btn_sidebar_check, btn_sidebar_tray}) {
        button->setFont(*ui_font(10, "bold"));
        actions_layout->addWidget(button);
    }
    layout->addWidget(actions);

    auto* footer_box = new QWidget(sidebar);
    auto* footer_layout = new QVBoxLayout(footer_box);
    footer_layout->setContentsMargins(14, 8, 14, 14);
    QLabel* footer = make_label(footer_box, tray_state_var->get(), 8, "normal", "muted_light");
    footer->setObjectName("tray_state");
    footer->setWordWrap(true);
    footer->setMaximumWidth(144);
    connect(tray_state_var, &ObservableText::changed, footer, &QLabel::setText);
    footer->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    footer_layout->addWidget(footer);
    layout->addWidget(footer_box);
}

// Puts the titles at the left and the search box with three status chips at the right. The stretch
// on column 1 absorbs the free width between them.
void KorvaneGUI::_build_header() {
    auto* header = new QWidget(content);
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);

    auto* titles = new QWidget(header);
    auto* titles_layout = new QVBoxLayout(titles);
    titles_layout->setContentsMargins(0, 0, 0, 0);
    titles_layout->setSpacing(2);
    titles_layout->addWidget(make_label(titles, "Korvane", 18, "bold", "text"));
    titles_layout->addWidget(
        make_label(titles, QStringLiteral("상태 · 온도 · 수명 · 사용시간을 한눈에 봅니다."), 9, "normal", "muted_light"));
    grid->addWidget(titles, 0, 0, Qt::AlignLeft);

    auto* right = new QWidget(header);
    auto* row = new QHBoxLayout(right);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* search = new QFrame(right);
    search->setObjectName("search_box");
    search->setStyleSheet(frame_style("search_box", "panel", "border"));
    auto* search_layout = new QHBoxLayout(search);
    search_layout->setContentsMargins(8, 6, 8, 6);
    entry_search = new QLineEdit(search);
    entry_search->setObjectName("entry_search");
    entry_search->setFrame(false);
    entry_search->setFont(*ui_font(9));
    // Measured as 18 digits in the entry's own font, so the font has to be set first and the width
    // follows a change of it.
    entry_search->setFixedWidth(entry_search->fontMetrics().horizontalAdvance('0') * 18);
    entry_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; }")
                                    .arg(theme_hex("panel"), theme_hex("text")));
    // textEdited fires for typing but not for setText(), so a value coming from the variable does
    // not bounce back to it.
    connect(entry_search, &QLineEdit::textEdited, search_var, &ObservableText::set);
    // The reverse direction. The comparison matters while the user types: the variable reports the
    // text the entry already holds, and calling setText() again would throw the cursor to the end
    // in the middle of a word.
    connect(search_var, &ObservableText::changed, entry_search, [this](const QString& value) {
        if (entry_search->text() != value)
            entry_search->setText(value);
    });
    search_layout->addWidget(entry_search);
    row->addWidget(search);
    row->addSpacing(2);
    header_chip_host = _create_chip(right, "HOST", host_var);
    header_chip_busy = _create_chip(right, "STATE", busy_var);
    header_chip_next = _create_chip(right, "NEXT", next_run_var);
    // STATE keeps the width of its longest text, so the search box beside it stays put when a job starts.
    auto* busy_value = header_chip_busy->findChild<QLabel*>(QStringLiteral("chip_value"));
    busy_value->setMinimumWidth(busy_value->fontMetrics().horizontalAdvance(QStringLiteral("Working: kakao_test")));
    for (QFrame* chip : {header_chip_host, header_chip_busy, header_chip_next})
        row->addWidget(chip);
    grid->addWidget(right, 0, 1, Qt::AlignRight | Qt::AlignVCenter);

    // The cast relies on the QGridLayout that _build_shell() installed on content; row 0 is the
    // header's place and row 1 the pages'.
    static_cast<QGridLayout*>(content->layout())->addWidget(header, 0, 0);
}

// Builds the four pages at once and stacks them, one visible at a time. Pages not in view exist as
// well, so the log, the device list and the form can be filled before the user has opened them.
void KorvaneGUI::_build_pages() {
    auto* holder_box = new QWidget(content);
    auto* holder_layout = new QVBoxLayout(holder_box);
    holder_layout->setContentsMargins(26, 0, 26, 24);
    page_holder = new QFrame(holder_box);
    page_holder->setObjectName("page_holder");
    pages_layout_ = new QStackedLayout(page_holder);
    pages_layout_->setContentsMargins(0, 0, 0, 0);
    holder_layout->addWidget(page_holder);
    static_cast<QGridLayout*>(content->layout())->addWidget(holder_box, 1, 0);

    // The logs page is built last and creates log_text, so the other builders must not call
    // append_log() while they run.
    page_frames["dashboard"] = _build_dashboard_page(page_holder);
    page_frames["settings"] = _build_settings_page(page_holder);
    page_frames["kakao"] = _build_kakao_page(page_holder);
    page_frames["logs"] = _build_logs_page(page_holder);
    // The names are spelled out to fix the order of the stack, since a stacked layout makes the
    // first widget added its current one.
    for (const char* name : {"dashboard", "settings", "kakao", "logs"})
        pages_layout_->addWidget(page_frames[name]);
}

// Switches the stack and marks the matching navigation button. An unknown name leaves the visible
// page as it is but clears the highlight, because no button matches. Restyling the whole set saves
// keeping track of the button that was active before.
void KorvaneGUI::show_page(const QString& page_name) {
    if (auto it = page_frames.find(page_name); it != page_frames.end())
        pages_layout_->setCurrentWidget(it->second);
    for (auto& [name, button] : nav_buttons)
        button->setStyleSheet(nav_style(name == page_name));
}

// Adds a time-stamped line at the end of the log view. It needs log_text, so it may not be called
// before _build_logs_page(), and like other widget code it must run on the GUI thread.
void KorvaneGUI::append_log(const QString& message) {
    // insertPlainText() writes at the cursor and replaces a selection. Moving to the end first
    // keeps new lines in order after the user has clicked or marked something in the log.
    log_text->moveCursor(QTextCursor::End);
    // Both places are filled by one arg() call, so a message that itself contains %1 is printed
    // unchanged.
    log_text->insertPlainText(QStringLiteral("[%1] %2\n").arg(qstr(format_display_local(local_now())), message));
    log_text->moveCursor(QTextCursor::End);
    // Scrolls to the new line, even if the user had scrolled back.
    log_text->ensureCursorVisible();
}

void KorvaneGUI::set_log_detail_text(const QString& text) { fill_report_view(log_detail_text, text, 10); }

// Splits the page two to one between the running log and a snapshot of the selected device. It
// uses a plain frame instead of _create_scroll_page(), and the row stretch hands the available
// height to the two cards.
QWidget* KorvaneGUI::_build_logs_page(QWidget* parent) {
    auto* page = new QFrame(parent);
    page->setObjectName("page_logs");
    page->setStyleSheet(frame_style("page_logs", "bg", ""));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);

    auto [log_card, log_body] = _create_card(page, "Runtime Log Stream",
                                             QStringLiteral("백그라운드 작업 진행 상태와 예외를 여기에서 확인합니다."), true);
    auto* log_layout = new QGridLayout(log_body);
    log_layout->setContentsMargins(0, 0, 0, 0);
    log_text = make_text_view(log_body, 14, 14);
    log_text->setObjectName("log_text");
    log_layout->addWidget(log_text, 0, 0);
    grid->addWidget(log_card, 0, 0);

    auto [snapshot_card, snapshot_body] = _create_card(page, "Quick Snapshot",
                                                       QStringLiteral("마지막 상태 메시지와 선택 장치 요약을 표시합니다."));
    auto* column = new QVBoxLayout(snapshot_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(make_label(snapshot_body, QStringLiteral("상태 요약"), 11, "bold", "text", "panel"));
    alert_summary_label = make_label(snapshot_body, alert_summary_var->get(), 10, "normal", "text", "card_soft");
    alert_summary_label->setObjectName("alert_summary_label");
    alert_summary_label->setWordWrap(true);
    // The text itself gets 360 pixels; the other 28 are the 14 pixels of padding on the left and
    // right set below. If the padding changes, this sum has to follow.
    alert_summary_label->setMaximumWidth(360 + 28);
    alert_summary_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Appended to the sheet the label already has, since setStyleSheet() replaces the old text and
    // would drop the colours with it.
    alert_summary_label->setStyleSheet(alert_summary_label->styleSheet() + " padding: 14px;");
    connect(alert_summary_var, &ObservableText::changed, alert_summary_label, &QLabel::setText);
    column->addSpacing(10);
    column->addWidget(alert_summary_label);
    column->addSpacing(14);
    column->addWidget(make_label(snapshot_body, QStringLiteral("선택 장치 리포트"), 11, "bold", "text", "panel"));
    column->addSpacing(10);
    log_detail_text = make_text_view(snapshot_body, 12, 12);
    log_detail_text->setObjectName("log_detail_text");
    log_detail_text->setReadOnly(true);
    // Asks for room for at least 18 lines in the view's font; the stretch given below lets it grow
    // further.
    log_detail_text->setMinimumHeight(log_detail_text->fontMetrics().lineSpacing() * 18);
    column->addWidget(log_detail_text, 1);
    grid->addWidget(snapshot_card, 0, 1);
    return page;
}

// Makes a small framed title with a value beneath that follows variable. The caller adds the
// returned frame to its own layout.
QFrame* KorvaneGUI::_create_chip(QWidget* parent, const QString& title, ObservableText* variable) {
    auto* chip = new QFrame(parent);
    chip->setObjectName("chip");
    chip->setStyleSheet(frame_style("chip", "panel", "border"));
    auto* layout = new QVBoxLayout(chip);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(3);
    layout->addWidget(make_label(chip, title, 7, "bold", "muted_light"));
    QLabel* value = make_label(chip, variable->get(), 10, "bold", "text");
    // _build_header() finds the label by this name to fix the width of the STATE chip, so the two
    // strings must stay equal.
    value->setObjectName("chip_value");
    connect(variable, &ObservableText::changed, value, &QLabel::setText);
    layout->addWidget(value);
    return chip;
}

// Returns the outer card and its inner body. The caller places the card in its page and gives the
// body a layout, which it does not have yet. The dark flag changes the border and title colours
// and nothing else.
std::pair<QFrame*, QFrame*> KorvaneGUI::_create_card(QWidget* parent, const QString& title, const QString& subtitle,
                                                     bool dark) {
    auto* card = new QFrame(parent);
    card->setObjectName("card");
    card->setStyleSheet(frame_style("card", "panel", dark ? "accent_sand" : "border"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* head = new QWidget(card);
    auto* head_layout = new QVBoxLayout(head);
    head_layout->setContentsMargins(12, 10, 12, 6);
    head_layout->setSpacing(3);
    QLabel* title_label = make_label(head, title, 13, "bold", dark ? "accent_dark" : "text");
    title_label->setObjectName("card_title");
    head_layout->addWidget(title_label);
    // A blank subtitle creates no label at all, so the head does not keep an empty line for it.
    if (const QString trimmed = subtitle.trimmed(); !trimmed.isEmpty()) {
        QLabel* subtitle_label = make_label(head, trimmed, 8, "normal", "muted_light");
        subtitle_label->setObjectName("card_subtitle");
        subtitle_label->setWordWrap(true);
        subtitle_label->setMaximumWidth(520);
        head_layout->addWidget(subtitle_label);
    }
    layout->addWidget(head);
    auto* body = new QFrame(card);
    body->setObjectName("card_body");
    auto* body_holder = new QVBoxLayout();
    body_holder->setContentsMargins(12, 0, 12, 12);
    body_holder->addWidget(body);
    // The stretch gives extra height to the body, so the head stays compact when a card is taller
    // than its contents.
    layout->addLayout(body_holder, 1);
    return {card, body};
}

// Button in the style used inside cards. The primary variant has the filled accent look; the other
// is outlined.
QPushButton* KorvaneGUI::_create_action_button(QWidget* parent, const QString& title, std::function<void()> command,
                                               bool primary) {
    QPushButton* button = make_button(parent, title, std::move(command));
    button->setFont(*ui_font(9, "bold"));
    button->setStyleSheet(primary ? button_style("accent", "text_light", "accent_dark", "text_light", false, 8, 8)
                                  : button_style("panel", "text", "accent_sand", "text", true, 8, 8));
    return button;
}

// Adds a caption and an entry bound both ways to variable, so typing updates the variable and a
// loaded configuration updates the entry. The parent is taken from the grid, which must therefore
// already be installed on a widget. The caller chooses the row and has to keep it free.
QLineEdit* KorvaneGUI::_add_entry_row(QGridLayout* grid, int row, const QString& label_text, ObservableText* variable,
                                      QChar show, bool dark) {
    QWidget* parent = grid->parentWidget();
    QLabel* label = make_label(parent, label_text, 10, "bold", dark ? "accent_dark" : "text", "panel");
    label->setContentsMargins(0, 6, 10, 6);
    grid->addWidget(label, row, 0, Qt::AlignLeft);
    // Starts with the variable's present text, because the connections below carry later changes
    // alone.
    auto* entry = new QLineEdit(variable->get(), parent);
    entry->setFont(*ui_font(10));
    // Sized as 24 digits of the font set one line above; the column's stretch may widen it.
    entry->setMinimumWidth(entry->fontMetrics().horizontalAdvance('0') * 24);
    entry->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; padding: 4px; }"
                                        "QLineEdit:focus { border: 1px solid %4; }")
                             .arg(theme_hex("card_soft"), theme_hex("text"), theme_hex("border"), theme_hex("accent")));
    // The character serves as a switch: a non-null one selects Qt's password display, which draws
    // its own mask symbol, so the character passed in does not appear. The variable still receives
    // the plain text.
    if (!show.isNull())
        entry->setEchoMode(QLineEdit::Password);
    connect(entry, &QLineEdit::textEdited, variable, &ObservableText::set);
    // Skipping equal text protects the cursor position during typing, as with the search box in
    // _build_header(). The entry is the receiver, so the connection ends when the entry is
    // deleted.
    connect(variable, &ObservableText::changed, entry, [entry](const QString& value) {
        if (entry->text() != value)
            entry->setText(value);
    });
    grid->addWidget(entry, row, 1);
    return entry;
}

// Places a button in one grid cell. As with _add_entry_row(), the grid must already belong to a
// widget, which becomes the button's parent.
QPushButton* KorvaneGUI::_add_button(QGridLayout* grid, int row, int column, const QString& text,
                                     std::function<void()> command) {
    QPushButton* button = make_button(grid->parentWidget(), text, std::move(command));
    button->setFont(*ui_font(9, "bold"));
    button->setStyleSheet(button_style("panel", "text", "accent_sand", "accent_dark", true, 10, 10));
    grid->addWidget(button, row, column);
    return button;
}

// Each call adds another filter. Qt asks the newest filter first and WheelRouter consumes wheel
// events, so binding a widget a second time hands its wheel to the later area.
void KorvaneGUI::_bind_vertical_mousewheel(QWidget* widget, QScrollArea* area) {
    widget->installEventFilter(new WheelRouter(area));
}

// Fills the form from path and then loads the history that belongs to it. A missing file is
// created from the defaults; an unreadable one is reported and the form shows the defaults
// instead. The pages must exist, since this writes to the log and the device list.
void KorvaneGUI::load_or_create_config(const std::filesystem::path& path) {
    const auto absolute = std::filesystem::absolute(path).lexically_normal();
    // Set before anything else because load_history_store() derives its own path from this
    // variable. The path is absolute and without dot segments: conf/../app.json started from /srv
    // becomes /srv/app.json.
    config_path_var->set(qstr(absolute.string()));
    if (!std::filesystem::exists(absolute)) {
        const Json defaults = build_default_config();
        save_json_file(absolute, defaults);
        append_log(QStringLiteral("기본 설정 파일 생성: ") + qstr(absolute.string()));
        set_form_values(apply_config_to_form(defaults));
        load_history_store();
        return;
    }
    try {
        // The file is parsed and converted before set_form_values() is entered, so a broken file
        // does not leave the form half filled.
        set_form_values(apply_config_to_form(load_json_file(absolute)));
        load_history_store();
        append_log(QStringLiteral("설정 파일 로드 완료: ") + qstr(absolute.string()));
    } catch (const std::exception& error) {
        prompts().show_error(QStringLiteral("설정 파일 오류"),
                             QStringLiteral("설정 파일을 읽지 못했습니다.\n") + QString::fromUtf8(error.what()));
        // The defaults go into the form and not onto the disk. The broken file stays as it was,
        // and config_path_var still names it.
        set_form_values(apply_config_to_form(build_default_config()));
        load_history_store();
    }
}

// Replaces the temperature history and, when this session has no results yet, shows the last
// stored check, so the dashboard is not empty after a start. Failures in either part go to the log
// without a dialog, because the program can work without the old data.
void KorvaneGUI::load_history_store() {
    const auto history_path = get_history_store_path(config_path_var->get().toStdString(), startup.default_config_path);
    // The namespace is needed: inside this class the bare name would find the member function,
    // which takes no argument.
    HistoryLoad load = korvane::load_history_store(history_path);
    device_history = std::move(load.history);
    if (load.failure)
        append_log(QStringLiteral("온도 이력 로드 실패: ") + QString::fromStdString(*load.failure));
    if (!latest_results.empty())
        return; // a check of this session is newer than anything stored
    try {
        const auto last = load_last_check(get_last_check_path(history_path));
        // No stored check is a normal case, as on a first start; the placeholders from
        // _init_variables() then remain.
        if (!last)
            return;
        latest_results = last->results;
        host_var->set(last->host.empty() ? QStringLiteral("-") : qstr(last->host));
        last_check_var->set(qstr(format_display_local(last->checked_at)));
        // Takes 11 characters from offset 5, so YYYY-MM-DD HH:MM:SS becomes MM-DD HH:MM. A text
        // shorter than 5 characters makes substr() throw, which the handler below logs.
        latest_status_message = QStringLiteral("마지막 점검 ") + qstr(format_display_local(last->checked_at).substr(5, 11));
        // The totals are worked out again from the results, so the figures shown cannot disagree
        // with the device list they come from.
        const OverallSummary overall = build_overall_summary(latest_results);
        total_count_var->set(QString::number(overall.total_count));
        problem_count_var->set(QString::number(overall.problem_count));
        // Selects the first device, or none if the stored check has no devices; the test also
        // keeps element 0 of an empty list from being read. The selection is set before the
        // refresh below so that one pass draws it.
        selected_device_key = latest_results.empty() ? std::nullopt : std::optional(device_key(latest_results[0], 0));
        refresh_dashboard();
        append_log(latest_status_message + QStringLiteral(" 결과를 표시합니다."));
    } catch (const std::exception& error) {
        append_log(QStringLiteral("마지막 점검 결과 로드 실패: ") + QString::fromUtf8(error.what()));
    }
}

namespace {

// Joins a string in FormValues to the window variable that shows it. Both are pointers to members,
// so a row belongs to no particular object and the same table serves reading and writing.
struct TextField {
    std::string FormValues::*form;
    ObservableText* KorvaneGUI::*var;
};
// The counterpart for check boxes, a separate type because a member pointer is tied to the type it
// points to.
struct FlagField {
    bool FormValues::*form;
    ObservableFlag* KorvaneGUI::*var;
};

// The form fields the configuration document maps to, by name on both sides.
const TextField kTextFields[] = {
    {&FormValues::smartctl_path_var, &KorvaneGUI::smartctl_path_var},
    {&FormValues::warn_temp_var, &KorvaneGUI::warn_temp_var},
    {&FormValues::crit_temp_var, &KorvaneGUI::crit_temp_var},
    {&FormValues::min_life_var, &KorvaneGUI::min_life_var},
    {&FormValues::max_media_var, &KorvaneGUI::max_media_var},
    {&FormValues::smtp_host_var, &KorvaneGUI::smtp_host_var},
    {&FormValues::smtp_port_var, &KorvaneGUI::smtp_port_var},
    {&FormValues::smtp_username_var, &KorvaneGUI::smtp_username_var},
    {&FormValues::smtp_password_var, &KorvaneGUI::smtp_password_var},
    {&FormValues::smtp_from_var, &KorvaneGUI::smtp_from_var},
    {&FormValues::smtp_to_var, &KorvaneGUI::smtp_to_var},
    {&FormValues::smtp_cc_var, &KorvaneGUI::smtp_cc_var},
    {&FormValues::smtp_timeout_var, &KorvaneGUI::smtp_timeout_var},
    {&FormValues::kakao_rest_api_key_var, &KorvaneGUI::kakao_rest_api_key_var},
    {&FormValues::kakao_client_secret_var, &KorvaneGUI::kakao_client_secret_var},
    {&FormValues::kakao_redirect_uri_var, &KorvaneGUI::kakao_redirect_uri_var},
    {&FormValues::kakao_link_url_var, &KorvaneGUI::kakao_link_url_var},
    {&FormValues::kakao_button_title_var, &KorvaneGUI::kakao_button_title_var},
    {&FormValues::kakao_scope_var, &KorvaneGUI::kakao_scope_var},
    {&FormValues::kakao_access_token_var, &KorvaneGUI::kakao_access_token_var},
    {&FormValues::kakao_refresh_token_var, &KorvaneGUI::kakao_refresh_token_var},
    {&FormValues::kakao_access_expires_var, &KorvaneGUI::kakao_access_expires_var},
    {&FormValues::kakao_refresh_expires_var, &KorvaneGUI::kakao_refresh_expires_var},
    {&FormValues::kakao_last_authorized_var, &KorvaneGUI::kakao_last_authorized_var},
    {&FormValues::kakao_last_sent_var, &KorvaneGUI::kakao_last_sent_var},
    {&FormValues::kakao_timeout_var, &KorvaneGUI::kakao_timeout_var},
    {&FormValues::kakao_template_var, &KorvaneGUI::kakao_template_var},
    {&FormValues::resend_after_var, &KorvaneGUI::resend_after_var},
    {&FormValues::log_level_var, &KorvaneGUI::log_level_var},
};
// A new setting needs a row in one of the two tables to travel in both directions. Without it
// form_values() would hand out the default of FormValues and set_form_values() would not touch the
// widget, with no error from either.
const FlagField kFlagFields[] = {
    {&FormValues::only_ssd_var, &KorvaneGUI::only_ssd_var},
    {&FormValues::require_smart_var, &KorvaneGUI::require_smart_var},
    {&FormValues::check_spare_var, &KorvaneGUI::check_spare_var},
    {&FormValues::smtp_use_ssl_var, &KorvaneGUI::smtp_use_ssl_var},
    {&FormValues::smtp_starttls_var, &KorvaneGUI::smtp_starttls_var},
    {&FormValues::kakao_enabled_var, &KorvaneGUI::kakao_enabled_var},
};

} // namespace

// Takes a snapshot of the form as it stands, including edits not yet saved. Texts are copied
// untrimmed and numbers stay text, so a port is still the string 465 and whoever uses the record
// has to parse and check it.
FormValues KorvaneGUI::form_values() const {
    FormValues values;
    // field.form is evaluated before the member pointer is applied, so the left side needs no
    // parentheses. Those around this->*field.var are required, because the call to get() would
    // otherwise bind first.
    for (const auto& field : kTextFields)
        values.*field.form = (this->*field.var)->get().toStdString();
    for (const auto& field : kFlagFields)
        values.*field.form = (this->*field.var)->get();
    // The device list is read from its text widget and not from a variable, which is why it has no
    // row in the tables.
    values.devices_text = devices_text->toPlainText().toStdString();
    return values;
}

// The inverse of form_values(). Setting a variable is enough to update the entries bound to it
// through their change signals. The settings page must have been built, since the device list is
// written straight to its widget.
void KorvaneGUI::set_form_values(const FormValues& values) {
    for (const auto& field : kTextFields)
        (this->*field.var)->set(qstr(values.*field.form));
    for (const auto& field : kFlagFields)
        (this->*field.var)->set(values.*field.form);
    // Replaces the whole text, which also clears the widget's undo history, so undo cannot bring
    // back the devices of a previous configuration.
    devices_text->setPlainText(qstr(values.devices_text));
}

// Gives QMainWindow the event first, so its own handling is kept, and then runs the window's
// adjustment.
void KorvaneGUI::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    _on_window_resized();
}

// Moving shares the resize handler, so _on_window_resized() has to cope with calls in which the
// size is unchanged and with many calls in a row while the window is dragged.
void KorvaneGUI::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    _on_window_resized();
}


} // namespace korvane

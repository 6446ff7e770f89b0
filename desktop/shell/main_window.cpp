/*
 * Builds the main window and joins the form, job runner, tray, notifier and four pages, which pass
 * work to each other through signals rather than direct calls. A button or tray command starts a
 * job on the runner, and the result or failure comes back to the window, which updates the
 * dashboard, the log, the tray and, when the window is in use, a message box. The dashboard holds
 * the latest drive results, and the tray, the self-test timer and the drive commands read them
 * from there. The window moves between shown, hidden in the tray and exiting; once exiting_ is
 * set, restoring, closing and a second exit do nothing. Configuration is loaded at the end of
 * construction, after the connections that listen for it.
 */
#include "desktop/shell/main_window.h"
#include "view/drive_entry.h"

#include "desktop/dashboard/dashboard_page.h"
#include "desktop/dialogs/close_prompt.h"
#include "desktop/dialogs/drive_settings_dialog.h"
#include "desktop/jobs/config_form.h"
#include "desktop/jobs/job_runner.h"
#include "desktop/kit/dpi_awareness.h"
#include "desktop/kit/prompts.h"
#include "desktop/kit/theme.h"
#include "desktop/kit/widget_helpers.h"
#include "desktop/pages/kakao_page.h"
#include "desktop/pages/logs_page.h"
#include "desktop/pages/settings_page.h"
#include "desktop/tray/desktop_notifier.h"
#include "desktop/tray/tray.h"
#include "engine/base/readers.h"
#include "engine/config/settings.h"
#include "engine/judgement/self_test.h"
#include "engine/state/accepted_counts.h"
#include "engine/state/alert_state.h"
#include "engine/state/seen_drives.h"
#include "pipeline/drive_check.h"
#include "view/history_file.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <tuple>

namespace korvane {
namespace {

/// Runs one step of the shutdown; a failing step must not keep the program running.
template <typename Step> void ignoring_failure(Step step) {
    // Catches whatever the step throws, standard exception or not, and records nothing, so the
    // caller goes straight on to its next step.
    try {
        step();
    } catch (...) {
    }
}

} // namespace

// The parts are built on one another: the form takes the start values and prompts, the tray the
// same, the notifier the tray, and the runner the form, prompts and notifier. Members are
// initialised in the order the class declares them, not the order written here, so that
// declaration order must keep each part after the ones it uses. A null prompts argument gets the
// Qt boxes with this window as parent.
MainWindow::MainWindow(const StartupValues& startup, std::unique_ptr<UserPrompts> prompts)
    : QMainWindow(nullptr), startup_(startup), prompts_(prompts ? std::move(prompts) : std::make_unique<QtUserPrompts>(this)),
      form_(new ConfigForm(startup_, *prompts_, this)), tray_(new TrayController(startup_, *prompts_, this)),
      notifier_(new DesktopNotifier(*tray_, this)), runner_(new JobRunner(*form_, *prompts_, *notifier_, this)) {
    enable_windows_dpi_awareness();
#ifdef _WIN32
    QFont default_font(preferred_ui_family()); // a family the system has by that name: see preferred_ui_family
#else
    QFont default_font(kDefaultFontFamily);
#endif
    default_font.setPointSize(kDefaultFontPoints);
    // Set for the whole application before the child widgets below are created, so they are built
    // and measured with it.
    QApplication::setFont(default_font);
    setWindowTitle(QStringLiteral("Korvane"));
    fit_to_screen();
    // The style sheet on the next line selects by this name, which keeps the background on the
    // window itself and off its children. The same pairing of name and selector is used for the
    // frames below, so renaming one side alone drops the style.
    setObjectName(QStringLiteral("korvane_main"));
    setStyleSheet(QStringLiteral("QMainWindow#korvane_main { background: %1; }").arg(palette::kMistGrey));

    auto* root = new QWidget(this);
    root->setObjectName("root");
    root->setStyleSheet(QStringLiteral("QWidget#root { background: %1; }").arg(palette::kMistGrey));
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(10);
    setCentralWidget(root);

    auto* sidebar = new QFrame(root);
    sidebar->setObjectName("sidebar");
    sidebar->setFixedWidth(176);
    sidebar->setStyleSheet(frame_style("sidebar", palette::kWhite, palette::kSilverGrey));
    grid->addWidget(sidebar, 0, 0);

    auto* content = new QFrame(root);
    content->setObjectName("content");
    content->setStyleSheet(frame_style("content", palette::kMistGrey, nullptr));
    grid->addWidget(content, 0, 1);
    // The sidebar has a fixed width of 176, so column 1, the content, takes the extra width when
    // the window grows.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    auto* content_layout = new QGridLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(8);
    content_layout->setRowStretch(1, 1);

    // Sets nav_buttons_ and check_button_, which show_page and the busy handler below use;
    // build_header likewise sets the search box and the chips. Both calls must therefore come
    // before the connections.
    build_sidebar(sidebar);
    content_layout->addWidget(build_header(content), 0, 0);

    auto* holder_box = new QWidget(content);
    auto* holder_layout = new QVBoxLayout(holder_box);
    holder_layout->setContentsMargins(0, 0, 0, 0); // the pages line up with the header, the width theirs
    // Where an alert shows when neither a notification service nor a tray can: the window is open anyway.
    banner_ = new QFrame(holder_box);
    banner_->setObjectName("alert_banner");
    banner_->setStyleSheet(frame_style("alert_banner", palette::kRoseWhite, palette::kRed));
    auto* banner_layout = new QHBoxLayout(banner_);
    banner_layout->setContentsMargins(10, 6, 10, 6);
    banner_text_ = make_label(banner_, {}, 9, "bold", palette::kInk, palette::kRoseWhite);
    banner_text_->setObjectName("alert_banner_text");
    banner_text_->setWordWrap(true);
    banner_layout->addWidget(banner_text_, 1);
    // Closing only hides the banner. The frame stays, and the next banner request fills it with
    // new text and shows it again.
    QPushButton* dismiss = make_action_button(banner_, QStringLiteral("닫기"), [this] { banner_->hide(); });
    dismiss->setObjectName("btn_alert_banner_close");
    dismiss->setAccessibleName(QStringLiteral("알림 배너 닫기"));
    banner_layout->addWidget(dismiss, 0, Qt::AlignTop);
    banner_->hide();
    holder_layout->addWidget(banner_);
    auto* page_holder = new QFrame(holder_box);
    page_holder->setObjectName("page_holder");
    pages_layout_ = new QStackedLayout(page_holder);
    pages_layout_->setContentsMargins(0, 0, 0, 0);
    holder_layout->addWidget(page_holder);
    content_layout->addWidget(holder_box, 1, 0);
    dashboard_ = new DashboardPage(page_holder);
    settings_ = new SettingsPage(*form_, *prompts_, startup_, page_holder);
    kakao_ = new KakaoPage(*form_, *prompts_, page_holder);
    logs_ = new LogsPage(page_holder);
    // show_page and current_page look pages up here, so a new page needs an entry in this map as
    // well as a place in the stacked layout.
    pages_ = {{Page::Dashboard, dashboard_}, {Page::Settings, settings_}, {Page::Kakao, kakao_}, {Page::Logs, logs_}};
    for (QWidget* page : {static_cast<QWidget*>(dashboard_), static_cast<QWidget*>(settings_), static_cast<QWidget*>(kakao_),
                          static_cast<QWidget*>(logs_)})
        pages_layout_->addWidget(page);
    // Called after the pages are stacked, because it selects one of them, and it also gives the
    // dashboard's navigation button its selected style.
    show_page(Page::Dashboard);

    connect(form_, &ConfigForm::log_message, logs_, &LogsPage::append);
    connect(runner_, &JobRunner::log_message, logs_, &LogsPage::append);
    connect(tray_, &TrayController::log_message, logs_, &LogsPage::append);
    connect(dashboard_, &DashboardPage::log_message, logs_, &LogsPage::append);
    connect(settings_, &SettingsPage::log_message, logs_, &LogsPage::append);
    connect(kakao_, &KakaoPage::log_message, logs_, &LogsPage::append);

    // The history file's place depends on the configuration path, so the saved results are read
    // again each time a configuration is loaded.
    connect(form_, &ConfigForm::loaded, this, [this] { dashboard_->load_saved(history_path()); });
    // The life record lies beside the state file the configuration names.
    const auto follow_life_record = [this] {
        // Reading the settings can throw on a configuration that does not parse into them. The
        // path is then emptied, so the dashboard does not go on using the record of the previous
        // configuration.
        try {
            dashboard_->set_life_record_path(StatePaths::of(read_settings(form_->stored()), form_->file_path()).life_record);
        } catch (const std::exception&) {
            dashboard_->set_life_record_path({});
        }
    };
    connect(form_, &ConfigForm::loaded, this, follow_life_record);
    // A save can change the state file's path without a new load, so the life record is followed
    // here too.
    connect(form_, &ConfigForm::saved, this, follow_life_record);
    // Given as a function rather than a number, so the dashboard gets the limit for the interval
    // in force when it asks.
    dashboard_->stale_after = [this] { return stale_after(); };

    connect(runner_, &JobRunner::finished, this, &MainWindow::show_job_result);
    connect(runner_, &JobRunner::failed, this, &MainWindow::show_job_failure);
    connect(runner_, &JobRunner::busy_changed, this, [this](bool busy) {
        // Read before the buttons are disabled: the one pressed gets the keyboard back after the job's box.
        if (busy)
            focus_before_job_ = QApplication::focusWidget();
        // The sidebar's check button, the dashboard and the settings page are told together, so
        // they agree on whether a job is running.
        check_button_->setEnabled(!busy);
        dashboard_->set_busy(busy);
        settings_->set_busy(busy);
    });
    connect(runner_, &JobRunner::busy_text_changed, busy_chip_, &QLabel::setText);
    connect(runner_, &JobRunner::busy_text_changed, dashboard_, &DashboardPage::set_busy_text);
    connect(runner_, &JobRunner::next_run_changed, next_run_chip_, &QLabel::setText);
    connect(runner_, &JobRunner::next_run_changed, dashboard_, &DashboardPage::set_next_run);
    connect(runner_, &JobRunner::monitoring_changed, dashboard_, &DashboardPage::set_monitoring);

    // textEdited fires for the user's typing, not for text set by the program.
    connect(search_, &QLineEdit::textEdited, dashboard_, &DashboardPage::set_filter);
    connect(dashboard_, &DashboardPage::host_changed, host_chip_, &QLabel::setText);
    connect(dashboard_, &DashboardPage::alert_summary_changed, logs_, &LogsPage::set_alert_summary);
    connect(dashboard_, &DashboardPage::report_changed, logs_, &LogsPage::set_report);
    connect(dashboard_, &DashboardPage::results_shown, this, &MainWindow::sync_tray);
    connect(dashboard_, &DashboardPage::settings_requested, this, [this] { show_page(Page::Settings); });
    connect(dashboard_, &DashboardPage::monitoring_toggle_requested, this, &MainWindow::toggle_monitoring);
    connect(dashboard_, &DashboardPage::channel_test_requested, runner_, &JobRunner::test_channel);
    connect(dashboard_, &DashboardPage::save_requested, form_, [this] { form_->save(); });
    connect(dashboard_, &DashboardPage::accept_counts_requested, this, [this] { change_accepted_counts(true); });
    connect(dashboard_, &DashboardPage::drive_settings_requested, this, &MainWindow::edit_drive_settings);
    // The dashboard supplies the text, and the clipboard is reached through the prompts object, so
    // a substitute passed to the constructor also receives it.
    connect(dashboard_, &DashboardPage::report_copy_requested, this, [this](const QString& text) {
        prompts_->set_clipboard(text);
        logs_->append(QStringLiteral("선택한 SSD의 보고서를 클립보드에 복사했습니다."));
    });
    connect(dashboard_, &DashboardPage::report_save_requested, this, &MainWindow::save_report);
    connect(dashboard_, &DashboardPage::clear_counts_requested, this, [this] { change_accepted_counts(false); });
    connect(dashboard_, &DashboardPage::forget_requested, this, &MainWindow::forget_drive);
    connect(dashboard_, &DashboardPage::self_test_requested, this, [this] { send_self_test(JobKind::SelfTestStart); });
    connect(dashboard_, &DashboardPage::self_test_abort_requested, this, [this] { send_self_test(JobKind::SelfTestAbort); });
    connect(settings_, &SettingsPage::channel_test_requested, runner_, &JobRunner::test_channel);
    connect(kakao_, &KakaoPage::channel_test_requested, runner_, &JobRunner::test_channel);

    connect(tray_, &TrayController::restore_requested, this, &MainWindow::restore_from_tray);
    // A check asked for from the tray runs as a Monitor job. show_job_result opens its closing box
    // for a Check alone, so this one ends without a box.
    connect(tray_, &TrayController::check_requested, runner_, [this] { runner_->start(JobKind::Monitor, false, false); });
    connect(tray_, &TrayController::monitoring_toggle_requested, this, &MainWindow::toggle_monitoring);
    connect(tray_, &TrayController::exit_requested, this, &MainWindow::exit_application);
    connect(runner_, &JobRunner::monitoring_changed, tray_, &TrayController::set_monitoring);
    connect(notifier_, &DesktopNotifier::clicked, this, &MainWindow::show_first_problem);
    notifier_->set_window(this);
    connect(notifier_, &DesktopNotifier::banner_requested, this, [this](const DesktopAlert& alert) {
        // The all-clear takes the alert's place, as a notification would.
        const bool clear = alert.severity == Severity::Ok;
        // Both colours are set on each request, because the banner may still wear those of the
        // previous alert.
        banner_->setStyleSheet(frame_style("alert_banner", clear ? palette::kMintWhite : palette::kRoseWhite,
                                           clear ? palette::kGreen : palette::kRed));
        banner_text_->setStyleSheet(
            QStringLiteral("color: %1; background: %2;").arg(palette::kInk, clear ? palette::kMintWhite : palette::kRoseWhite));
        banner_text_->setText(qstr(alert.title + "\n" + alert.text));
        // The frame is given the title and text as its accessible name, so a screen reader can
        // announce the alert and not just a nameless frame.
        banner_->setAccessibleName(banner_text_->text());
        banner_->show();
    });

    // Loading comes after the connections because the loaded signal is what fills the dashboard
    // and sets the life record path; loaded earlier, it would be heard by nobody.
    form_->load_or_create(startup_.default_config_path);
    if (!startup_.tray_available)
        logs_->append(QStringLiteral("트레이 기능 대기: ") + startup_.tray_unavailable_reason);
}

MainWindow::~MainWindow() = default;

// Edits the settings stored for the selected drive. Entries lie under "drives" by serial number,
// so a drive without a serial has no key to be stored under and the method returns. The dialog is
// opened without blocking, and the work after acceptance is done in the connected lambda.
void MainWindow::edit_drive_settings() {
    const auto drive = dashboard_->selected_result();
    if (!drive || drive->identity.serial.empty())
        return;
    const Settings settings = read_settings(form_->stored());
    auto* dialog =
        new DriveSettingsDialog(*drive, json_at(form_->stored(), {"drives", drive->identity.serial}), settings.thresholds, this);
    // The dialog frees itself when closed, so no member keeps a pointer to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The serial is copied into the lambda because the local drive is gone by the time the user
    // accepts. The dialog's first and edited values are both handed over, which lets the entry be
    // changed only where the two differ. When saving fails, the cards keep their old name.
    connect(dialog, &QDialog::accepted, this, [this, dialog, serial = drive->identity.serial] {
        // What the user changed goes into the entry as it is on disk now: edits made by hand meanwhile stay.
        if (!form_->save_drive(serial, [shown = dialog->shown(), edited = dialog->form()](const Json& stored) {
                return edit_drive_entry(stored, shown, edited);
            }))
            return;
        // The new name shows at once on every card of this serial; the rest waits for the next check's judgement.
        const Settings saved = read_settings(form_->stored());
        // A serial with no entry left after the save gives an empty label, which clears the old
        // name from the cards.
        const std::string label = saved.drive(serial) ? saved.drive(serial)->label : std::string();
        // A copy, not a reference: show_drive_update changes the dashboard's results while this
        // loop is walking through them.
        const std::vector<DeviceResult> results = dashboard_->results();
        for (DeviceResult shown : results)
            if (shown.identity.serial == serial && shown.label != label) {
                shown.label = label;
                dashboard_->show_drive_update(shown);
            }
    });
    dialog->open();
}

// Saves the report text under a name the user chooses, with the given name as the suggestion. No
// chosen path means the user cancelled, and nothing is written or logged.
void MainWindow::save_report(const QString& text, const QString& name) {
    const auto path = prompts_->choose_save_file(QStringLiteral("보고서 저장"), name, QStringLiteral("텍스트 파일 (*.txt)"));
    if (!path)
        return;
    // An empty string from the write means success; other text is the reason for the failure and
    // is shown beside the path.
    if (const QString error = write_file_atomically(*path, text.toUtf8()); !error.isEmpty()) {
        prompts_->show_error(QStringLiteral("보고서 저장"),
                             QStringLiteral("보고서를 저장하지 못했습니다: %1 (%2)").arg(*path, error));
        return;
    }
    logs_->append(QStringLiteral("보고서를 저장했습니다: %1").arg(*path));
}

// Builds the brand, the page buttons, the two action buttons and the tray state from top to
// bottom. The stretch after the page buttons takes the spare height and so keeps the last two
// groups at the bottom.
void MainWindow::build_sidebar(QWidget* sidebar) {
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* brand = new QWidget(sidebar);
    auto* brand_layout = new QVBoxLayout(brand);
    brand_layout->setContentsMargins(14, 16, 14, 14);
    brand_layout->setSpacing(3);
    brand_layout->addWidget(make_label(brand, "Korvane", 16, "bold", palette::kInk));
    brand_layout->addWidget(make_label(brand, QStringLiteral("SSD 상태 모니터"), 8, "normal", palette::kGreySlate));
    layout->addWidget(brand);

    auto* nav = new QWidget(sidebar);
    auto* nav_layout = new QVBoxLayout(nav);
    nav_layout->setContentsMargins(10, 0, 10, 0);
    nav_layout->setSpacing(6);
    const std::pair<QString, Page> pages[] = {{QStringLiteral("대시보드"), Page::Dashboard},
                                              {QStringLiteral("경고메일설정"), Page::Settings},
                                              {QStringLiteral("카톡알림설정"), Page::Kakao},
                                              {QStringLiteral("로그"), Page::Logs}};
    for (const auto& [caption, page] : pages) {
        // The page is copied into each handler, so each button keeps its own target after the loop
        // variable has moved on.
        QPushButton* button = make_button(nav, caption, [this, page = page] { show_page(page); });
        button->setObjectName("nav_" + page_name(page));
        button->setFont(*ui_font(10, "bold"));
        // All buttons start unselected; the constructor's show_page call marks the first one.
        button->setStyleSheet(nav_style(false));
        nav_layout->addWidget(button);
        nav_buttons_[page] = button;
    }
    layout->addWidget(nav);
    layout->addStretch(1);

    auto* actions = new QWidget(sidebar);
    auto* actions_layout = new QVBoxLayout(actions);
    actions_layout->setContentsMargins(10, 10, 10, 6);
    actions_layout->setSpacing(6);
    // This job is of kind Check, so its end is reported in a box while the window is not in the
    // tray.
    check_button_ = make_button(actions, QStringLiteral("점검"), [this] { runner_->start(JobKind::Check); });
    check_button_->setObjectName("btn_sidebar_check");
    check_button_->setStyleSheet(
        button_style(palette::kBlueViolet, palette::kWhite, palette::kDarkBlueViolet, palette::kWhite, false, 10, 8));
    QPushButton* tray_button = make_button(actions, QStringLiteral("트레이 숨김"), [this] { minimize_to_tray(); });
    tray_button->setObjectName("btn_sidebar_tray");
    tray_button->setStyleSheet(
        button_style(palette::kSnowGrey, palette::kInk, palette::kPaleIndigo, palette::kDarkBlueViolet, true, 10, 8));
    for (QPushButton* button : {check_button_, tray_button}) {
        button->setFont(*ui_font(10, "bold"));
        actions_layout->addWidget(button);
    }
    layout->addWidget(actions);

    auto* footer_box = new QWidget(sidebar);
    auto* footer_layout = new QVBoxLayout(footer_box);
    footer_layout->setContentsMargins(14, 8, 14, 14);
    // Reflects the tray test made at start-up and is not updated later, while minimize_to_tray
    // asks the tray controller again at the time of use.
    QLabel* footer =
        make_label(footer_box, startup_.tray_available ? "Tray Ready" : "Tray Package Missing", 8, "normal", palette::kGreySlate);
    footer->setObjectName("tray_state");
    footer->setWordWrap(true);
    footer->setMaximumWidth(144);
    footer->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    footer_layout->addWidget(footer);
    layout->addWidget(footer_box);
}

// Returns the header for the caller to place in its layout; parent owns it. On the way it sets
// search_ and the three chip labels, which the constructor then connects to their signals.
QWidget* MainWindow::build_header(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);

    auto* titles = new QWidget(header);
    auto* titles_layout = new QVBoxLayout(titles);
    titles_layout->setContentsMargins(0, 0, 0, 0);
    titles_layout->setSpacing(2);
    titles_layout->addWidget(make_label(titles, "Korvane", 18, "bold", palette::kInk));
    titles_layout->addWidget(
        make_label(titles, QStringLiteral("상태 · 온도 · 수명 · 사용시간을 한눈에 봅니다."), 9, "normal", palette::kGreySlate));
    grid->addWidget(titles, 0, 0, Qt::AlignLeft);

    auto* right = new QWidget(header);
    auto* row = new QHBoxLayout(right);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* search = new QFrame(right);
    search->setObjectName("search_box");
    search->setStyleSheet(frame_style("search_box", palette::kWhite, palette::kSilverGrey));
    auto* search_layout = new QHBoxLayout(search);
    search_layout->setContentsMargins(8, 6, 8, 6);
    search_ = new QLineEdit(search);
    search_->setObjectName("entry_search");
    search_->setPlaceholderText(QStringLiteral("장치 검색"));
    search_->setAccessibleName(QStringLiteral("장치 검색"));
    search_->setAccessibleDescription(QStringLiteral("이름, 모델, 시리얼로 SSD 목록을 거릅니다"));
    search_->setFrame(false);
    search_->setFont(*ui_font(9));
    // The width follows the font instead of a fixed pixel count: with a digit 7 pixels wide, the
    // box is 7 * 18 = 126 pixels.
    search_->setFixedWidth(search_->fontMetrics().horizontalAdvance('0') * 18);
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: none; }").arg(palette::kWhite, palette::kInk));
    search_layout->addWidget(search_);
    row->addWidget(search);
    row->addSpacing(2);
    QFrame* chips[3];
    // make_chip gives back the frame and its value label. The frame goes into the row, while the
    // label is kept in a member so that signals can replace its text.
    std::tie(chips[0], host_chip_) = make_chip(right, "HOST", "-");
    std::tie(chips[1], busy_chip_) = make_chip(right, "STATE", "Ready");
    std::tie(chips[2], next_run_chip_) = make_chip(right, "NEXT", QStringLiteral("중지"));
    host_chip_->setObjectName("chip_host");
    busy_chip_->setObjectName("chip_busy");
    next_run_chip_->setObjectName("chip_next_run");
    // STATE keeps the width of its longest text, so the search box beside it stays put when a job starts.
    busy_chip_->setMinimumWidth(busy_chip_->fontMetrics().horizontalAdvance(QStringLiteral("Working: kakao_test")));
    for (QFrame* chip : chips)
        row->addWidget(chip);
    grid->addWidget(right, 0, 1, Qt::AlignRight | Qt::AlignVCenter);

    return header;
}

// The names become part of the navigation buttons' object names, such as "nav_dashboard", so
// changing one also changes what the button is found by.
QString MainWindow::page_name(Page page) {
    switch (page) {
    case Page::Dashboard: return QStringLiteral("dashboard");
    case Page::Settings: return QStringLiteral("settings");
    case Page::Kakao: return QStringLiteral("kakao");
    case Page::Logs: return QStringLiteral("logs");
    }
    // Reached only by a value outside the four enumerators, and gives an empty name.
    return {};
}

// Switches the visible page and restyles each navigation button, so that exactly the one for this
// page looks selected. at() throws for a page missing from the map instead of adding a null
// widget.
void MainWindow::show_page(Page page) {
    pages_layout_->setCurrentWidget(pages_.at(page));
    for (auto& [shown, button] : nav_buttons_)
        button->setStyleSheet(nav_style(shown == page));
}

MainWindow::Page MainWindow::current_page() const {
    for (const auto& [page, widget] : pages_)
        if (widget == pages_layout_->currentWidget())
            return page;
    // Used when the layout's current widget is none of the mapped pages, for example while the
    // layout is still empty.
    return Page::Dashboard;
}

// Records the selected drive's present error counts as accepted, or clears them when accept is
// false. Accepting asks first, because it silences those errors until they grow; clearing goes
// ahead at once. The stored change shows on the cards only after a check has judged the drive
// again, which is why the method ends by starting one.
void MainWindow::change_accepted_counts(bool accept) {
    const auto result = dashboard_->selected_result();
    if (!result) {
        prompts_->show_info(QStringLiteral("오류 수 확인"), QStringLiteral("먼저 SSD를 선택해 주세요."));
        return;
    }
    const QString who = QStringLiteral("%1 (%2)").arg(QString::fromStdString(result->identity.name),
                                                      QString::fromStdString(result->identity.model));
    const QString counts = QString::fromStdString(describe_counts(acceptable_counts(*result)));
    if (accept && !prompts_->ask_yes_no(QStringLiteral("현재 오류 수 확인"),
                                        QStringLiteral("%1의 현재 오류 수를 확인된 값으로 기록합니다.\n\n%2\n\n이후에는 이보다 "
                                                       "늘어난 오류만 문제로 알립니다. 계속할까요?")
                                            .arg(who, counts)))
        return;
    QString message;
    try {
        // The store lies in the same folder as the history file, so it follows the configuration
        // path in the form.
        AcceptedCounts accepted(get_accepted_counts_path(history_path().parent_path()));
        if (accept) {
            accepted.accept(*result);
            message = QStringLiteral("현재 오류 수를 확인했습니다: %1 - %2").arg(who, counts);
        } else {
            // clear tells whether there was something to remove, so the log does not claim a
            // removal when no counts had been accepted.
            message = accepted.clear(*result) ? QStringLiteral("확인한 오류 수를 지웠습니다: %1").arg(who)
                                              : QStringLiteral("확인한 오류 수가 없습니다: %1").arg(who);
        }
    } catch (const std::exception& error) {
        prompts_->show_error(QStringLiteral("오류 수 확인"), QString::fromUtf8(error.what()));
        return;
    }
    // With a job under way no second one is started; the log says that the change counts from the
    // next check. Either way the counts are already stored by now.
    if (runner_->busy()) {
        logs_->append(message + QStringLiteral(" 다음 점검부터 반영됩니다."));
        return;
    }
    logs_->append(message);
    runner_->start(JobKind::Check);
}

// Removes one drive by its position in the dashboard's results. A position past the end, such as 3
// in a list of three, is ignored.
void MainWindow::forget_drive(std::size_t position) {
    const auto& results = dashboard_->results();
    if (position >= results.size())
        return;
    const DeviceResult& drive = results[position];
    // The description is built before the drive is dropped, since the log line needs it and drive
    // refers into the dashboard's list.
    const QString who = QStringLiteral("%1 (%2, 시리얼 %3)")
                            .arg(qstr(drive.identity.name), qstr(drive.identity.model), qstr(drive.identity.serial));
    if (!prompts_->ask_yes_no(
            QStringLiteral("목록에서 제거"),
            QStringLiteral("%1을(를) 목록에서 제거할까요?\n\n이 장치가 다시 연결되면 새 장치로 다시 감시합니다.").arg(who)))
        return;
    // The stored state is changed first and the card removed only afterwards. If the state cannot
    // be updated, the method returns with the card still in place. The namespace is written out
    // because the plain name would find this member function.
    try {
        const Settings settings = read_settings(form_->stored());
        // This drive, not every drive of its serial.
        korvane::forget_drive(StatePaths::of(settings, form_->file_path()), drive.identity);
    } catch (const std::exception& error) {
        prompts_->show_error(QStringLiteral("목록에서 제거"), QString::fromUtf8(error.what()));
        return;
    }
    logs_->append(QStringLiteral("목록에서 제거했습니다: ") + who);
    dashboard_->drop_drive(position);
}

// Sends a start or abort command to the selected drive. The result arrives later in
// show_job_result, which begins or ends the periodic reading.
void MainWindow::send_self_test(JobKind kind) {
    const auto result = dashboard_->selected_result();
    if (!result) {
        prompts_->show_info(QStringLiteral("자가 진단"), QStringLiteral("먼저 SSD를 선택해 주세요."));
        return;
    }
    const ScanDevice drive = command_target_of(*result);
    // The drive is remembered only when the job really started and was a start command; a refused
    // job or an abort leaves the followed drive as it was.
    if (runner_->start(kind, true, true, {.drive = drive}) && kind == JobKind::SelfTestStart)
        followed_drive_ = drive;
}

// Remembers the drive and makes sure the timer runs. It is called again for each reading that
// finds the test in progress, so the timer is created once and not restarted while active, which
// would push its next tick back.
void MainWindow::follow_self_test(const DeviceResult& drive) {
    followed_drive_ = command_target_of(drive);
    if (!self_test_timer_) {
        self_test_timer_ = new QTimer(this);
        self_test_timer_->setObjectName("self_test_timer");
        // In milliseconds: one reading every 10 seconds.
        self_test_timer_->setInterval(10'000);
        connect(self_test_timer_, &QTimer::timeout, this, &MainWindow::read_self_test_progress);
    }
    if (!self_test_timer_->isActive())
        self_test_timer_->start();
}

void MainWindow::read_self_test_progress() {
    // Read only while someone can see it; a job under way is left to finish, and the next tick tries again.
    if (!followed_drive_ || !isVisible() || runner_->busy())
        return;
    // True only when the reading started. show_job_failure uses the flag to tell this background
    // reading from a job whose failure deserves a box, and both outcomes reset it.
    reading_progress_ = runner_->start(JobKind::SelfTestStatus, false, false, {.drive = *followed_drive_});
}

// Worked out afresh on each call, so a configuration path changed in the form takes effect at
// once.
std::filesystem::path MainWindow::history_path() const {
    return get_history_store_path(form_->config_path->get().toStdString(), startup_.default_config_path);
}

// Handles three groups of jobs, each with its own ending: a channel test reports its status, a
// self-test job updates one drive, and a check or monitor run replaces the dashboard's results.
// The first two return early, so they neither clear notified_failure_ nor touch the stored
// history.
void MainWindow::show_job_result(const JobResult& result) {
    const QString status = result.status_message.empty() ? QStringLiteral("완료") : QString::fromStdString(result.status_message);
    if (result.kind == JobKind::ChannelTest) {
        dashboard_->note_status(status, result.log_path.empty() ? QStringLiteral("-") : QString::fromStdString(result.log_path));
        logs_->append(status);
        // While the window is in the tray the status stays in the log, with no box to answer.
        if (tray_->active())
            return;
        if (result.channel_test)
            prompts_->show_info(qstr(result.channel_test->sent_title), qstr(result.channel_test->sent_box));
        return_focus();
        return;
    }
    if (is_self_test_job(result.kind)) {
        // Reset before the check for empty results; otherwise a reading that brought no drive
        // would make the next unrelated failure look like a failed reading.
        reading_progress_ = false;
        if (result.results.empty())
            return;
        const DeviceResult& drive = result.results.front();
        dashboard_->show_drive_update(drive);
        const bool running = drive.self_test && drive.self_test->in_progress();
        // A start command is followed even if the drive does not yet report a running test; later
        // readings settle whether it runs.
        if (running || result.kind == JobKind::SelfTestStart) {
            follow_self_test(drive);
        } else if (self_test_timer_ && self_test_timer_->isActive()) {
            // The test is no longer running, whether it finished or was stopped, so the timer ends
            // and the last status is logged with the drive's name. The timer test above keeps this
            // to once per followed test.
            self_test_timer_->stop();
            followed_drive_.reset();
            logs_->append(QStringLiteral("%1: %2").arg(qstr(drive.identity.name), status));
        }
        // Readings come every few seconds while a test runs, so their status is kept out of the
        // log.
        if (result.kind != JobKind::SelfTestStatus)
            logs_->append(status);
        return;
    }
    // A run has gone through, so the same failure may be notified again if it comes back.
    notified_failure_.clear();
    if (!dashboard_->show_check(result, history_path()))
        return;
    // A test a scheduled run started, or one started elsewhere, is followed as one started here.
    if (!self_test_timer_ || !self_test_timer_->isActive())
        for (const DeviceResult& drive : dashboard_->results())
            if (drive.self_test && drive.self_test->in_progress()) {
                // One drive is followed at a time: the first in the list with a running test is
                // taken.
                follow_self_test(drive);
                break;
            }
    logs_->append(status);
    // A Monitor run never opens this box, because it may end with nobody at the screen.
    if (result.kind == JobKind::Check && !tray_->active()) {
        prompts_->show_info(QStringLiteral("디스크 점검"), status);
        return_focus();
    }
}

// Sorts a failure by who is waiting for it: a background self-test reading goes to the log, a job
// someone started while the window is open gets a box, and the rest become a desktop notification.
// The first case leaves the dashboard untouched, since the drive results shown there are still the
// last good ones.
void MainWindow::show_job_failure(const QString& message, const QString& error_detail) {
    if (reading_progress_) {
        // A progress read nobody asked for: said in the log, and the following stops.
        reading_progress_ = false;
        followed_drive_.reset();
        if (self_test_timer_)
            self_test_timer_->stop();
        logs_->append(QStringLiteral("자가 진단 상태를 읽지 못했습니다: ") + message);
        return;
    }
    logs_->append(QStringLiteral("오류 발생: ") + message);
    dashboard_->show_run_failure(message);
    if (!error_detail.isEmpty())
        logs_->append(error_detail);
    if (runner_->job_attended() && !tray_->active()) {
        prompts_->show_error(QStringLiteral("실행 오류"), message);
        return_focus();
        return;
    }
    // Nobody pressed anything: a box would hold monitoring up until someone came. The same failure is
    // notified once, until a run goes through again.
    if (message == notified_failure_ || !notifier_->available())
        return;
    // Remembered by message text: "A" then "A" notifies once, "A" then "B" notifies twice, and
    // "A", a good run, then "A" notifies twice because show_job_result clears the text.
    notified_failure_ = message;
    notifier_->show({"[KORVANE] 자동 점검 실패", message.toStdString(), Severity::Warning}, [](bool) {});
}

// Gives the keyboard back to the widget that had it when the job began, after the closing box is
// gone. A widget that is still disabled or on a page no longer visible is left alone.
void MainWindow::return_focus() {
    // After this poll: the job's last message, which enables the buttons again, is read in the same one.
    QTimer::singleShot(0, this, [this] {
        if (focus_before_job_ && focus_before_job_->isEnabled() && focus_before_job_->isVisible())
            focus_before_job_->setFocus(Qt::OtherFocusReason);
    });
}

void MainWindow::toggle_monitoring() {
    if (runner_->monitoring())
        runner_->stop_monitoring();
    else
        runner_->start_monitoring(true);
    // The tray is brought up to date after the switch, whichever way it went.
    sync_tray();
}

// Moves the window into the tray and makes sure monitoring is going on there. The window is hidden
// only after at least one icon exists, because without an icon the user would have no way back to
// it.
void MainWindow::minimize_to_tray() {
    if (!tray_->ensure_supported(true))
        return;
    // Set before the sync, and the icons are looked at only after it; the failing branch below
    // takes the flag back, so the window is not treated as hidden while it is still on screen.
    tray_->set_active(true);
    sync_tray();
    if (tray_->icons().empty()) {
        tray_->set_active(false);
        prompts_->show_error(QStringLiteral("트레이 아이콘 오류"),
                             QStringLiteral("트레이 아이콘을 만들지 못했습니다.\n"
                                            "시스템 트레이(알림 영역)와 Qt 이미지 구성 요소의 설치 상태를 확인해 주세요."));
        return;
    }
    hide();
    logs_->append(QStringLiteral("창을 닫기 대신 시스템 트레이로 이동했습니다."));
    // Three cases: monitoring is off and gets started, with a sync if it would not start; it is on
    // but has no results, so a run is started now instead of waiting for the next one; or results
    // exist and are shown in the tray as they are.
    if (!runner_->monitoring()) {
        if (!runner_->start_monitoring(false))
            sync_tray();
    } else if (dashboard_->results().empty()) {
        runner_->start(JobKind::Monitor, false, false);
    } else {
        sync_tray();
    }
}

// Leaves tray mode before removing the icons. Does nothing during exit, so a late click on an icon
// cannot show a window that is about to be deleted.
void MainWindow::restore_from_tray() {
    if (exiting_)
        return;
    tray_->set_active(false);
    tray_->remove_all();
    showNormal();
    raise();
    activateWindow();
    logs_->append(QStringLiteral("시스템 트레이에서 창을 복원했습니다."));
}

// Used in place of show() at start-up. Without a tray the window opens instead, and monitoring is
// started here because the path through minimize_to_tray, which would have started it, is not
// taken.
void MainWindow::start_in_tray() {
    if (tray_->ensure_supported(false)) {
        minimize_to_tray();
        return;
    }
    show();
    logs_->append(QStringLiteral("시스템 트레이를 찾을 수 없어 창을 열고 모니터링을 시작합니다."));
    runner_->start_monitoring(false);
}

// Brings the window to the front when the program is started a second time. From the tray it takes
// the full restore, so that the icons go too; otherwise showNormal also brings back a minimised
// window.
void MainWindow::bring_forward() {
    if (tray_->active()) {
        restore_from_tray();
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::fit_to_screen() {
    // The free area of the screen (without the task bar), less room for the window's frame and title.
    const QSize free = screen()->availableGeometry().size() - QSize(16, 48);
    const QSize first(1140, 710);
    // On a 1024 x 768 free area, free is 1008 x 720. 1140 is too wide, so the size is scaled in
    // proportion to 1008 x 627, and the minimum of 980 x 640 set next raises the height to 640.
    resize(first.width() <= free.width() && first.height() <= free.height() ? first : first.scaled(free, Qt::KeepAspectRatio));
    // Below 980 x 640 the pages scroll rather than the window leaving the screen.
    setMinimumSize(QSize(980, 640).boundedTo(free));
}

// An interval of 5 minutes gives 15. The clamp keeps the result usable for odd settings: 0 counts
// as 1 and gives 3 minutes, and a huge value is held to the maximum before it is multiplied.
std::chrono::minutes MainWindow::stale_after() const {
    // Three runs missed in a row: the reading is old, whatever the reason.
    return std::chrono::minutes(3 * std::clamp(runner_->interval_minutes(), 1LL, kMaxIntervalMinutes));
}

// The age limit is handed over before the results, so the tray judges them by the current
// interval.
void MainWindow::sync_tray() {
    tray_->set_stale_after(stale_after());
    tray_->sync(dashboard_->results(), dashboard_->checked_at());
}

// Answers a click on a notification: shows the window by the way that fits its state, then opens
// the dashboard at the first drive whose severity is not Ok. If all are Ok, or there are none, the
// selection stays as it was.
void MainWindow::show_first_problem() {
    if (exiting_)
        return;
    if (tray_->active()) {
        restore_from_tray();
    } else {
        showNormal();
        raise();
        activateWindow();
    }
    show_page(Page::Dashboard);
    const auto& results = dashboard_->results();
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].severity != Severity::Ok) {
            dashboard_->select(i);
            break;
        }
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The runner and the dashboard are told whether the window can be seen; hideEvent tells them
    // the opposite, so the two must stay paired.
    runner_->set_window_shown(true);
    dashboard_->set_shown(true);
    // The first focus is the drive list's (or, with no drives yet, the check that finds them): the search box's
    // blinking caret would wake the shown window several times a second for nothing.
    if (!focusWidget() || focusWidget() == search_)
        if (!dashboard_->focus_drive_list())
            check_button_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    runner_->set_window_shown(false);
    dashboard_->set_shown(false);
}

// Closing can lead to the tray, to the exit sequence or to nothing. A cancelled prompt matches
// neither comparison, and the window stays open since the event was already ignored.
void MainWindow::closeEvent(QCloseEvent* event) {
    // The window never closes itself: the prompt decides, and the exit sequence ends the event loop.
    event->ignore();
    if (exiting_)
        return;
    const QString choice = prompt_close_action();
    if (choice == "tray")
        minimize_to_tray();
    else if (choice == "exit")
        exit_application();
}

// Turns the dialog's answer into the word closeEvent compares with. During exit it answers "exit"
// without asking, and a cancel leaves the switch to return "cancel".
QString MainWindow::prompt_close_action() {
    if (exiting_)
        return QStringLiteral("exit");
    switch (ask_close_choice(this, startup_.tray_available)) {
    case CloseChoice::tray: return QStringLiteral("tray");
    case CloseChoice::exit: return QStringLiteral("exit");
    case CloseChoice::cancel: break;
    }
    return QStringLiteral("cancel");
}

// Ends the program in a fixed order: jobs, monitoring, tray icons, event loop, window. Each step
// is guarded on its own, so one that throws does not keep the later ones from running.
void MainWindow::exit_application() {
    if (exiting_)
        return;
    // Set before the first step, so a close, restore or second exit request that arrives while the
    // steps run returns at once.
    exiting_ = true;
    tray_->set_active(false);
    ignoring_failure([this] { runner_->shut_down(); });
    ignoring_failure([this] { runner_->stop_monitoring(); });
    ignoring_failure([this] { tray_->remove_all(); });
    // Only asks the event loop to end; it returns after control goes back to it, so the steps
    // below still run.
    ignoring_failure([] { QCoreApplication::exit(0); });
    ignoring_failure([] {
        // Delivers waiting layout and repaint events now, for all objects, while the window and
        // its children still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    });
    // Deferred: this may run inside the window's own close event or a timer it owns.
    ignoring_failure([this] {
        hide();
        deleteLater();
    });
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The constructor sets the window's size before it creates the dashboard, so the pointer is
    // tested here and in moveEvent.
    if (dashboard_)
        dashboard_->follow_window_geometry();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (dashboard_)
        dashboard_->follow_window_geometry();
}

} // namespace korvane

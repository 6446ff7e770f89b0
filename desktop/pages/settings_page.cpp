/*
 * Builds a scrolling column of five cards that edit the monitor's configuration through a shared
 * ConfigForm. Widgets hold little state of their own: they read and write the form's observable
 * texts and flags by dotted path, and helper labels listen to the same observables to show what a
 * value leads to. Editing a field changes the form, and the save button in the policy card calls
 * its save. Test buttons send nothing themselves but emit channel_test_requested with a channel
 * name. The sign-in box is the exception, acting on the system at once instead of through the
 * form.
 */
#include "desktop/pages/settings_page.h"

#include "desktop/jobs/config_form.h"
#include "desktop/jobs/sign_in_start.h"
#include "desktop/kit/prompts.h"
#include "desktop/kit/theme.h"
#include "desktop/kit/widget_helpers.h"
#include "engine/judgement/assessment.h"
#include "engine/smartctl/smartctl.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {
namespace {

// A card's grid: labels in the first column, the fields taking the width.
QGridLayout* card_grid(QFrame* body) {
    // Constructing the grid on the body installs it as the body's layout, so the body owns it and
    // a body can be passed here only once.
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    return grid;
}

} // namespace

// The form, prompts and startup values are kept by reference, so they must outlive the page. The
// builders called here also assign the three button pointers, which have no value before that.
SettingsPage::SettingsPage(ConfigForm& form, UserPrompts& prompts, const StartupValues& startup, QWidget* parent)
    : QFrame(parent), form_(form), prompts_(prompts), startup_(startup) {
    const auto [canvas, viewport, column] = make_scroll_page(this, "settings", QStringLiteral("경고메일설정 페이지"));
    column->addWidget(build_routing_card(viewport));
    // How the user hears that the monitor lives: high on the page, not under every channel's settings.
    column->addWidget(build_heartbeat_card(viewport));
    column->addWidget(build_mail_card(viewport));
    column->addWidget(build_policy_card(viewport));
    column->addWidget(build_webhook_card(viewport));
    // Leftover height goes to this stretch, so on a tall window the cards stay packed at the top
    // instead of being pulled apart.
    column->addStretch(1);
}

// Rows are numbered by hand: 0 and 1 are the paths with their browse buttons in column 2, 2 the
// smartctl found, 3 and 4 the check boxes, 5 and 6 the device list. Inserting a row means
// renumbering those after it.
QFrame* SettingsPage::build_routing_card(QWidget* viewport) {
    auto [routing, routing_body] =
        make_card(viewport, "File & Device Routing", QStringLiteral("config.json, smartctl 경로, 수동 장치 등록을 관리합니다."));
    QGridLayout* grid = card_grid(routing_body);
    add_entry_row(grid, 0, QStringLiteral("설정 파일"), form_.config_path);
    add_grid_button(grid, 0, 2, QStringLiteral("찾아보기"), [this] { browse_config(); })->setObjectName("btn_browse_config");
    add_entry_row(grid, 1, QStringLiteral("smartctl 경로"), form_.text("smartctl_path"));
    add_grid_button(grid, 1, 2, QStringLiteral("찾아보기"), [this] { browse_smartctl(); })->setObjectName("btn_browse_smartctl");
    // Which smartctl a run would use now, so a wrong or stale path shows before a check fails on it.
    QLabel* smartctl_used = make_label(routing_body, {}, 9, "normal", palette::kSlate);
    smartctl_used->setObjectName("smartctl_used");
    smartctl_used->setWordWrap(true);
    // Takes the text as typed, before any save, and searches again on each change. An empty result
    // path means nothing was found, and the label then asks for an install or a path.
    const auto show_smartctl_used = [smartctl_used](const QString& configured) {
        const std::string found = find_smartctl(configured.toStdString()).path;
        smartctl_used->setText(
            found.empty() ? QStringLiteral("사용할 smartctl: 찾을 수 없음 (smartmontools를 설치하거나 경로를 지정해 주세요)")
                          : QStringLiteral("사용할 smartctl: ") + QString::fromStdString(found));
    };
    // The signal reports later changes only, so the first text has to be filled in by hand.
    show_smartctl_used(form_.text("smartctl_path")->get());
    // The label is the connection's context object: when it is destroyed Qt drops the connection,
    // so the captured pointer is not used afterwards.
    connect(form_.text("smartctl_path"), &ObservableText::changed, smartctl_used, show_smartctl_used);
    grid->addWidget(smartctl_used, 2, 1, 1, 2);
    QCheckBox* only_ssd = make_check(routing_body, QStringLiteral("SSD / NVMe만 점검"), form_.flag("only_ssd"));
    only_ssd->setObjectName("chk_only_ssd");
    only_ssd->setContentsMargins(0, 10, 0, 8);
    grid->addWidget(only_ssd, 3, 0, 1, 3);
    // Not a setting of the file: the box shows whether the task (or autostart entry) exists, and changes it at once.
    auto* sign_in = new QCheckBox(sign_in_start::label(), routing_body);
    sign_in->setObjectName("chk_sign_in_start");
    // This box is made directly rather than by make_check, so it borrows the font and style of the
    // box above to look the same.
    sign_in->setFont(only_ssd->font());
    sign_in->setStyleSheet(only_ssd->styleSheet());
    // Set before toggled is connected; the other way round, merely opening the page with an
    // existing entry would run the handler and register it again.
    sign_in->setChecked(sign_in_start::registered());
    connect(sign_in, &QCheckBox::toggled, this, [this, sign_in](bool on) {
        try {
            sign_in_start::set(on);
            // Reached only when set() did not throw, so the log does not report a change that
            // failed.
            emit log_message(on ? sign_in_start::label() + QStringLiteral(": 켰습니다.")
                                : sign_in_start::label() + QStringLiteral(": 껐습니다."));
        } catch (const std::exception& error) {
            // Putting the tick back would emit toggled again and call set() a second time from
            // inside its own error handling; the blocker keeps the box silent until the end of
            // this block.
            const QSignalBlocker quiet(sign_in);
            // The real state is asked for again rather than assumed to be the opposite of the
            // click.
            sign_in->setChecked(sign_in_start::registered());
            prompts_.show_error(sign_in_start::label(), QString::fromUtf8(error.what()));
        }
    });
    grid->addWidget(sign_in, 4, 0, 1, 3);
    grid->addWidget(
        make_label(routing_body, QStringLiteral("수동 장치 목록 (비워두면 자동 검색, 한 줄 1개)"), 10, "normal", palette::kSlate),
        5, 0, 1, 3);
    auto* devices = new QPlainTextEdit(routing_body);
    devices->setObjectName("devices_text");
    devices->setAccessibleName(QStringLiteral("수동 장치 목록"));
    devices->setTabChangesFocus(true); // Tab moves on; a device name never holds a tab
    devices->setLineWrapMode(QPlainTextEdit::NoWrap);
    devices->setFont(*ui_font(10, "normal", "Consolas"));
    // Eight lines of text plus 26 pixels for the frame styled below: 12 of padding and 1 of
    // border, at top and bottom. With a line spacing of 15 the box is 146 high.
    devices->setFixedHeight(devices->fontMetrics().lineSpacing() * 8 + 26);
    devices->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; padding: 12px; }")
                               .arg(palette::kSnowGrey, palette::kInk, palette::kSilverGrey));
    // Editor and form feed each other: typing writes the whole text to the form, and a value set
    // elsewhere comes back through the next connection.
    connect(devices, &QPlainTextEdit::textChanged, form_.text("devices"),
            [devices, this] { form_.text("devices")->set(devices->toPlainText()); });
    // The comparison stops the echo. After a keystroke the form returns the text the editor
    // already has; calling setPlainText then would throw the cursor to the start and clear the
    // undo history, besides emitting textChanged again.
    connect(form_.text("devices"), &ObservableText::changed, devices, [devices](const QString& value) {
        if (devices->toPlainText() != value)
            devices->setPlainText(value);
    });
    grid->addWidget(devices, 6, 0, 1, 3);
    grid->setRowStretch(6, 1);
    return routing;
}

QFrame* SettingsPage::build_mail_card(QWidget* viewport) {
    auto [mail, mail_body] =
        make_card(viewport, "Naver Mail Routing", QStringLiteral("네이버 앱 비밀번호 기준으로 SMTP 알림을 설정합니다."), true);
    QGridLayout* grid = card_grid(mail_body);
    // The result is the next free row. If it is 8, both boxes below share row 8, since only the
    // second one advances the counter, and the button lands on row 9.
    int row = add_field_rows(grid, 0, form_,
                             {"smtp.host", "smtp.port", "smtp.username", "smtp.password", "smtp.from_addr", "smtp.to_addrs",
                              "smtp.cc_addrs", "smtp.timeout_seconds"},
                             true);
    grid->addWidget(make_field_check(mail_body, form_, "smtp.use_ssl", "chk_ssl"), row, 0);
    grid->addWidget(make_field_check(mail_body, form_, "smtp.starttls", "chk_starttls"), row++, 1);
    naver_button_ = make_action_button(
        mail_body, QStringLiteral("네이버 기본값 적용"), [this] { apply_naver_defaults(); }, true);
    naver_button_->setObjectName("btn_naver");
    grid->addWidget(naver_button_, row, 0, 1, 2);
    return mail;
}

QFrame* SettingsPage::build_policy_card(QWidget* viewport) {
    auto [policy, policy_body] = make_card(viewport, "Threshold & Runtime Policy",
                                           QStringLiteral("온도 / 수명 / 미디어 오류 / 자동 점검 주기를 제어합니다."));
    QGridLayout* grid = card_grid(policy_body);
    // A file written by hand may lack thresholds: its checks then do not judge them, and the blank fields
    // below say so less plainly.
    QLabel* unset = make_label(policy_body, {}, 10, "bold", palette::kAmber);
    unset->setObjectName("unset_thresholds_label");
    unset->setWordWrap(true);
    // Judges the stored settings, not the text in the fields, so typing a missing threshold does
    // not remove the warning; it goes when the stored settings contain the value and one of the
    // signals below fires.
    const auto show_unset = [unset, this] {
        const auto names = unset_thresholds(read_settings(form_.stored()).thresholds);
        QStringList words;
        for (const std::string& name : names)
            words << QString::fromStdString(name);
        unset->setText(
            QStringLiteral("설정 파일에 기준값이 없어 판정하지 않는 항목: %1. 아래 칸에 값을 넣고 저장하면 판정합니다.")
                .arg(words.join(", ")));
        // With nothing missing the label is hidden, sentence and all, and a hidden widget takes no
        // room in the grid.
        unset->setVisible(!names.empty());
    };
    connect(&form_, &ConfigForm::loaded, unset, show_unset);
    connect(&form_, &ConfigForm::saved, unset, show_unset);
    connect(&form_, &ConfigForm::refreshed, unset, show_unset);
    // Covers a configuration that was already loaded before this page connected to the signals.
    show_unset();
    grid->addWidget(unset, 0, 0, 1, 2);
    // Fields start at row 1 because the warning holds row 0. From here the counter runs through
    // the rest of the card, so a field added to a list moves everything below it.
    int row =
        add_field_rows(grid, 1, form_,
                       {"thresholds.warn_temp_c", "thresholds.crit_temp_c", "thresholds.min_life_left_percent",
                        "thresholds.max_media_errors", "thresholds.min_life_forecast_months", "dedupe.resend_after_minutes"});
    row = add_field_rows(grid, row, form_, {"monitor_interval_minutes", "self_test.short_every_days", "logging.level"});
    for (const auto& [path, name] :
         {std::pair{"thresholds.require_smart_passed", "chk_require_smart"},
          std::pair{"thresholds.check_available_spare", "chk_check_spare"},
          std::pair{"dedupe.notify_recovery", "chk_notify_recovery"},
          std::pair{"dedupe.ignore_reading_changes", "chk_ignore_reading_changes"},
          std::pair{"trends.counter_growth", "chk_trend_counter_growth"}, std::pair{"trends.wear_rate", "chk_trend_wear_rate"},
          std::pair{"trends.temperature_trend", "chk_trend_temperature"}})
        grid->addWidget(make_field_check(policy_body, form_, path, name), row++, 0, 1, 2);
    // How reminders of an unchanged problem come: at the resend interval, or each twice as late as the last. The
    // file keeps the mode's word; the box is a flag over it.
    ObservableText* mode = form_.text("dedupe.resend_mode");
    // The flag belongs to the card body and is destroyed with it. Any word other than "tapering",
    // blank included, reads as off.
    auto* tapering_on = new ObservableFlag(mode->get().trimmed() == QStringLiteral("tapering"), policy_body);
    // The two connections form a loop, word to flag and flag to word, which settles only if set()
    // stays quiet when the value is unchanged. Ticking the box sets the word to "tapering", which
    // maps back to true, and there it ends.
    connect(mode, &ObservableText::changed, tapering_on,
            [tapering_on](const QString& word) { tapering_on->set(word.trimmed() == QStringLiteral("tapering")); });
    // Unticking writes "fixed" rather than an empty word, so the form holds an explicit mode.
    connect(tapering_on, &ObservableFlag::changed, mode,
            [mode](bool on) { mode->set(on ? QStringLiteral("tapering") : QStringLiteral("fixed")); });
    QCheckBox* tapering =
        make_check(policy_body, QStringLiteral("재알림을 점점 뜸하게 (알릴 때마다 간격 두 배, 최대 7일)"), tapering_on);
    tapering->setObjectName("chk_tapering_reminders");
    grid->addWidget(tapering, row++, 0, 1, 2);
    // Created without a parent; addLayout below hands it to the grid. Equal stretch gives both
    // buttons the same width.
    auto* bar = new QHBoxLayout();
    QPushButton* save = make_action_button(
        policy_body, QStringLiteral("설정 저장"), [this] { form_.save(); }, true);
    save->setObjectName("btn_save_settings_page");
    QPushButton* test =
        make_action_button(policy_body, QStringLiteral("SMTP 테스트"), [this] { emit channel_test_requested("email"); });
    test->setObjectName("btn_test_from_settings");
    bar->addWidget(save, 1);
    bar->addWidget(test, 1);
    grid->addLayout(bar, row, 0, 1, 2);
    return policy;
}

QFrame* SettingsPage::build_webhook_card(QWidget* viewport) {
    auto [webhook, webhook_body] =
        make_card(viewport, "Web Hook Routing",
                  QStringLiteral("ntfy, Discord, Slack, Home Assistant 등 웹 훅 주소로 알림을 보냅니다."), true);
    QGridLayout* grid = card_grid(webhook_body);
    grid->addWidget(make_field_check(webhook_body, form_, "webhook.enabled", "chk_webhook_enabled"), 0, 0, 1, 2);
    int row = add_field_rows(grid, 1, form_, {"webhook.url", "webhook.format", "webhook.timeout_seconds"}, true);
    // The address carries its token and stays masked; where it points is shown by its host alone.
    QLabel* target = make_label(webhook_body, {}, 9, "normal", palette::kSlate, palette::kWhite);
    target->setObjectName("webhook_target");
    target->setWordWrap(true);
    // A temporary WebhookSettings serves just to extract the host, so the label uses the same
    // parsing as the settings type. Surrounding spaces are trimmed first, and a blank address
    // shows as none.
    const auto show_target = [target](const QString& url) {
        WebhookSettings typed;
        typed.url = url.trimmed().toStdString();
        target->setText(QStringLiteral("형식은 json, ntfy, discord, slack 중 하나입니다. 보낼 곳: ") +
                        (typed.url.empty() ? QStringLiteral("없음") : qstr(typed.host())));
    };
    show_target(form_.text("webhook.url")->get());
    connect(form_.text("webhook.url"), &ObservableText::changed, target, show_target);
    grid->addWidget(target, row++, 1);
    webhook_test_button_ = make_action_button(
        webhook_body, QStringLiteral("테스트 전송"), [this] { emit channel_test_requested("webhook"); }, true);
    webhook_test_button_->setObjectName("btn_webhook_test");
    grid->addWidget(webhook_test_button_, row, 0, 1, 2);
    return webhook;
}

// Combines three ways of showing that monitoring is running: the desktop box in row 0, then the
// report interval and the heartbeat addresses from row 1.
QFrame* SettingsPage::build_heartbeat_card(QWidget* viewport) {
    auto [heartbeat, heartbeat_body] =
        make_card(viewport, QStringLiteral("감시가 살아 있다는 신호"),
                  QStringLiteral("바탕 화면 알림, 정기 상태 보고, 감시 서비스(healthchecks.io 등)로 보내는 하트비트"));
    QGridLayout* grid = card_grid(heartbeat_body);
    // The desktop box: alerts for whoever set up no other channel, shown by the window.
    grid->addWidget(make_field_check(heartbeat_body, form_, "desktop_notify", "chk_desktop_notify"), 0, 0, 1, 2);
    int row = add_field_rows(grid, 1, form_,
                             {"status_report.every_days", "heartbeat.url", "heartbeat.fail_url", "heartbeat.timeout_seconds"});
    // The addresses carry their tokens and stay masked; where they point is shown by their hosts alone.
    QLabel* target = make_label(heartbeat_body, {}, 9, "normal", palette::kSlate, palette::kWhite);
    target->setObjectName("heartbeat_target");
    target->setWordWrap(true);
    // Reads both addresses from the form instead of taking the signal's argument, because the
    // sentence depends on the pair and either field may be the one that changed.
    const auto show_target = [this, target] {
        HeartbeatSettings typed;
        typed.url = form_.text("heartbeat.url")->get().trimmed().toStdString();
        typed.fail_url = form_.text("heartbeat.fail_url")->get().trimmed().toStdString();
        // Asks the settings type which address a failed run would use, so that rule is not
        // repeated here. An empty answer is shown as failures not being reported.
        const std::string failed = typed.target(true);
        // The main address decides first: while it is blank the label says none, even if a failure
        // address is filled in.
        target->setText(typed.url.empty() ? QStringLiteral("보낼 곳: 없음")
                                          : QStringLiteral("보낼 곳: %1 / 실패할 때: %2")
                                                .arg(qstr(url_host(typed.url)),
                                                     failed.empty() ? QStringLiteral("알리지 않음 (실패 알림 URL 없음)")
                                                                    : qstr(url_host(failed))));
    };
    show_target();
    connect(form_.text("heartbeat.url"), &ObservableText::changed, target, show_target);
    connect(form_.text("heartbeat.fail_url"), &ObservableText::changed, target, show_target);
    grid->addWidget(target, row++, 1);
    heartbeat_test_button_ = make_action_button(
        heartbeat_body, QStringLiteral("테스트 전송"), [this] { emit channel_test_requested("heartbeat"); }, true);
    heartbeat_test_button_->setObjectName("btn_heartbeat_test");
    // The visible text is the same as on the web hook card's button, so a screen reader needs this
    // longer name to tell them apart.
    heartbeat_test_button_->setAccessibleName(QStringLiteral("하트비트 테스트 전송"));
    grid->addWidget(heartbeat_test_button_, row, 0, 1, 2);
    return heartbeat;
}

// Call with true when a job starts and with false when it ends; calls are not counted, so the last
// one wins.
void SettingsPage::set_busy(bool busy) {
    naver_button_->setEnabled(!busy);
    webhook_test_button_->setEnabled(!busy);
    heartbeat_test_button_->setEnabled(!busy);
}

// Opens the dialog in the folder of the current configuration. Cancelling leaves the form as it
// was; a chosen file is handed to the form at once.
void SettingsPage::browse_config() {
    const auto folder = to_path(form_.config_path->get()).parent_path();
    if (auto chosen = prompts_.choose_file(QStringLiteral("설정 파일 선택"), qpath(folder),
                                           QStringLiteral("JSON 파일 (*.json);;모든 파일 (*.*)")))
        form_.load_or_create(chosen->toStdString());
}

// Starts in the folder of the configured program, for example /usr/sbin for /usr/sbin/smartctl, or
// in the startup base folder when the field is blank.
void SettingsPage::browse_smartctl() {
    const QString current = form_.text("smartctl_path")->get().trimmed();
    const auto folder = current.isEmpty() ? startup_.base_dir : to_path(current).parent_path();
#ifdef _WIN32
    const QString title = QStringLiteral("smartctl.exe 선택");
    const QString filter = QStringLiteral("실행 파일 (*.exe);;모든 파일 (*.*)");
#else
    // Programs here carry no extension; "*.*" would hide /usr/sbin/smartctl.
    const QString title = QStringLiteral("smartctl 선택");
    const QString filter = QStringLiteral("모든 파일 (*)");
#endif
    // Setting the text fires its changed signal, so the line naming the smartctl in use is
    // refreshed as well. The choice is not saved here.
    if (auto chosen = prompts_.choose_file(title, qpath(folder), filter))
        form_.text("smartctl_path")->set(*chosen);
}

// Server, port and encryption flags are overwritten, while the addresses are filled in only where
// blank, so what the user typed there survives. Nothing is saved; the values stay in the form
// until a save.
void SettingsPage::apply_naver_defaults() {
    const QString host = QString::fromStdString(preset_smtp_host());
    const QString recipient = QString::fromStdString(preset_recipient());
    form_.text("smtp.host")->set(host);
    // The port comes from the field table's fallback, so the preset follows that default instead
    // of holding a second copy of the number.
    const QString port = qstr(std::string(config_field("smtp.port").fallback));
    form_.text("smtp.port")->set(port);
    // Both flags are written, so a STARTTLS choice left from another server does not stay on
    // beside SSL.
    form_.flag("smtp.use_ssl")->set(true);
    form_.flag("smtp.starttls")->set(false);
    if (form_.text("smtp.to_addrs")->get().trimmed().isEmpty())
        form_.text("smtp.to_addrs")->set(recipient);
    // The sender is copied from the user name only when there is one and the sender is blank. With
    // user name " kim " and no sender, the sender becomes "kim"; with both blank it stays blank.
    if (!form_.text("smtp.username")->get().trimmed().isEmpty() && form_.text("smtp.from_addr")->get().trimmed().isEmpty())
        form_.text("smtp.from_addr")->set(form_.text("smtp.username")->get().trimmed());
    emit log_message(QStringLiteral("네이버 SMTP 기본값 적용"));
    prompts_.show_info(
        QStringLiteral("네이버 기본값 적용"),
        QStringLiteral("네이버 SMTP 기본값을 적용했습니다.\n- 서버: %1\n- 포트: %2\n- SSL 사용\n- 테스트 수신 주소: %3")
            .arg(host, port, recipient));
}

} // namespace korvane

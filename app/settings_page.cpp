// The settings page: document path and drives, mail routing, thresholds; saving and choosing files.
#include "app/main_window.h"
#include "app/theme.h"
#include "app/widget_helpers.h"
#include "engine/json_file.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace korvane {

// Builds the settings page and moves its values between the form, the document file and the file
// dialogs. `_build_settings_page` stacks three cards in the column made by `_create_scroll_page`
// and ties its entries and check boxes to the window's Observable members, which are the shared
// state. `save_config` gathers the form through `form_values`, writes the document, then puts the
// resolved path and filled-in defaults back into those members. `browse_smartctl` and
// `apply_naver_defaults` likewise set the members rather than the widgets. The Observable members
// must exist before the page is built, because `_create_check` reads and connects them at once.
std::pair<QWidget*, QVBoxLayout*> KorvaneGUI::_create_scroll_page(QWidget* parent, const QString& name,
                                                                   QScrollArea*& canvas, QWidget*& viewport) {
    auto* page = new QFrame(parent);
    page->setObjectName("page_" + name);
    page->setStyleSheet(frame_style(("page_" + name).toUtf8().constData(), "bg", ""));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // `canvas` and `viewport` are references to the caller's pointers, so these assignments are
    // also how the caller gets both widgets; the settings page passes its members
    // `settings_canvas` and `settings_viewport`.
    canvas = new QScrollArea(page);
    canvas->setObjectName(name + "_canvas");
    canvas->setWidgetResizable(true); // the inner frame follows the canvas width
    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setFocusPolicy(Qt::StrongFocus);
    canvas->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(theme_hex("bg")));
    viewport = new QWidget(canvas);
    viewport->setObjectName(name + "_viewport");
    // The selector names this one object, `QWidget#settings_viewport` for the name "settings", so
    // the background does not spread to the widgets inside it. It matches only while the object
    // name set above follows the same pattern.
    viewport->setStyleSheet(QStringLiteral("QWidget#%1_viewport { background: %2; }").arg(name, theme_hex("bg")));
    auto* column = new QVBoxLayout(viewport);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The column layout is already installed at this point, so the scroll area can size the widget
    // from its contents. The scroll area owns the widget from here on.
    canvas->setWidget(viewport);
    layout->addWidget(canvas);
    // `canvas->viewport()` is the scroll area's own clipping widget, not the `viewport` parameter,
    // which is the content that moves inside it. Both get the wheel binding.
    _bind_vertical_mousewheel(canvas->viewport(), canvas);
    _bind_vertical_mousewheel(viewport, canvas);
    return {page, column};
}

// Keeps a check box and its flag in step in both directions. The two connections cannot chase each
// other endlessly: `toggled` fires only when the box really changes, so a flag that reports the
// same value again stops at `setChecked`.
QCheckBox* KorvaneGUI::_create_check(QWidget* parent, const QString& text, ObservableFlag* variable) {
    auto* check = new QCheckBox(text, parent);
    check->setFont(*ui_font(10, "bold"));
    check->setStyleSheet(QStringLiteral("QCheckBox { background: %1; color: %2; } QCheckBox::indicator { background: %1; "
                                        "border: 1px solid %3; width: 13px; height: 13px; } "
                                        "QCheckBox::indicator:checked { background: %4; }")
                             .arg(theme_hex("panel"), theme_hex("text"), theme_hex("border"), theme_hex("accent")));
    // The box takes the flag's value before the signals are connected, so building the page does
    // not write anything back into the flag.
    check->setChecked(variable->get());
    connect(check, &QCheckBox::toggled, variable, &ObservableFlag::set);
    connect(variable, &ObservableFlag::changed, check, &QCheckBox::setChecked);
    return check;
}

// Lays out one grid per card, with `row` counting through the second and third.
// `_create_scroll_page` has to run first, because it fills in `settings_viewport`, the parent of
// all three cards.
QWidget* KorvaneGUI::_build_settings_page(QWidget* parent) {
    auto [page, column] = _create_scroll_page(parent, "settings", settings_canvas, settings_viewport);

    auto [routing, routing_body] = _create_card(settings_viewport, "File & Device Routing",
                                                QStringLiteral("config.json, smartctl 경로, 수동 장치 등록을 관리합니다."));
    auto* grid = new QGridLayout(routing_body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    _add_entry_row(grid, 0, QStringLiteral("설정 파일"), config_path_var);
    _add_button(grid, 0, 2, QStringLiteral("찾아보기"), [this] { browse_config(); });
    _add_entry_row(grid, 1, QStringLiteral("smartctl 경로"), smartctl_path_var);
    _add_button(grid, 1, 2, QStringLiteral("찾아보기"), [this] { browse_smartctl(); });
    QCheckBox* only_ssd = _create_check(routing_body, QStringLiteral("SSD / NVMe만 점검"), only_ssd_var);
    only_ssd->setObjectName("chk_only_ssd");
    only_ssd->setContentsMargins(0, 10, 0, 8);
    grid->addWidget(only_ssd, 2, 0, 1, 3);
    grid->addWidget(make_label(routing_body, QStringLiteral("수동 장치 목록 (비워두면 자동 검색, 한 줄 1개)"), 10, "normal", "muted"),
                    3, 0, 1, 3);
    // Unlike the entries around it, this box is tied to no Observable value, so the member pointer
    // is the way to reach its text.
    devices_text = new QPlainTextEdit(routing_body);
    devices_text->setObjectName("devices_text");
    devices_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    devices_text->setFont(*ui_font(10, "normal", "Consolas"));
    // Room for eight lines plus the frame from the style below: 12 pixels of padding and 1 of
    // border, at top and bottom, make 26. With a line spacing of 15 the box is 15 * 8 + 26 = 146
    // pixels high. Change the padding or border and the 26 must follow.
    devices_text->setFixedHeight(devices_text->fontMetrics().lineSpacing() * 8 + 26);
    devices_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; padding: 12px; }")
                                    .arg(theme_hex("card_soft"), theme_hex("text"), theme_hex("border")));
    grid->addWidget(devices_text, 4, 0, 1, 3);
    grid->setRowStretch(4, 1);
    column->addWidget(routing);

    auto [mail, mail_body] = _create_card(settings_viewport, "Naver Mail Routing",
                                          QStringLiteral("네이버 앱 비밀번호 기준으로 SMTP 알림을 설정합니다."), true);
    // `grid` is only reused as a variable; the layout it pointed to before stays with the body of
    // the first card.
    grid = new QGridLayout(mail_body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    const std::pair<QString, ObservableText*> mail_rows[] = {
        {QStringLiteral("SMTP 서버"), smtp_host_var},      {QStringLiteral("포트"), smtp_port_var},
        {QStringLiteral("네이버 아이디"), smtp_username_var}, {QStringLiteral("앱 비밀번호"), smtp_password_var},
        {QStringLiteral("보내는 주소"), smtp_from_var},     {QStringLiteral("받는 주소"), smtp_to_var},
        {QStringLiteral("참조(CC)"), smtp_cc_var},         {QStringLiteral("타임아웃"), smtp_timeout_var},
    };
    // The eight entries take rows 0 to 7. The two check boxes then share row 8, which is why only
    // the second one advances `row`, and the button lands in row 9.
    int row = 0;
    for (const auto& [label, variable] : mail_rows) {
        // Comparing the variable picks out the password row: its entry shows asterisks, while the
        // other rows pass a null character, the default that asks for no mask.
        QLineEdit* entry = _add_entry_row(grid, row++, label, variable, variable == smtp_password_var ? QChar('*') : QChar(), true);
        entry->setObjectName(variable == smtp_password_var ? "entry_smtp_password" : "");
    }
    QCheckBox* ssl = _create_check(mail_body, QStringLiteral("SSL 사용"), smtp_use_ssl_var);
    ssl->setObjectName("chk_ssl");
    QCheckBox* starttls = _create_check(mail_body, QStringLiteral("STARTTLS 사용"), smtp_starttls_var);
    starttls->setObjectName("chk_starttls");
    grid->addWidget(ssl, row, 0);
    grid->addWidget(starttls, row++, 1);
    btn_naver = _create_action_button(mail_body, QStringLiteral("네이버 기본값 적용"), [this] { apply_naver_defaults(); }, true);
    btn_naver->setObjectName("btn_naver");
    grid->addWidget(btn_naver, row, 0, 1, 2);
    column->addWidget(mail);

    auto [policy, policy_body] = _create_card(settings_viewport, "Threshold & Runtime Policy",
                                              QStringLiteral("온도 / 수명 / 미디어 오류 / 자동 점검 주기를 제어합니다."));
    grid = new QGridLayout(policy_body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    const std::pair<QString, ObservableText*> policy_rows[] = {
        {QStringLiteral("온도 경고(°C)"), warn_temp_var},         {QStringLiteral("온도 임계(°C)"), crit_temp_var},
        {QStringLiteral("최소 수명 잔여(%)"), min_life_var},       {QStringLiteral("허용 Media Errors"), max_media_var},
        {QStringLiteral("중복 재발송 간격(분)"), resend_after_var}, {QStringLiteral("자동 점검 주기(분)"), interval_minutes_var},
        {QStringLiteral("로그 레벨"), log_level_var},
    };
    // Counting restarts for the new grid: seven entries in rows 0 to 6, the check boxes in 7 and
    // 8, the button bar in 9. A row added to the table moves the rest down by itself.
    row = 0;
    for (const auto& [label, variable] : policy_rows)
        _add_entry_row(grid, row++, label, variable);
    QCheckBox* require_smart = _create_check(policy_body, QStringLiteral("SMART PASS 실패를 문제로 처리"), require_smart_var);
    require_smart->setObjectName("chk_require_smart");
    grid->addWidget(require_smart, row++, 0, 1, 2);
    QCheckBox* check_spare = _create_check(policy_body, QStringLiteral("NVMe Available Spare 확인"), check_spare_var);
    check_spare->setObjectName("chk_check_spare");
    grid->addWidget(check_spare, row++, 0, 1, 2);
    // Created without a parent; `addLayout` below hands it to the grid.
    auto* bar = new QHBoxLayout();
    btn_save_settings_page = _create_action_button(policy_body, QStringLiteral("설정 저장"), [this] { save_config(); }, true);
    btn_save_settings_page->setObjectName("btn_save_settings_page");
    btn_test_from_settings = _create_action_button(policy_body, QStringLiteral("SMTP 테스트"), [this] { on_smtp_test(); });
    btn_test_from_settings->setObjectName("btn_test_from_settings");
    bar->addWidget(btn_save_settings_page, 1);
    bar->addWidget(btn_test_from_settings, 1);
    grid->addLayout(bar, row, 0, 1, 2);
    column->addWidget(policy);
    // The stretch takes up spare height below the last card, so the cards stay together at the top
    // of a tall window.
    column->addStretch(1);
    return page;
}

namespace {
// The keys under "kakao" whose presence marks the document as holding a secret. A new secret field
// has to be added here, or a document with only that one filled is saved without the mark.
// `save_config` reads each key as a string, so the collected document must contain them all.
constexpr std::array kKakaoSecrets = {"rest_api_key", "client_secret", "access_token", "refresh_token"};
} // namespace

// Everything runs inside one try block, so a form that cannot be collected fails before the file
// is written. `show_message` silences only the success box; a failure is shown either way and
// returns false.
bool KorvaneGUI::save_config(bool show_message) {
    try {
        const Json document = collect_config_from_form(form_values());
        const std::string text = config_path_var->get().trimmed().toStdString();
        // A blank field means the default path. A relative one is resolved against the working
        // directory and tidied: from /work, "a/../config.json" becomes /work/config.json.
        const auto target =
            std::filesystem::absolute(text.empty() ? startup.default_config_path : std::filesystem::path(text)).lexically_normal();
        // Mail passwords and Kakao keys and tokens are for the owner's eyes only.
        const bool holds_secret = !document["smtp"]["password"].get<std::string>().empty() ||
                                  std::any_of(kKakaoSecrets.begin(), kKakaoSecrets.end(), [&](const char* key) {
                                      return !document["kakao"][key].get<std::string>().empty();
                                  });
        save_json_file(target, document, holds_secret);
        // Set only after the write succeeded, so a failed save leaves the path as the user typed
        // it.
        config_path_var->set(QString::fromStdString(target.string()));
        // A blank number field is written as its default; show that number, not a blank.
        const FormValues written = apply_config_to_form(document);
        // Each pair joins a form variable to the member of `FormValues` that holds the same field.
        // Only blank fields are replaced: an empty port gets the number just written, while text
        // the user typed stays as it is.
        for (const auto& [field, value] : {std::pair{warn_temp_var, &FormValues::warn_temp_var}, {crit_temp_var, &FormValues::crit_temp_var},
                                           {min_life_var, &FormValues::min_life_var}, {max_media_var, &FormValues::max_media_var},
                                           {smtp_port_var, &FormValues::smtp_port_var}, {smtp_timeout_var, &FormValues::smtp_timeout_var},
                                           {kakao_timeout_var, &FormValues::kakao_timeout_var}, {resend_after_var, &FormValues::resend_after_var}})
            if (field->get().trimmed().isEmpty())
                field->set(QString::fromStdString(written.*value));
        append_log(QStringLiteral("설정 저장 완료: ") + QString::fromStdString(target.string()));
        if (show_message)
            prompts().show_info(QStringLiteral("설정 저장"), QStringLiteral("설정을 저장했습니다."));
        return true;
    } catch (const std::exception& error) {
        prompts().show_error(QStringLiteral("설정 저장 실패"),
                             QStringLiteral("설정 저장 중 오류가 발생했습니다.\n") + QString::fromUtf8(error.what()));
        return false;
    }
}

void KorvaneGUI::browse_config() {
    const auto folder = std::filesystem::path(config_path_var->get().toStdString()).parent_path();
    // Cancelling the dialog gives no value and changes nothing. A chosen file goes straight to
    // `load_or_create_config`, which also handles the path field.
    if (auto chosen = prompts().choose_file(QStringLiteral("설정 파일 선택"), QString::fromStdString(folder.string()),
                                            QStringLiteral("JSON 파일 (*.json);;모든 파일 (*.*)")))
        load_or_create_config(chosen->toStdString());
}

// Only puts the chosen path into the form; the document on disk changes when `save_config` runs.
void KorvaneGUI::browse_smartctl() {
    const QString current = smartctl_path_var->get().trimmed();
    // The dialog opens in the folder of the current program, or in the application's base folder
    // when the field is blank.
    const auto folder = current.isEmpty() ? startup.base_dir : std::filesystem::path(current.toStdString()).parent_path();
#ifdef _WIN32
    const QString title = QStringLiteral("smartctl.exe 선택");
    const QString filter = QStringLiteral("실행 파일 (*.exe);;모든 파일 (*.*)");
#else
    // Programs here carry no extension; "*.*" would hide /usr/sbin/smartctl.
    const QString title = QStringLiteral("smartctl 선택");
    const QString filter = QStringLiteral("모든 파일 (*)");
#endif
    if (auto chosen = prompts().choose_file(title, QString::fromStdString(folder.string()), filter))
        smartctl_path_var->set(*chosen);
}

// Overwrites server, port and both encryption flags without asking, but fills the recipient and
// sender only where they are blank. Nothing is saved here.
void KorvaneGUI::apply_naver_defaults() {
    const QString host = QString::fromStdString(preset_smtp_host());
    const QString recipient = QString::fromStdString(preset_recipient());
    smtp_host_var->set(host);
    smtp_port_var->set("465");
    // Port 465 speaks TLS from the first byte, so SSL goes on and STARTTLS, which upgrades a plain
    // connection, goes off.
    smtp_use_ssl_var->set(true);
    smtp_starttls_var->set(false);
    if (smtp_to_var->get().trimmed().isEmpty())
        smtp_to_var->set(recipient);
    // The sender is copied from the user name: with the name "user1" and a blank sender, the
    // sender becomes "user1". Without a name it stays blank.
    if (!smtp_username_var->get().trimmed().isEmpty() && smtp_from_var->get().trimmed().isEmpty())
        smtp_from_var->set(smtp_username_var->get().trimmed());
    append_log(QStringLiteral("네이버 SMTP 기본값 적용"));
    prompts().show_info(QStringLiteral("네이버 기본값 적용"),
                        QStringLiteral("네이버 SMTP 기본값을 적용했습니다.\n- 서버: %1\n- 포트: 465\n- SSL 사용\n- 테스트 수신 주소: %2")
                            .arg(host, recipient));
}

} // namespace korvane

// The Kakao page: app keys and message profile, and the authorization workflow.
#include "app/main_window.h"
#include "app/theme.h"
#include "app/widget_helpers.h"
#include "engine/local_time.h"
#include "engine/readers.h"
#include "notify/kakao_auth.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvane {
namespace {

// Trims an entry before it is tested or sent, so a key pasted with a line break at its end arrives
// without it and a field holding nothing but blanks counts as empty in the checks below.
std::string stripped(const ObservableText* variable) { return variable->get().trimmed().toStdString(); }

} // namespace

// Stacks three cards in a scrolling column: instructions, the editable profile with its buttons,
// and the token status. Entries and status labels are bound to the window's observable variables,
// so a loaded configuration or a new token reply shows up here without the page being rebuilt. The
// variables must therefore exist before this runs.
QWidget* KorvaneGUI::_build_kakao_page(QWidget* parent) {
    auto [page, column] = _create_scroll_page(parent, "kakao", kakao_canvas, kakao_viewport);

    auto [guide, guide_body] = _create_card(kakao_viewport, QStringLiteral("카톡알림설정"),
        QStringLiteral("카카오 로그인 REST API를 사용해 현재 로그인한 카카오 계정의 '나와의 채팅'으로 SSD 경고를 발송합니다."));
    auto* guide_layout = new QVBoxLayout(guide_body);
    guide_layout->setContentsMargins(0, 0, 0, 0);
    QLabel* steps = make_label(guide_body,
                               QStringLiteral("1) REST API 키 / Client Secret / Redirect URI / 링크 URL을 입력합니다.\n"
                                              "2) '로그인 URL 열기'를 누른 뒤 브라우저에서 로그인 및 동의를 진행합니다.\n"
                                              "3) 브라우저 주소창의 최종 Redirect URL 전체를 복사해 '인가코드 입력/토큰 발급'에 붙여 넣습니다.\n"
                                              "4) 테스트 카톡 발송으로 실제 메시지 수신을 확인한 뒤 설정 저장을 누르세요."),
                               10, "normal", "text", "panel");
    steps->setWordWrap(true);
    steps->setMaximumWidth(780);
    guide_layout->addWidget(steps);
    column->addWidget(guide);

    auto [profile, profile_body] = _create_card(kakao_viewport, "Kakao OAuth / Message Profile",
                                                QStringLiteral("나에게 보내기(talk_message) 기준의 실제 발송 정보를 설정합니다."), true);
    auto* grid = new QGridLayout(profile_body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    QCheckBox* enabled = _create_check(profile_body, QStringLiteral("카톡 알림 사용"), kakao_enabled_var);
    enabled->setObjectName("chk_kakao_enabled");
    grid->addWidget(enabled, 0, 0, 1, 2);
    const std::pair<QString, ObservableText*> rows[] = {
        {QStringLiteral("REST API 키"), kakao_rest_api_key_var}, {"Client Secret", kakao_client_secret_var},
        {"Redirect URI", kakao_redirect_uri_var},               {QStringLiteral("링크 URL"), kakao_link_url_var},
        {QStringLiteral("버튼 제목"), kakao_button_title_var},  {"Scope", kakao_scope_var},
        {QStringLiteral("카카오 타임아웃"), kakao_timeout_var}, {QStringLiteral("메시지 템플릿"), kakao_template_var},
        {"Access Token", kakao_access_token_var},               {"Refresh Token", kakao_refresh_token_var},
    };
    // Row 0 holds the checkbox. The ten entries fill rows 1 to 10, which leaves row at 11 for the
    // token buttons and 12 for the send buttons; another entry in the table moves both bars down
    // by itself.
    int row = 1;
    for (const auto& [label, variable] : rows) {
        // Compares the variables themselves, not the captions, so rewording a label does not
        // unmask its entry. A further secret field has to be added to this test.
        const bool masked = variable == kakao_client_secret_var || variable == kakao_access_token_var ||
                            variable == kakao_refresh_token_var;
        _add_entry_row(grid, row++, label, variable, masked ? QChar('*') : QChar(), true);
    }
    auto* token_bar = new QHBoxLayout();
    token_bar->setContentsMargins(0, 16, 0, 0);
    btn_kakao_open_auth = _create_action_button(profile_body, QStringLiteral("로그인 URL 열기"), [this] { open_kakao_authorize_url(); }, true);
    btn_kakao_exchange = _create_action_button(profile_body, QStringLiteral("인가코드 입력/토큰 발급"),
                                               [this] { exchange_kakao_authorize_code_from_prompt(); });
    btn_kakao_refresh = _create_action_button(profile_body, QStringLiteral("토큰 갱신"), [this] { refresh_kakao_token_now(); });
    for (QPushButton* button : {btn_kakao_open_auth, btn_kakao_exchange, btn_kakao_refresh})
        token_bar->addWidget(button, 1);
    grid->addLayout(token_bar, row++, 0, 1, 2);
    auto* send_bar = new QHBoxLayout();
    send_bar->setContentsMargins(0, 10, 0, 0);
    btn_kakao_test = _create_action_button(profile_body, QStringLiteral("테스트 카톡 발송"), [this] { on_kakao_test(); }, true);
    btn_kakao_save = _create_action_button(profile_body, QStringLiteral("설정 저장"), [this] { save_config(); });
    send_bar->addWidget(btn_kakao_test, 1);
    send_bar->addWidget(btn_kakao_save, 1);
    grid->addLayout(send_bar, row, 0, 1, 2);
    btn_kakao_open_auth->setObjectName("btn_kakao_open_auth");
    btn_kakao_exchange->setObjectName("btn_kakao_exchange");
    btn_kakao_refresh->setObjectName("btn_kakao_refresh");
    btn_kakao_test->setObjectName("btn_kakao_test");
    btn_kakao_save->setObjectName("btn_kakao_save");
    column->addWidget(profile);

    auto [status, status_body] = _create_card(kakao_viewport, QStringLiteral("토큰 상태"),
                                              QStringLiteral("마지막 인증/만료/발송 상태를 확인합니다."));
    // The same pointer now names the status card's layout, and row starts again at 0 for it; the
    // profile grid is finished and belongs to profile_body.
    grid = new QGridLayout(status_body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    const std::pair<QString, ObservableText*> states[] = {{QStringLiteral("마지막 인증"), kakao_last_authorized_var},
                                                          {QStringLiteral("Access 만료"), kakao_access_expires_var},
                                                          {QStringLiteral("Refresh 만료"), kakao_refresh_expires_var},
                                                          {QStringLiteral("마지막 발송"), kakao_last_sent_var}};
    row = 0;
    for (const auto& [caption, variable] : states) {
        grid->addWidget(make_label(status_body, caption, 10, "bold", "text", "panel"), row, 0);
        // The label is seeded with the current text because the signal connected below reports
        // later changes, not the value already there.
        QLabel* value = make_label(status_body, variable->get(), 10, "normal", "text", "panel");
        connect(variable, &ObservableText::changed, value, &QLabel::setText);
        grid->addWidget(value, row++, 1);
    }
    QLabel* hint = make_label(status_body,
                              QStringLiteral("안내: 발송 링크 URL의 도메인은 카카오디벨로퍼스 앱의 [제품 링크 관리] > [웹 도메인]에 "
                                             "등록된 도메인과 일치해야 합니다."),
                              9, "normal", "muted", "panel");
    hint->setWordWrap(true);
    hint->setMaximumWidth(760);
    hint->setContentsMargins(0, 10, 0, 0);
    // After the four status lines row is 4, so the hint lands beneath them across both columns.
    grid->addWidget(hint, row, 0, 1, 2);
    column->addWidget(status);
    column->addStretch(1);
    return page;
}

// Parses the entry at the moment of the request, so an edit counts before it has been saved. On
// this page it is called inside the request callbacks, where _store_token_reply() would catch an
// exception from the parse.
std::int64_t KorvaneGUI::_get_kakao_timeout_seconds() const {
    return kakao_timeout_from_text(kakao_timeout_var->get().toStdString());
}

// First step of the login. It changes no token: the code comes back in the browser's address bar
// and the user carries it to exchange_kakao_authorize_code_from_prompt().
void KorvaneGUI::open_kakao_authorize_url() {
    const std::string key = stripped(kakao_rest_api_key_var);
    const std::string redirect = stripped(kakao_redirect_uri_var);
    std::string scope = stripped(kakao_scope_var);
    // The fallback applies to this URL alone; the Scope entry stays blank.
    if (scope.empty())
        scope = "talk_message";
    if (key.empty() || redirect.empty()) {
        prompts().show_error(QStringLiteral("카카오 로그인"), QStringLiteral("REST API 키와 Redirect URI를 먼저 입력해 주세요."));
        return;
    }
    QString url;
    // Building the URL may throw. The exception is turned into a box here because this runs as a
    // button handler, and Qt's event loop does not support exceptions passing through it.
    try {
        url = QString::fromStdString(build_kakao_authorize_url(key, redirect, scope, "login"));
    } catch (const std::exception& error) {
        prompts().show_error(QStringLiteral("카카오 로그인"), QString::fromUtf8(error.what()));
        return;
    }
    // Copied before the browser is tried and whatever the result, so the user can paste the URL by
    // hand when the message below reports that opening failed.
    prompts().set_clipboard(url);
    const bool opened = prompts().open_url(url);
    append_log(QStringLiteral("카카오 로그인 URL 열기"));
    prompts().show_info(QStringLiteral("카카오 로그인"),
                        QStringLiteral("브라우저에서 카카오 로그인과 동의를 완료하세요.\n\n"
                                       "완료 후 브라우저 주소창의 Redirect URL 전체를 복사해서\n"
                                       "'인가코드 입력/토큰 발급' 버튼에 붙여 넣으면 됩니다.\n\n"
                                       "브라우저 자동 열기: %1\n로그인 URL은 클립보드에도 복사했습니다.")
                            .arg(opened ? QStringLiteral("성공") : QStringLiteral("실패")));
}

// Merges a token reply into the form. A field that is absent or blank keeps its present text,
// which matters for a refresh: a reply without a new refresh_token must not wipe the one still in
// use. Returns the result of the save, or true when no save was asked for.
bool KorvaneGUI::apply_kakao_token_payload(const Json& payload, bool save_after) {
    // Read once, so both expiry times and the authorization time count from the same instant. With
    // expires_in 21599 at 10:00:00 the access token is shown as expiring at 15:59:59.
    const LocalTime now = local_now();
    // Null and blank values both become an empty string, which the tests below take to mean that
    // the variable is left alone.
    const auto text_of = [&](const char* key) {
        const Json& value = safe_get(payload, {key});
        return value.is_null() ? QString() : QString::fromStdString(trim(python_str(value)));
    };
    if (const QString access = text_of("access_token"); !access.isEmpty())
        kakao_access_token_var->set(access);
    if (const QString refresh = text_of("refresh_token"); !refresh.isEmpty())
        kakao_refresh_token_var->set(refresh);
    // A lifetime that to_int() cannot read leaves the displayed expiry as it was.
    if (const auto seconds = to_int(safe_get(payload, {"expires_in"})))
        kakao_access_expires_var->set(QString::fromStdString(format_display_local(now + std::chrono::seconds(*seconds))));
    if (const auto seconds = to_int(safe_get(payload, {"refresh_token_expires_in"})))
        kakao_refresh_expires_var->set(QString::fromStdString(format_display_local(now + std::chrono::seconds(*seconds))));
    // The scope in the reply replaces the requested one, so the next login URL asks for what was
    // granted.
    if (const QString scope = text_of("scope"); !scope.isEmpty())
        kakao_scope_var->set(scope);
    kakao_last_authorized_var->set(QString::fromStdString(format_display_local(now)));
    // Saving comes last, once the variables above hold their new texts.
    return save_after ? save_config(false) : true;
}

// Second step of the login. OAuth requires the redirect URI sent here to equal the one the code
// was issued for, so that entry must not change between the two steps. The client secret may be
// blank and is passed on without a check.
void KorvaneGUI::exchange_kakao_authorize_code_from_prompt() {
    const std::string key = stripped(kakao_rest_api_key_var);
    const std::string secret = stripped(kakao_client_secret_var);
    const std::string redirect = stripped(kakao_redirect_uri_var);
    if (key.empty() || redirect.empty()) {
        prompts().show_error(QStringLiteral("카카오 토큰 발급"), QStringLiteral("REST API 키와 Redirect URI를 먼저 입력해 주세요."));
        return;
    }
    const auto pasted = prompts().ask_text(QStringLiteral("인가코드 입력"),
                                           QStringLiteral("브라우저 주소창의 Redirect URL 전체 또는 code 값만 붙여 넣으세요."));
    // A cancelled prompt ends the step silently, with the tokens unchanged. An empty but confirmed
    // text goes on to the code extraction.
    if (!pasted)
        return;
    _store_token_reply(
        [&] {
            // Extraction happens inside the callback so that a text without a usable code ends in
            // the same error box as a failed request.
            const std::string code = _extract_kakao_authorize_code(pasted->toStdString());
            return exchange_kakao_authorize_code(key, redirect, code, secret, _get_kakao_timeout_seconds());
        },
        QStringLiteral("카카오 토큰 발급"), QStringLiteral("카카오 토큰 발급 완료"),
        QStringLiteral("액세스 토큰과 리프레시 토큰을 저장했습니다."));
}

// Renews the access token without a browser. The refresh token stands in for the login, so no
// redirect URI is needed here.
void KorvaneGUI::refresh_kakao_token_now() {
    const std::string key = stripped(kakao_rest_api_key_var);
    const std::string secret = stripped(kakao_client_secret_var);
    const std::string refresh = stripped(kakao_refresh_token_var);
    if (key.empty() || refresh.empty()) {
        prompts().show_error(QStringLiteral("카카오 토큰 갱신"), QStringLiteral("REST API 키와 Refresh Token이 필요합니다."));
        return;
    }
    // The callback may capture the local strings by reference because _store_token_reply() calls
    // it before returning and does not keep it.
    _store_token_reply([&] { return refresh_kakao_token_payload(key, refresh, secret, _get_kakao_timeout_seconds()); },
                       QStringLiteral("카카오 토큰 갱신"), QStringLiteral("카카오 토큰 갱신 완료"),
                       QStringLiteral("카카오 액세스 토큰을 갱신했습니다."));
}

// Common ending of both token actions. The request runs to its end on the calling thread. If it
// throws, the form stays untouched and a box shows the title with a failure suffix; if the save
// fails, it stops without a success message; otherwise it writes the log line and then reports
// done_text.
void KorvaneGUI::_store_token_reply(const std::function<Json()>& request, const QString& title, const QString& log_text,
                                    const QString& done_text) {
    Json payload;
    try {
        payload = request();
    } catch (const std::exception& error) {
        prompts().show_error(title + QStringLiteral(" 실패"), QString::fromUtf8(error.what()));
        return;
    }
    // A failed save has shown its own box; the tokens stay in the form.
    if (!apply_kakao_token_payload(payload))
        return;
    append_log(log_text);
    prompts().show_info(title, done_text);
}

} // namespace korvane

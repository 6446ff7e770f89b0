#include "desktop/pages/kakao_page.h"

#include "desktop/jobs/config_form.h"
#include "desktop/kit/prompts.h"
#include "desktop/kit/widget_helpers.h"
#include "engine/base/local_time.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "notify/kakao_auth.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>
#include <thread>

namespace korvane {
namespace {

std::string stripped(const ObservableText* variable) { return variable->get().trimmed().toStdString(); }

} // namespace

KakaoPage::KakaoPage(ConfigForm& form, UserPrompts& prompts, QWidget* parent) : QFrame(parent), form_(form), prompts_(prompts) {
    const auto [canvas, viewport, column] = make_scroll_page(this, "kakao", QStringLiteral("카톡알림설정 페이지"));

    auto [guide, guide_body] = make_card(
        viewport, QStringLiteral("카톡알림설정"),
        QStringLiteral("카카오 로그인 REST API를 사용해 현재 로그인한 카카오 계정의 '나와의 채팅'으로 SSD 경고를 발송합니다."));
    auto* guide_layout = new QVBoxLayout(guide_body);
    guide_layout->setContentsMargins(0, 0, 0, 0);
    QLabel* steps = make_label(
        guide_body,
        QStringLiteral("1) REST API 키 / Client Secret / Redirect URI / 링크 URL을 입력합니다.\n"
                       "2) '로그인 URL 열기'를 누른 뒤 브라우저에서 로그인 및 동의를 진행합니다.\n"
                       "3) 브라우저 주소창의 최종 Redirect URL 전체를 복사해 '인가코드 입력/토큰 발급'에 붙여 넣습니다.\n"
                       "4) 테스트 카톡 발송으로 실제 메시지 수신을 확인한 뒤 설정 저장을 누르세요."),
        10, "normal", palette::kInk, palette::kWhite);
    steps->setWordWrap(true);
    steps->setMaximumWidth(780);
    guide_layout->addWidget(steps);
    column->addWidget(guide);

    auto [profile, profile_body] =
        make_card(viewport, "Kakao OAuth / Message Profile",
                  QStringLiteral("나에게 보내기(talk_message) 기준의 실제 발송 정보를 설정합니다."), true);
    auto* grid = new QGridLayout(profile_body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    QCheckBox* enabled = make_check(profile_body, QStringLiteral("카톡 알림 사용"), form.flag("kakao.enabled"));
    enabled->setObjectName("chk_kakao_enabled");
    grid->addWidget(enabled, 0, 0, 1, 2);
    const std::pair<QString, ObservableText*> rows[] = {
        {QStringLiteral("REST API 키"), form.text("kakao.rest_api_key")},
        {"Client Secret", form.text("kakao.client_secret")},
        {"Redirect URI", form.text("kakao.redirect_uri")},
        {QStringLiteral("링크 URL"), form.text("kakao.link_url")},
        {QStringLiteral("버튼 제목"), form.text("kakao.button_title")},
        {"Scope", form.text("kakao.scope")},
        {QStringLiteral("카카오 타임아웃"), form.text("kakao.timeout_seconds")},
        {QStringLiteral("메시지 템플릿"), form.text("kakao.template")},
        {"Access Token", form.text("kakao.access_token")},
        {"Refresh Token", form.text("kakao.refresh_token")},
    };
    int row = 1;
    for (const auto& [label, variable] : rows) {
        const bool masked = variable == form.text("kakao.client_secret") || variable == form.text("kakao.access_token") ||
                            variable == form.text("kakao.refresh_token");
        add_entry_row(grid, row++, label, variable, masked, true);
    }
    auto* token_bar = new QHBoxLayout();
    token_bar->setContentsMargins(0, 16, 0, 0);
    QPushButton* open_auth = make_action_button(
        profile_body, QStringLiteral("로그인 URL 열기"), [this] { open_authorize_url(); }, true);
    QPushButton* exchange =
        make_action_button(profile_body, QStringLiteral("인가코드 입력/토큰 발급"), [this] { exchange_authorize_code(); });
    QPushButton* refresh = make_action_button(profile_body, QStringLiteral("토큰 갱신"), [this] { refresh_token(); });
    for (QPushButton* button : {open_auth, exchange, refresh})
        token_bar->addWidget(button, 1);
    grid->addLayout(token_bar, row++, 0, 1, 2);
    auto* send_bar = new QHBoxLayout();
    send_bar->setContentsMargins(0, 10, 0, 0);
    QPushButton* test = make_action_button(
        profile_body, QStringLiteral("테스트 카톡 발송"), [this] { emit channel_test_requested("kakao"); }, true);
    QPushButton* save = make_action_button(profile_body, QStringLiteral("설정 저장"), [this] { form_.save(); });
    send_bar->addWidget(test, 1);
    send_bar->addWidget(save, 1);
    grid->addLayout(send_bar, row, 0, 1, 2);
    open_auth->setObjectName("btn_kakao_open_auth");
    exchange->setObjectName("btn_kakao_exchange");
    refresh->setObjectName("btn_kakao_refresh");
    test->setObjectName("btn_kakao_test");
    save->setObjectName("btn_kakao_save");
    column->addWidget(profile);

    auto [status, status_body] =
        make_card(viewport, QStringLiteral("토큰 상태"), QStringLiteral("마지막 인증/만료/발송 상태를 확인합니다."));
    grid = new QGridLayout(status_body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    const std::pair<QString, ObservableText*> states[] = {
        {QStringLiteral("마지막 인증"), form.text("kakao.last_authorized_at")},
        {QStringLiteral("Access 만료"), form.text("kakao.access_token_expires_at")},
        {QStringLiteral("Refresh 만료"), form.text("kakao.refresh_token_expires_at")},
        {QStringLiteral("마지막 발송"), form.text("kakao.last_sent_at")}};
    row = 0;
    for (const auto& [caption, variable] : states) {
        grid->addWidget(make_label(status_body, caption, 10, "bold", palette::kInk, palette::kWhite), row, 0);
        QLabel* value = make_label(status_body, variable->get(), 10, "normal", palette::kInk, palette::kWhite);
        connect(variable, &ObservableText::changed, value, &QLabel::setText);
        grid->addWidget(value, row++, 1);
    }
    QLabel* hint =
        make_label(status_body,
                   QStringLiteral("안내: 발송 링크 URL의 도메인은 카카오디벨로퍼스 앱의 [제품 링크 관리] > [웹 도메인]에 "
                                  "등록된 도메인과 일치해야 합니다."),
                   9, "normal", palette::kSlate, palette::kWhite);
    hint->setWordWrap(true);
    hint->setMaximumWidth(760);
    hint->setContentsMargins(0, 10, 0, 0);
    grid->addWidget(hint, row, 0, 1, 2);
    column->addWidget(status);
    column->addStretch(1);
}

void KakaoPage::open_authorize_url() {
    const std::string key = stripped(form_.text("kakao.rest_api_key"));
    const std::string redirect = stripped(form_.text("kakao.redirect_uri"));
    std::string scope = stripped(form_.text("kakao.scope"));
    if (scope.empty())
        scope = kDefaultKakaoScope;
    if (key.empty() || redirect.empty()) {
        prompts_.show_error(QStringLiteral("카카오 로그인"), QStringLiteral("REST API 키와 Redirect URI를 먼저 입력해 주세요."));
        return;
    }
    QString url;
    try {
        url = QString::fromStdString(build_kakao_authorize_url(key, redirect, scope, "login"));
    } catch (const std::exception& error) {
        prompts_.show_error(QStringLiteral("카카오 로그인"), QString::fromUtf8(error.what()));
        return;
    }
    prompts_.set_clipboard(url);
    const bool opened = prompts_.open_url(url);
    emit log_message(QStringLiteral("카카오 로그인 URL 열기"));
    prompts_.show_info(QStringLiteral("카카오 로그인"),
                       QStringLiteral("브라우저에서 카카오 로그인과 동의를 완료하세요.\n\n"
                                      "완료 후 브라우저 주소창의 Redirect URL 전체를 복사해서\n"
                                      "'인가코드 입력/토큰 발급' 버튼에 붙여 넣으면 됩니다.\n\n"
                                      "브라우저 자동 열기: %1\n로그인 URL은 클립보드에도 복사했습니다.")
                           .arg(opened ? QStringLiteral("성공") : QStringLiteral("실패")));
}

bool KakaoPage::apply_token_payload(const Json& payload, bool save_after) {
    // The check's own reading of a token reply (and its refusal of a token that could add a header); the
    // page then shows its times with a blank, as it shows every time.
    KakaoSettings kakao;
    kakao.scope = stripped(form_.text("kakao.scope"));
    update_kakao_tokens_from_payload(kakao, payload);
    const auto shown = [](const std::string& time) {
        return QString::fromStdString(time).replace(QLatin1Char('T'), QLatin1Char(' '));
    };
    if (!kakao.access_token.empty())
        form_.text("kakao.access_token")->set(QString::fromStdString(kakao.access_token));
    if (!kakao.refresh_token.empty())
        form_.text("kakao.refresh_token")->set(QString::fromStdString(kakao.refresh_token));
    if (!kakao.access_token_expires_at.empty())
        form_.text("kakao.access_token_expires_at")->set(shown(kakao.access_token_expires_at));
    if (!kakao.refresh_token_expires_at.empty())
        form_.text("kakao.refresh_token_expires_at")->set(shown(kakao.refresh_token_expires_at));
    form_.text("kakao.scope")->set(QString::fromStdString(kakao.scope));
    form_.text("kakao.last_authorized_at")->set(shown(kakao.last_authorized_at));
    return save_after ? form_.save(false) : true;
}

void KakaoPage::exchange_authorize_code() {
    const std::string key = stripped(form_.text("kakao.rest_api_key"));
    const std::string secret = stripped(form_.text("kakao.client_secret"));
    const std::string redirect = stripped(form_.text("kakao.redirect_uri"));
    if (key.empty() || redirect.empty()) {
        prompts_.show_error(QStringLiteral("카카오 토큰 발급"),
                            QStringLiteral("REST API 키와 Redirect URI를 먼저 입력해 주세요."));
        return;
    }
    const auto pasted = prompts_.ask_text(QStringLiteral("인가코드 입력"),
                                          QStringLiteral("브라우저 주소창의 Redirect URL 전체 또는 code 값만 붙여 넣으세요."));
    if (!pasted)
        return;
    const std::int64_t timeout =
        config_field("kakao.timeout_seconds").number_from_text(form_.text("kakao.timeout_seconds")->get().toStdString());
    store_token_reply(
        [&] {
            const std::string code = extract_kakao_authorize_code(pasted->toStdString());
            return exchange_kakao_authorize_code(key, redirect, code, secret, timeout);
        },
        QStringLiteral("카카오 토큰 발급"), QStringLiteral("카카오 토큰 발급 완료"),
        QStringLiteral("액세스 토큰과 리프레시 토큰을 저장했습니다."));
}

void KakaoPage::refresh_token() {
    const std::string key = stripped(form_.text("kakao.rest_api_key"));
    const std::string secret = stripped(form_.text("kakao.client_secret"));
    const std::string refresh = stripped(form_.text("kakao.refresh_token"));
    if (key.empty() || refresh.empty()) {
        prompts_.show_error(QStringLiteral("카카오 토큰 갱신"), QStringLiteral("REST API 키와 Refresh Token이 필요합니다."));
        return;
    }
    const std::int64_t timeout =
        config_field("kakao.timeout_seconds").number_from_text(form_.text("kakao.timeout_seconds")->get().toStdString());
    store_token_reply([&] { return refresh_kakao_token_payload(key, refresh, secret, timeout); },
                      QStringLiteral("카카오 토큰 갱신"), QStringLiteral("카카오 토큰 갱신 완료"),
                      QStringLiteral("카카오 액세스 토큰을 갱신했습니다."));
}

void KakaoPage::store_token_reply(const std::function<Json()>& request, const QString& title, const QString& log_text,
                                  const QString& done_text) {
    // The request runs on a thread of its own for up to the Kakao time-out; the window keeps painting and
    // answering meanwhile, and the page's buttons wait for the reply.
    Json payload;
    std::exception_ptr failure;
    QEventLoop waiting;
    setEnabled(false);
    std::thread worker([&] {
        try {
            payload = request();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    setEnabled(true);
    try {
        if (failure)
            std::rethrow_exception(failure);
        // A failed save has shown its own box; the tokens stay in the form.
        if (!apply_token_payload(payload))
            return;
    } catch (const std::exception& error) {
        prompts_.show_error(title + QStringLiteral(" 실패"), QString::fromUtf8(error.what()));
        return;
    }
    emit log_message(log_text);
    prompts_.show_info(title, done_text);
}

} // namespace korvane

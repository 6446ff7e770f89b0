#include "desktop/launcher.h"
#include "desktop/main_window.h"
#include "engine/json_file.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_servers.h"

#include <QPlainTextEdit>
#include <QtTest>

using namespace korvane;

class PagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;
    test::RecordingPrompts* prompts_ = nullptr;

    std::unique_ptr<KorvaneGUI> make_window() {
        dir_ = std::make_unique<test::TempDir>();
        auto prompts = std::make_unique<test::RecordingPrompts>();
        prompts_ = prompts.get();
        return std::make_unique<KorvaneGUI>(make_startup_values(dir_->path()), std::move(prompts));
    }
    std::filesystem::path config() const { return dir_->path() / "config.json"; }

private slots:
    void save_writes_the_form_and_refuses_bad_numbers() {
        auto window = make_window();
        window->smtp_port_var->set("587");
        window->devices_text->setPlainText(" /dev/sda \n\n/dev/nvme0");
        QVERIFY(window->save_config());
        QCOMPARE(prompts_->shown.back().title, QString("설정 저장"));
        Json saved = load_json_file(config());
        QCOMPARE(saved["smtp"]["port"].get<int>(), 587);
        QCOMPARE(saved["devices"], Json::parse(R"(["/dev/sda", "/dev/nvme0"])"));

        const std::string before = test::read_text(config());
        window->smtp_port_var->set("abc");
        QVERIFY(!window->save_config(false));
        QCOMPARE(prompts_->shown.back().title, QString("설정 저장 실패"));
        QCOMPARE(prompts_->shown.back().text, QString("설정 저장 중 오류가 발생했습니다.\nSMTP 포트: 정수로 바꿀 수 없는 값입니다: 'abc'"));
        QCOMPARE(test::read_text(config()), before);

        // A new path typed into the field is created with its folders.
        window->smtp_port_var->set("");
        const auto elsewhere = dir_->path() / "new" / "folder" / "k.json";
        window->config_path_var->set(QString::fromStdString(elsewhere.string()));
        QVERIFY(window->save_config(false));
        QCOMPARE(load_json_file(elsewhere)["smtp"]["port"].get<int>(), 465);
        QCOMPARE(window->smtp_port_var->get(), QString("465")); // the form shows what was saved

        // A configuration that holds a password becomes owner-only, whatever mode the file had.
        std::filesystem::permissions(elsewhere, std::filesystem::perms(0644));
        window->smtp_password_var->set("pw");
        QVERIFY(window->save_config(false));
        QCOMPARE(static_cast<int>(std::filesystem::status(elsewhere).permissions()), 0600);
    }

    void invalid_json_keeps_the_file_until_a_save() {
        auto window = make_window();
        test::write_text(config(), "{broken");
        window->load_or_create_config(config());
        QCOMPARE(prompts_->shown.back().title, QString("설정 파일 오류"));
        QCOMPARE(test::read_text(config()), std::string("{broken"));
        QVERIFY(window->save_config(false));
        QVERIFY(load_json_file(config()).is_object());
    }

    void browse_dialogs_and_cancel() {
        auto window = make_window();
        const QString before = window->smartctl_path_var->get();
        window->browse_smartctl();
        QCOMPARE(window->smartctl_path_var->get(), before);
        QCOMPARE(prompts_->shown.back().title, QString("smartctl 선택"));
        QCOMPARE(prompts_->shown.back().text, QString("모든 파일 (*)")); // a file without a dot stays visible
        prompts_->answers.push_back(QString("/opt/smartctl"));
        window->browse_smartctl();
        QCOMPARE(window->smartctl_path_var->get(), QString("/opt/smartctl"));

        const auto other = dir_->path() / "other" / "config.json";
        std::filesystem::create_directories(other.parent_path());
        test::write_text(other, R"({"smtp": {"port": 2525}})");
        prompts_->answers.push_back(QString::fromStdString(other.string()));
        window->browse_config();
        QCOMPARE(prompts_->shown.back().title, QString("설정 파일 선택"));
        QCOMPARE(window->smtp_port_var->get(), QString("2525"));
    }

    void naver_preset() {
        auto window = make_window();
        struct Case {
            QString to, user, from, expected_to, expected_from;
        };
        const QString preset = QString::fromStdString(preset_recipient());
        for (const Case& c : {Case{"", "", "", preset, ""}, Case{"me@x.kr", "", "", "me@x.kr", ""},
                              Case{"", " id@naver.com ", "", preset, "id@naver.com"},
                              Case{"", "id@naver.com", "own@x.kr", preset, "own@x.kr"}}) {
            window->smtp_host_var->set("other");
            window->smtp_port_var->set("25");
            window->smtp_use_ssl_var->set(false);
            window->smtp_starttls_var->set(true);
            window->smtp_to_var->set(c.to);
            window->smtp_username_var->set(c.user);
            window->smtp_from_var->set(c.from);
            window->apply_naver_defaults();
            QCOMPARE(window->smtp_host_var->get(), QString("smtp.naver.com"));
            QCOMPARE(window->smtp_port_var->get(), QString("465"));
            QVERIFY(window->smtp_use_ssl_var->get() && !window->smtp_starttls_var->get());
            QCOMPARE(window->smtp_to_var->get(), c.expected_to);
            QCOMPARE(window->smtp_from_var->get(), c.expected_from);
            QCOMPARE(prompts_->shown.back().text, "네이버 SMTP 기본값을 적용했습니다.\n- 서버: smtp.naver.com\n- 포트: 465\n- SSL 사용\n"
                                                  "- 테스트 수신 주소: " + preset);
        }
    }

    void token_buttons_need_a_key() {
        test::trust_test_ca();
        test::KakaoMock mock;
        auto window = make_window();
        window->kakao_refresh_token_var->set("R");
        window->open_kakao_authorize_url();
        QCOMPARE(prompts_->shown.back().text, QString("REST API 키와 Redirect URI를 먼저 입력해 주세요."));
        window->exchange_kakao_authorize_code_from_prompt();
        QCOMPARE(prompts_->shown.back().title, QString("카카오 토큰 발급"));
        window->refresh_kakao_token_now();
        QCOMPARE(prompts_->shown.back().text, QString("REST API 키와 Refresh Token이 필요합니다."));
        QVERIFY(mock.requests().empty());

        window->kakao_rest_api_key_var->set("key");
        window->open_kakao_authorize_url();
        QVERIFY(prompts_->clipboard.startsWith(QString::fromStdString(mock.base_url()) + "/oauth/authorize?response_type=code&client_id=key"));
        QCOMPARE(prompts_->opened_urls.back(), prompts_->clipboard);
        QVERIFY(prompts_->shown.back().text.contains("브라우저 자동 열기: 성공\n로그인 URL은 클립보드에도 복사했습니다."));
    }

    void tokens_are_issued_refreshed_and_saved() {
        test::trust_test_ca();
        test::KakaoMock mock;
        mock.set_script(Json{{"/oauth/token", Json::array({
            Json{{"status", 200}, {"json", {{"access_token", "A1"}, {"refresh_token", "R1"}, {"expires_in", 21599},
                                            {"refresh_token_expires_in", 5183999}, {"scope", "talk_message"}}}},
            Json{{"status", 200}, {"json", {{"access_token", "A2"}, {"expires_in", 21599}}}},
            Json{{"status", 400}, {"json", {{"error", "invalid_grant"}, {"error_description", "expired_or_invalid_refresh_token"}}}},
        })}});
        auto window = make_window();
        window->kakao_rest_api_key_var->set("key");
        window->kakao_timeout_var->set("2");

        prompts_->answers.push_back(std::nullopt);
        window->exchange_kakao_authorize_code_from_prompt();
        QVERIFY(mock.requests().empty());

        prompts_->answers.push_back(QString("http://127.0.0.1:38765/kakao/callback?error=access_denied&error_description=User%20denied%20access"));
        window->exchange_kakao_authorize_code_from_prompt();
        QCOMPARE(prompts_->shown.back().title, QString("카카오 토큰 발급 실패"));
        QCOMPARE(prompts_->shown.back().text, QString("User denied access"));

        prompts_->answers.push_back(QString("http://127.0.0.1:38765/kakao/callback?code=CODE1"));
        window->exchange_kakao_authorize_code_from_prompt();
        QCOMPARE(prompts_->shown.back().text, QString("액세스 토큰과 리프레시 토큰을 저장했습니다."));
        QCOMPARE(QString::fromStdString(mock.requests().back()["form"]["code"].get<std::string>()), QString("CODE1"));
        Json saved = load_json_file(config());
        QCOMPARE(saved["kakao"]["access_token"], Json("A1"));
        QCOMPARE(saved["kakao"]["refresh_token"], Json("R1"));
        const Json refresh_expiry = saved["kakao"]["refresh_token_expires_at"];
        QVERIFY(refresh_expiry.get<std::string>().size() == 19);

        window->refresh_kakao_token_now();
        QCOMPARE(prompts_->shown.back().text, QString("카카오 액세스 토큰을 갱신했습니다."));
        saved = load_json_file(config());
        QCOMPARE(saved["kakao"]["access_token"], Json("A2"));
        QCOMPARE(saved["kakao"]["refresh_token"], Json("R1"));
        QCOMPARE(saved["kakao"]["refresh_token_expires_at"], refresh_expiry);

        window->refresh_kakao_token_now();
        QCOMPARE(prompts_->shown.back().title, QString("카카오 토큰 갱신 실패"));
        QCOMPARE(prompts_->shown.back().text, QString("HTTP 400: expired_or_invalid_refresh_token"));
        QCOMPARE(window->kakao_access_token_var->get(), QString("A2"));
    }
};

QTEST_MAIN(PagesTest)
#include "pages_test.moc"

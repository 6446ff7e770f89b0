// The settings and Kakao pages, which edit one configuration form.
#include "desktop/pages/kakao_page.h"
#include "engine/platform/json_file.h"
#include "tests/desktop/test_window.h"
#include "tests/support/test_servers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace korvane;

// Edits the configuration form through its fields, check boxes and buttons, then compares the
// saved file, the form and the recorded prompts. make_window supplies a window with a temporary
// config, and the shared pointers to its prompts and form are valid until cleanup. Dialogs are
// answered from a queue that a test fills before the click that opens them. Network tests start a
// local mock server with scripted replies first, click a page button and then look at the requests
// that arrived. Several tests change the config file from outside between a load and a save, so
// the order of those steps is part of what they check.
class PagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestWindow> window_;
    // This pointer and form_ lead into the object window_ owns. They are set by make_window and
    // not cleared by cleanup, so a test has to call make_window before using them.
    test::RecordingPrompts* prompts_ = nullptr;
    ConfigForm* form_ = nullptr;

    // Must run after any environment variable or mock server the window depends on has been set
    // up; the tests below keep that order.
    test::TestWindow& make_window() {
        window_ = std::make_unique<test::TestWindow>();
        prompts_ = window_->prompts;
        form_ = &window_->form();
        return *window_;
    }
    std::filesystem::path config() const { return window_->config(); }

private slots:
    void cleanup() { window_.reset(); } // each test starts with no window left over
    void save_writes_the_form_and_refuses_bad_numbers() {
        auto& window = make_window();
        form_->text("smtp.port")->set("587");
        // Spaces round a name are trimmed and blank lines dropped: three lines of text become a
        // list of two devices.
        window.find<QPlainTextEdit>("devices_text")->setPlainText(" /dev/sda \n\n/dev/nvme0");
        // With no argument a successful save is confirmed by a box. save(false) keeps quiet on
        // success but still opens the box on failure, as the bad port below shows.
        QVERIFY(form_->save());
        QCOMPARE(prompts_->shown.back().title, QString("설정 저장"));
        Json saved = load_json_file(config());
        QCOMPARE(saved["smtp"]["port"].get<int>(), 587);
        QCOMPARE(saved["devices"], Json::parse(R"(["/dev/sda", "/dev/nvme0"])"));

        // Read just before the refused save, to show that one bad field stops the whole write and
        // leaves no half-saved document.
        const std::string before = test::read_text(config());
        form_->text("smtp.port")->set("abc");
        QVERIFY(!form_->save(false));
        QCOMPARE(prompts_->shown.back().title, QString("설정 저장 실패"));
        QCOMPARE(prompts_->shown.back().text,
                 QString("설정 저장 중 오류가 발생했습니다.\nSMTP 포트: 정수로 바꿀 수 없는 값입니다: 'abc'"));
        QCOMPARE(test::read_text(config()), before);

        // A new path typed into the field is created with its folders.
        form_->text("smtp.port")->set("");
        // Neither "new" nor "folder" exists yet.
        const auto elsewhere = window.dir->path() / "new" / "folder" / "k.json";
        form_->config_path->set(QString::fromStdString(elsewhere.string()));
        QVERIFY(form_->save(false));
        // The port was left blank, and the save fills in the default 465 as a number rather than
        // failing as it did for "abc".
        QCOMPARE(load_json_file(elsewhere)["smtp"]["port"].get<int>(), 465);
        QCOMPARE(form_->text("smtp.port")->get(), QString("465")); // the form shows what was saved

        // A configuration that holds a password becomes owner-only, whatever mode the file had.
        std::filesystem::permissions(elsewhere, std::filesystem::perms(0644));
        // The password is the only change here: the save has to tighten the mode from 0644 to 0600
        // on a file that already exists, not just on one it creates.
        form_->text("smtp.password")->set("pw");
        QVERIFY(form_->save(false));
        QCOMPARE(static_cast<int>(std::filesystem::status(elsewhere).permissions()), 0600);
    }

    void invalid_json_keeps_the_file_until_a_save() {
        make_window();
        test::write_text(config(), "{broken");
        // The load reports the damage and leaves the text as it is, so the user can still rescue
        // it. The explicit save that follows is what replaces it with a proper object.
        form_->load_or_create(config());
        QCOMPARE(prompts_->shown.back().title, QString("설정 파일 오류"));
        QCOMPARE(test::read_text(config()), std::string("{broken"));
        QVERIFY(form_->save(false));
        QVERIFY(load_json_file(config()).is_object());
    }

    // A file without thresholds judges none of them; the settings page says so until they are filled in and
    // saved (the fields stay blank: a save of an untouched form writes nothing).
    void missing_thresholds_are_named_until_saved() {
        auto& window = make_window();
        auto* unset = window.find<QLabel>("unset_thresholds_label");
        // isHidden is asked instead of isVisible because the window is not shown here, and a child
        // of an unshown window is not visible whatever its own state.
        QVERIFY(unset->isHidden());
        // One threshold set, one null and two absent: null has to count as unset just like a
        // missing member.
        test::write_text(config(), R"({"thresholds": {"warn_temp_c": 60, "crit_temp_c": null}})");
        form_->load_or_create(config());
        QVERIFY(!unset->isHidden());
        // Exactly the three unset ones are listed, and the one that has a value is not.
        QVERIFY2(unset->text().contains(
                     "온도 임계(crit_temp_c), 최소 수명 잔여(min_life_left_percent), 허용 미디어 오류(max_media_errors)") &&
                     !unset->text().contains("warn_temp_c"),
                 qPrintable(unset->text()));
        QCOMPARE(form_->text("thresholds.crit_temp_c")->get(), QString());
        // Nothing was edited, so this save must not slip defaults into the file; the warning
        // staying up shows that it did not.
        QVERIFY(form_->save(false));
        QVERIFY(!unset->isHidden());
        form_->text("thresholds.crit_temp_c")->set("80");
        form_->text("thresholds.min_life_left_percent")->set("15");
        // A 0 is a real limit and not a blank, so it is stored and ends the warning for this
        // threshold.
        form_->text("thresholds.max_media_errors")->set("0");
        QVERIFY(form_->save(false));
        QVERIFY(unset->isHidden());
        QCOMPARE(load_json_file(config())["thresholds"],
                 Json::parse(R"({"warn_temp_c": 60, "crit_temp_c": 80, "min_life_left_percent": 15, "max_media_errors": 0})"));
    }

    // The window and a scheduled check share one file: edits made by hand while the window runs are neither
    // undone by a save nor hidden from the form, and a save with nothing changed writes nothing.
    void the_form_follows_the_file_and_saves_only_its_changes() {
        make_window();
        test::write_text(config(), R"({"thresholds": {"warn_temp_c": 70, "crit_temp_c": 80}, "smtp": {"to_addrs": ["a@x.kr"]}})");
        form_->load_or_create(config());
        QVERIFY(form_->save(false));
        const std::string untouched = test::read_text(config());
        // Compared as text and not as parsed JSON, so even a rewrite with the same values but
        // other spacing would fail.
        QCOMPARE(untouched,
                 std::string(R"({"thresholds": {"warn_temp_c": 70, "crit_temp_c": 80}, "smtp": {"to_addrs": ["a@x.kr"]}})"));

        form_->text("thresholds.warn_temp_c")->set("61"); // the user's change, not saved yet
        // Changes a value the form has not touched, adds a recipient and a member the form does
        // not know, and also changes warn_temp_c, which the form holds as an unsaved edit.
        test::write_text(config(),
                         R"({"thresholds": {"warn_temp_c": 50, "crit_temp_c": 90}, "smtp": {"to_addrs": ["a@x.kr", "b@x.kr"]},
            "mine": true})");
        // Waiting for this value first proves that the form has taken in the new file. Without it
        // the check for 61 below would pass before anything had been reread.
        QTRY_COMPARE(form_->text("thresholds.crit_temp_c")->get(), QString("90"));
        QCOMPARE(form_->text("smtp.to_addrs")->get(), QString("a@x.kr, b@x.kr"));
        QCOMPARE(form_->text("thresholds.warn_temp_c")->get(), QString("61"));

        QVERIFY(form_->save(false));
        // Field by field: 61 is the user's edit and wins over the file's 50, 90 and the second
        // recipient come from the file, and "mine" survives although no field shows it.
        QCOMPARE(load_json_file(config()).dump(),
                 Json::parse(R"({"thresholds": {"warn_temp_c": 61, "crit_temp_c": 90}, "smtp": {"to_addrs": ["a@x.kr", "b@x.kr"]},
                     "mine": true})")
                     .dump());

        // Written by hand after the window read it, and not yet seen: the save merges into it all the same.
        form_->text("thresholds.max_media_errors")->set("3");
        // The save follows with no turn of the event loop, so the form still holds the older
        // values. The result takes 95 from the file and 3 from the form, and the members removed
        // by hand stay removed instead of coming back from the form.
        test::write_text(config(), R"({"thresholds": {"warn_temp_c": 61, "crit_temp_c": 95}})");
        QVERIFY(form_->save(false));
        QCOMPARE(load_json_file(config()).dump(),
                 Json::parse(R"({"thresholds": {"warn_temp_c": 61, "crit_temp_c": 95, "max_media_errors": 3}})").dump());

        // A read-only file is left as it is, and the box says why.
        std::filesystem::permissions(config(), std::filesystem::perms(0444));
        const std::string read_only = test::read_text(config());
        // An edit is needed to get as far as writing, since a save with no changes writes nothing
        // and would not meet the read-only file.
        form_->text("thresholds.crit_temp_c")->set("85");
        QVERIFY(!form_->save(false));
        QCOMPARE(prompts_->shown.back().title, QString("설정 저장 실패"));
        QVERIFY2(prompts_->shown.back().text.contains("설정 파일이 읽기 전용이어서 저장하지 않았습니다"),
                 qPrintable(prompts_->shown.back().text));
        QCOMPARE(test::read_text(config()), read_only);
    }

    void browse_dialogs_and_cancel() {
        auto& window = make_window();
        const QString before = form_->text("smartctl_path")->get();
        // The answer queue is empty, which stands for a cancelled dialog: the field keeps its
        // text, but the prompt is still recorded with its title and filter.
        window.click("btn_browse_smartctl");
        QCOMPARE(form_->text("smartctl_path")->get(), before);
        QCOMPARE(prompts_->shown.back().title, QString("smartctl 선택"));
        QCOMPARE(prompts_->shown.back().text, QString("모든 파일 (*)")); // a file without a dot stays visible
        // Queued before the click, because the dialog takes its answer while the click is being
        // handled.
        prompts_->answers.push_back(QString("/opt/smartctl"));
        window.click("btn_browse_smartctl");
        QCOMPARE(form_->text("smartctl_path")->get(), QString("/opt/smartctl"));

        const auto other = window.dir->path() / "other" / "config.json";
        std::filesystem::create_directories(other.parent_path());
        test::write_text(other, R"({"smtp": {"port": 2525}})");
        prompts_->answers.push_back(QString::fromStdString(other.string()));
        window.click("btn_browse_config");
        QCOMPARE(prompts_->shown.back().title, QString("설정 파일 선택"));
        // Choosing a config file loads it at once; no save or further click lies between the
        // choice and the new port in the form.
        QCOMPARE(form_->text("smtp.port")->get(), QString("2525"));
    }

    // The box writes or removes the autostart entry at once, and shows what is really there after a failure.
    void sign_in_start_box_writes_and_removes_the_autostart_entry() {
        // Kept so the variable can be put back at the end. A null array means it was not set at
        // all, which differs from set but empty, so the two cases are restored differently.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        test::TempDir folder;
        const auto home = folder / "config-home";
        // Set before the window is built, so the page looks for the autostart entry in the
        // temporary folder and not in the user's real one.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.string()));
        auto& window = make_window();
        auto* box = window.find<QCheckBox>("chk_sign_in_start");
        QCOMPARE(box->text(), QString("로그인 시 트레이에서 감시"));
        box->click();
        const auto entry = home / "autostart" / "korvane.desktop";
        QVERIFY(box->isChecked());
        // The line ends on both sides make this match the whole Exec line. The quotes keep a
        // program path with blanks in it as one word, and --tray is what the entry adds to a plain
        // start.
        QVERIFY(test::read_text(entry).find("\nExec=\"" + QCoreApplication::applicationFilePath().toStdString() +
                                            "\" --tray\n") != std::string::npos);
        box->click();
        QVERIFY(!box->isChecked() && !std::filesystem::exists(entry));

        // The folder made by the first click has to go before a file can take its name. With that
        // file in the way the entry cannot be written, which forces the failure.
        std::filesystem::remove_all(home / "autostart");
        test::write_text(home / "autostart", "a file where the folder should be");
        box->click();
        // The click had already ticked the box, so being unticked here means the page put it back
        // after the failed write.
        QVERIFY(!box->isChecked());
        QCOMPARE(prompts_->shown.back().kind, QString("error"));
        QVERIFY(prompts_->shown.back().text.startsWith("자동 시작 항목을 쓰지 못했습니다: "));
        if (saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved);
    }

    // A slow token server holds neither the window nor its timers: the reply is awaited on a thread of its own,
    // the page's buttons wait with it.
    void a_slow_token_reply_keeps_the_window_going() {
        // Comes before the mock and the window, so that the token requests accept the mock's
        // certificate.
        test::trust_test_ca();
        test::KakaoMock mock;
        // The reply is held back for 1.5 seconds, long enough for the 100 ms ticker and the 500 ms
        // probe below to fire while the request is still open.
        mock.set_script(
            Json{{"/oauth/token",
                  Json::array({Json{{"status", 200}, {"delay", 1.5}, {"json", {{"access_token", "A9"}, {"expires_in", 60}}}}})}});
        auto& window = make_window();
        form_->text("kakao.rest_api_key")->set("key");
        form_->text("kakao.refresh_token")->set("R");
        int ticks = 0;
        QTimer ticker;
        // Both timers are started before the click, since the click returns only when the reply
        // has been dealt with. They can fire in the meantime only if events are still processed.
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(100);
        bool disabled_while_waiting = false;
        // Samples the button in the middle of the wait. After the click it is enabled again, so
        // its waiting state cannot be read from there.
        QTimer::singleShot(500,
                           [&] { disabled_while_waiting = !window.find<QAbstractButton>("btn_kakao_refresh")->isEnabled(); });
        window.click("btn_kakao_refresh");
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks))); // a blocked window would count none
        QVERIFY(disabled_while_waiting);
        QVERIFY(window.find<QAbstractButton>("btn_kakao_refresh")->isEnabled());
        QCOMPARE(form_->text("kakao.access_token")->get(), QString("A9"));
    }

    // The web hook card: its address stays masked and only its host is shown; the test button saves, sends
    // and says so, and a card left half filled is refused in words.
    void web_hook_card_sends_a_test() {
        auto& window = make_window();
        // Pressed with the card still blank: the test is refused before anything is sent, and the
        // message names both things that are needed.
        window.click("btn_webhook_test");
        QCOMPARE(prompts_->shown.back().title, QString("입력값 오류"));
        QCOMPARE(prompts_->shown.back().text,
                 QString("웹 훅 테스트에 필요한 설정이 부족합니다.\n웹 훅 알림 사용과 URL을 확인해 주세요."));
        QVERIFY(!load_json_file(config()).contains("webhook")); // nothing filled in, no section

        test::HttpMock receiver(test::HttpMock::Scheme::Http);
        // The path has an unusual part that is easy to search for, so the log check below can tell
        // whether the full address leaked into it.
        receiver.set_script(Json{{"/disk-alerts-Zq81x", {{{"status", 200}, {"raw", "{}"}}}}});
        window.find<QCheckBox>("chk_webhook_enabled")->click();
        form_->text("webhook.url")->set(QString::fromStdString(receiver.base_url() + "/disk-alerts-Zq81x"));
        form_->text("webhook.format")->set("ntfy");
        QCOMPARE(window.find<QLineEdit>("entry_webhook_url")->echoMode(), QLineEdit::Password);
        // The hint updates as the field is set, with no save, and leaves out the port and path
        // along with the secret part.
        QCOMPARE(window.find<QLabel>("webhook_target")->text(),
                 QString("형식은 json, ntfy, discord, slack 중 하나입니다. 보낼 곳: 127.0.0.1"));
        window.click("btn_webhook_test");
        // The sending is a job of the runner, so its end is awaited by the busy text, for up to 20
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        QCOMPARE(prompts_->shown.back().title, QString("웹 훅 테스트"));
        const auto requests = receiver.requests();
        QCOMPARE(requests.size(), size_t(1));
        // ntfy reads a message's priority from a header, so finding it there shows that the chosen
        // format was used and not the plain json one.
        QCOMPARE(requests[0]["headers"]["priority"].get<std::string>(), std::string("3"));
        QVERIFY(!window.log().contains("disk-alerts-Zq81x"));
        QVERIFY(window.log().contains("웹 훅 테스트 전송 완료: 127.0.0.1"));
        // The test never calls save itself: the button stored the form before sending, so the
        // receiver is tested with the settings that later checks will use.
        const Json saved = load_json_file(config());
        QCOMPARE(saved["webhook"]["format"].get<std::string>(), std::string("ntfy"));
        QCOMPARE(static_cast<int>(std::filesystem::status(config()).permissions()), 0600); // the address carries a token
    }

    // The heartbeat card, under a Korean title high on the page with the desktop alerts and the status report:
    // masked addresses shown by their hosts, where a failure would go, and a test that arrives.
    void heartbeat_card_sends_a_test() {
        auto& window = make_window();
        // The card has no name to look up, so the search starts at a button known to be inside it
        // and climbs until a widget holds the title among its labels.
        QWidget* card = window.find("btn_heartbeat_test")->parentWidget();
        const auto texts = [](const QWidget* widget) {
            QStringList all;
            for (const QLabel* label : widget->findChildren<QLabel*>())
                all << label->text();
            return all;
        };
        // Running out of parents ends the loop with a null card, which the next check reports as a
        // failure.
        while (card && !texts(card).contains("감시가 살아 있다는 신호"))
            card = card->parentWidget();
        QVERIFY(card);
        QVERIFY(card->findChild<QCheckBox*>("chk_desktop_notify"));
        QVERIFY2(texts(card).contains("상태 보고 주기 (일)"), qPrintable(texts(card).join(" | ")));
        QVERIFY(!card->findChild<QPushButton*>("btn_save_settings_page")); // a card of its own, not the policy's
        test::HttpMock receiver(test::HttpMock::Scheme::Http);
        receiver.set_script(Json{{"/ping/hb-Zq81x-token", {{{"status", 200}, {"raw", "OK"}}}}});
        // For an address of this form no failure address can be derived, and the label says that
        // failures will not be reported. The ping form set next does give one, on the same host.
        form_->text("heartbeat.url")->set(QString::fromStdString(receiver.base_url() + "/api/push/K1?status=up"));
        QCOMPARE(window.find<QLabel>("heartbeat_target")->text(),
                 QString("보낼 곳: 127.0.0.1 / 실패할 때: 알리지 않음 (실패 알림 URL 없음)"));
        form_->text("heartbeat.url")->set(QString::fromStdString(receiver.base_url() + "/ping/hb-Zq81x-token"));
        QCOMPARE(window.find<QLabel>("heartbeat_target")->text(), QString("보낼 곳: 127.0.0.1 / 실패할 때: 127.0.0.1"));
        window.click("btn_heartbeat_test");
        QTRY_COMPARE_WITH_TIMEOUT(window->runner().busy_text(), QString("Ready"), 20000);
        QCOMPARE(prompts_->shown.back().title, QString("하트비트 테스트"));
        const auto requests = receiver.requests();
        // Setting the two addresses must not send anything by itself; the one request comes from
        // the button.
        QCOMPARE(requests.size(), size_t(1));
        // The body starts with a marker, so whoever reads the receiver's log can tell a test from
        // a real signal.
        QVERIFY(requests[0]["body"].get<std::string>().starts_with("TEST "));
        QVERIFY(!window.log().contains("hb-Zq81x-token"));
    }

    // The tapering box writes the mode's word, and the default is no member at all.
    void the_tapering_box_saves_the_reminder_mode() {
        auto& window = make_window();
        window.find<QCheckBox>("chk_tapering_reminders")->click();
        QVERIFY(form_->save(false));
        QCOMPARE(load_json_file(config())["dedupe"]["resend_mode"].get<std::string>(), std::string("tapering"));
        // The second click unticks the box, and the save has to take the member out again rather
        // than write the default mode's name.
        window.find<QCheckBox>("chk_tapering_reminders")->click();
        QVERIFY(form_->save(false));
        QVERIFY(!load_json_file(config())["dedupe"].contains("resend_mode"));
    }

    void naver_preset() {
        auto& window = make_window();
        // The first three are typed into the form before the button is pressed, the last two are
        // what the fields must hold afterwards.
        struct Case {
            QString to, user, from, expected_to, expected_from;
        };
        const QString preset = QString::fromStdString(preset_recipient());
        // Four cases: everything blank, a recipient already typed, a user name with blanks round
        // it and no sender, and a sender already typed. An empty recipient gets the preset and an
        // empty sender the trimmed user name, while text the user typed stays.
        for (const Case& c :
             {Case{"", "", "", preset, ""}, Case{"me@x.kr", "", "", "me@x.kr", ""},
              Case{"", " id@naver.com ", "", preset, "id@naver.com"}, Case{"", "id@naver.com", "own@x.kr", preset, "own@x.kr"}}) {
            // Every pass begins with wrong server values, as the fields would otherwise still be
            // right from the pass before and the button would prove nothing.
            form_->text("smtp.host")->set("other");
            form_->text("smtp.port")->set("25");
            form_->flag("smtp.use_ssl")->set(false);
            form_->flag("smtp.starttls")->set(true);
            form_->text("smtp.to_addrs")->set(c.to);
            form_->text("smtp.username")->set(c.user);
            form_->text("smtp.from_addr")->set(c.from);
            window.click("btn_naver");
            QCOMPARE(form_->text("smtp.host")->get(), QString("smtp.naver.com"));
            QCOMPARE(form_->text("smtp.port")->get(), QString("465"));
            QVERIFY(form_->flag("smtp.use_ssl")->get() && !form_->flag("smtp.starttls")->get());
            QCOMPARE(form_->text("smtp.to_addrs")->get(), c.expected_to);
            QCOMPARE(form_->text("smtp.from_addr")->get(), c.expected_from);
            // The message names the preset recipient in each case, even in the second one, where
            // the field keeps the user's own.
            QCOMPARE(prompts_->shown.back().text,
                     "네이버 SMTP 기본값을 적용했습니다.\n- 서버: smtp.naver.com\n- 포트: 465\n- SSL 사용\n"
                     "- 테스트 수신 주소: " +
                         preset);
        }
    }

    void token_buttons_need_a_key() {
        test::trust_test_ca();
        // Has no script because no request should come; it is there to count them.
        test::KakaoMock mock;
        auto& window = make_window();
        // With this filled in, the missing REST API key is the one reason left for the refresh to
        // be refused.
        form_->text("kakao.refresh_token")->set("R");
        window.click("btn_kakao_open_auth");
        QCOMPARE(prompts_->shown.back().text, QString("REST API 키와 Redirect URI를 먼저 입력해 주세요."));
        window.click("btn_kakao_exchange");
        QCOMPARE(prompts_->shown.back().title, QString("카카오 토큰 발급"));
        window.click("btn_kakao_refresh");
        QCOMPARE(prompts_->shown.back().text, QString("REST API 키와 Refresh Token이 필요합니다."));
        QVERIFY(mock.requests().empty());

        // The key alone is enough to go on: the redirect address was not typed here, so the form
        // already holds one.
        form_->text("kakao.rest_api_key")->set("key");
        window.click("btn_kakao_open_auth");
        QVERIFY(prompts_->clipboard.startsWith(QString::fromStdString(mock.base_url()) +
                                               "/oauth/authorize?response_type=code&client_id=key"));
        // The browser and the clipboard get the same address, so the login can be finished by
        // pasting if no browser opens.
        QCOMPARE(prompts_->opened_urls.back(), prompts_->clipboard);
        QVERIFY(prompts_->shown.back().text.contains("브라우저 자동 열기: 성공\n로그인 URL은 클립보드에도 복사했습니다."));
    }

    void tokens_are_issued_refreshed_and_saved() {
        test::trust_test_ca();
        test::KakaoMock mock;
        // Replies are used up in order: the first answers the code exchange, the second the first
        // refresh, the third the refresh that fails. A request sent too early would shift them
        // all.
        mock.set_script(
            Json{{"/oauth/token",
                  Json::array({
                      Json{{"status", 200},
                           {"json",
                            {{"access_token", "A1"},
                             {"refresh_token", "R1"},
                             {"expires_in", 21599},
                             {"refresh_token_expires_in", 5183999},
                             {"scope", "talk_message"}}}},
                      Json{{"status", 200}, {"json", {{"access_token", "A2"}, {"expires_in", 21599}}}},
                      Json{{"status", 400},
                           {"json", {{"error", "invalid_grant"}, {"error_description", "expired_or_invalid_refresh_token"}}}},
                  })}});
        auto& window = make_window();
        form_->text("kakao.rest_api_key")->set("key");
        form_->text("kakao.timeout_seconds")->set("2");

        // A cancelled dialog, given explicitly: no request goes out, so the first scripted reply
        // is still unused.
        prompts_->answers.push_back(std::nullopt);
        window.click("btn_kakao_exchange");
        QVERIFY(mock.requests().empty());

        // The user pastes the whole callback address. This one carries an error instead of a code,
        // so its description is shown with %20 decoded to blanks, and no reply is spent on it.
        prompts_->answers.push_back(
            QString("http://127.0.0.1:38765/kakao/callback?error=access_denied&error_description=User%20denied%20access"));
        window.click("btn_kakao_exchange");
        QCOMPARE(prompts_->shown.back().title, QString("카카오 토큰 발급 실패"));
        QCOMPARE(prompts_->shown.back().text, QString("User denied access"));

        prompts_->answers.push_back(QString("http://127.0.0.1:38765/kakao/callback?code=CODE1"));
        window.click("btn_kakao_exchange");
        QCOMPARE(prompts_->shown.back().text, QString("액세스 토큰과 리프레시 토큰을 저장했습니다."));
        // The code alone was cut out of the pasted address and sent as a form field.
        QCOMPARE(QString::fromStdString(mock.requests().back()["form"]["code"].get<std::string>()), QString("CODE1"));
        Json saved = load_json_file(config());
        QCOMPARE(saved["kakao"]["access_token"], Json("A1"));
        QCOMPARE(saved["kakao"]["refresh_token"], Json("R1"));
        const Json refresh_expiry = saved["kakao"]["refresh_token_expires_at"];
        // A date and time to the second, as in YYYY-MM-DD hh:mm:ss, has 19 characters; the "-"
        // that stands for an unknown expiry would fail here.
        QVERIFY(refresh_expiry.get<std::string>().size() == 19);

        window.click("btn_kakao_refresh");
        QCOMPARE(prompts_->shown.back().text, QString("카카오 액세스 토큰을 갱신했습니다."));
        saved = load_json_file(config());
        QCOMPARE(saved["kakao"]["access_token"], Json("A2"));
        // The second reply brings no refresh token, so the stored one and its expiry have to be
        // kept. Overwriting them with blanks would force the user to log in again.
        QCOMPARE(saved["kakao"]["refresh_token"], Json("R1"));
        QCOMPARE(saved["kakao"]["refresh_token_expires_at"], refresh_expiry);

        window.click("btn_kakao_refresh");
        QCOMPARE(prompts_->shown.back().title, QString("카카오 토큰 갱신 실패"));
        // The server's description is shown in preference to its short error code, with the HTTP
        // status in front.
        QCOMPARE(prompts_->shown.back().text, QString("HTTP 400: expired_or_invalid_refresh_token"));
        // A failed refresh leaves the earlier access token in the form.
        QCOMPARE(form_->text("kakao.access_token")->get(), QString("A2"));
    }
};

// Supplies main with a QApplication, which the widgets need, and the include below brings in the
// meta-object code for the class in this source file.
QTEST_MAIN(PagesTest)
#include "pages_test.moc"

/*
 * Runs complete jobs against a fake smartctl, local mail and Kakao servers and a desktop callback,
 * and judges them by the returned result, the progress lines, the messages received and the files
 * left behind. The fixture builds a configuration without any alert channel; a test adds the
 * channels it needs, chooses the listed drives and then calls run. Alert state passes from one run
 * to the next through a file in the fixture's folder, so the order of runs within a test is part
 * of what it checks.
 */
#include "engine/base/error.h"
#include "engine/platform/json_file.h"
#include "tests/support/test_servers.h"
#include "view/monitor_job.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using test::read_text;

// The mock's script is keyed by request path, and the replies under a path are given in order.
const std::string kSendPath = "/v2/api/talk/memo/default/send";

// One scripted answer: the HTTP status and the JSON body that goes with it.
Json reply(int status, const Json& body) { return Json{{"status", status}, {"json", body}}; }

// Holds what the runs of one test share. GoogleTest makes a new object for each test, so neither
// the folder nor the configuration carries over to another.
class MonitorJob : public ::testing::Test {
protected:
    void SetUp() override {
        test::trust_test_ca();
        // One healthy SSD, one failing NVMe drive, one hard disk, which the job leaves out, and
        // one device whose output is not JSON. They take part only when scan lists them.
        fake_.add_fixture("/dev/sda", "sata-ssd-micron-5300-960gb.json");
        fake_.add_fixture("/dev/nvme0", "nvme-samsung-mzwll3t2-failed-critical-warning.json");
        fake_.add_fixture("/dev/sdb", "hdd-seagate-barracuda-2tb-smartctl75.json");
        fake_.add_output("/dev/sdc", "Smartctl: no json here");
        // The state and log files are bare names, which the job resolves against the folder of
        // config.json.
        config_ = {{"smartctl_path", fake_.executable()},
                   {"thresholds", {{"warn_temp_c", 70}, {"crit_temp_c", 80}}},
                   {"dedupe", {{"state_file", "korvane_state.json"}}},
                   {"logging", {{"log_file", "korvane.log"}}}};
    }

    // Sets what the device search returns. A later call replaces the list, so drives can come and
    // go between runs; their own outputs are registered separately.
    void scan(const std::vector<std::string>& names) {
        Json devices = Json::array();
        for (const auto& name : names)
            devices.push_back({{"name", name}});
        fake_.add_output("scan", Json{{"devices", devices}}.dump());
    }

    // The NVMe drive recovers. (Taking it out of the scan would make it a finding of its own: gone.)
    void heal_nvme() {
        // Starts from the failing recording and changes just its two bad verdicts. The drive's
        // identity stays the same, so the next run sees a known drive recover and not a new one.
        Json healed = load_json_file(test::fixture_path("nvme-samsung-mzwll3t2-failed-critical-warning.json"));
        healed["nvme_smart_health_information_log"]["critical_warning"] = 0;
        healed["smart_status"]["passed"] = true;
        fake_.add_output("/dev/nvme0", healed.dump());
    }

    // Takes the port because each test's mail server has its own. The whole section is replaced,
    // so single values such as the port can be altered afterwards.
    void add_mail(int port) {
        config_["smtp"] = {
            {"host", "localhost"}, {"port", port}, {"from_addr", "a@korvane.test"}, {"to_addrs", {"b@korvane.test"}}};
    }

    // The refresh token lets the job fetch a new access token after a refusal. Tests pass the
    // access token to be able to see whether it was replaced.
    void add_kakao(const std::string& access_token) {
        config_["kakao"] = {{"enabled", true},
                            {"rest_api_key", "key"},
                            {"redirect_uri", "http://127.0.0.1:38765/kakao/callback"},
                            {"link_url", "https://example.com"},
                            {"access_token", access_token},
                            {"refresh_token", "R"}};
    }

    // Settings come from config_ in memory and not from config.json; the path tells the job where
    // its files belong and where to write renewed tokens. Progress is cleared first, so checks on
    // it concern the latest run alone. With the default arguments there is no desktop channel and
    // no test target.
    JobResult run(JobKind kind, const DesktopChannel& desktop = {}, const JobTarget& target = {}) {
        progress_.clear();
        return run_monitor_logic(
            read_settings(config_), dir_ / "config.json", kind, [this](const std::string& text) { progress_.push_back(text); },
            desktop, target);
    }

    // Has to match the state_file name given in the configuration.
    std::filesystem::path state_path() const { return dir_ / "korvane_state.json"; }

    test::TempDir dir_;
    test::FakeSmartctl fake_;
    // Read anew at each run, so a change made between two runs takes effect at the next one.
    Json config_;
    std::vector<std::string> progress_;
};

TEST_F(MonitorJob, CheckReadsAndJudgesWithoutTouchingTheAlertState) {
    scan({"/dev/sda", "/dev/nvme0", "/dev/sdb", "/dev/sdc"});
    // The file gets recognisable content and its time is noted, so that even a rewrite with the
    // same bytes would be noticed.
    test::write_text(state_path(), R"({"fingerprint": "keep"})");
    const auto before = std::filesystem::last_write_time(state_path());

    const JobResult job = run(JobKind::Check);
    EXPECT_EQ(job.status_message, "디스크 점검 완료");
    // Four devices are listed and the hard disk is left out. The one that could not be read stays
    // as a result and counts as a problem beside the failing NVMe drive, which makes two.
    ASSERT_EQ(job.results.size(), 3u);
    EXPECT_EQ(job.overall.severity, Severity::Critical);
    EXPECT_EQ(job.overall.problem_count, 2);
    EXPECT_FALSE(job.mail_sent);
    // The optional has no value when no alert was up for sending, as opposed to false, which says
    // that one was considered but Kakao sent nothing.
    EXPECT_FALSE(job.kakao_sent.has_value());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "config.json")) << "a check writes no configuration";
    // The temporary folder may be reached through a symbolic link, so the expected path is
    // resolved too. The weak form does not require the file to exist.
    const std::string log_path = std::filesystem::weakly_canonical(dir_ / "korvane.log").string();
    EXPECT_EQ(job.log_path, log_path);
    // Three opening lines, one reading line for each of four devices, one line each for the
    // exclusion and the failure, then the count of hard disks and the summary: 3 + 4 + 2 + 2 = 11.
    ASSERT_EQ(progress_.size(), 11u);
    EXPECT_EQ(progress_[0], "로그 파일: " + log_path);
    EXPECT_EQ(progress_[1], "smartctl 경로: " + fake_.executable());
    EXPECT_EQ(progress_[2], "검색된 장치 수: 4");
    EXPECT_EQ(progress_[3], "장치 읽는 중: /dev/sda");
    EXPECT_EQ(progress_[6], "SSD/NVMe 아님, 제외: /dev/sdb");
    EXPECT_EQ(progress_[7], "장치 읽는 중: /dev/sdc");
    // The program ended with code 0, so the failure comes from its output. Only the start is
    // compared, as the message goes on with that output.
    EXPECT_TRUE(progress_[8].starts_with("장치 읽기 실패: /dev/sdc / smartctl JSON 파싱 실패. rc=0, output=")) << progress_[8];
    EXPECT_EQ(progress_[9], "하드디스크 1개 제외");
    EXPECT_EQ(progress_[10], "점검 완료: 전체 3개 / 문제 2개 / 상태 CRITICAL");
    EXPECT_EQ(read_text(state_path()), R"({"fingerprint": "keep"})");
    EXPECT_EQ(std::filesystem::last_write_time(state_path()), before);

    // Without a progress callback the job runs the same, silently.
    EXPECT_EQ(run_monitor_logic(read_settings(config_), dir_ / "config.json", JobKind::Check).results.size(), 3u);
}

TEST_F(MonitorJob, NothingToJudge) {
    // Two different early ends: here the search finds no device at all, further down it finds one
    // that is then excluded. Each has its own status, and neither is an error.
    scan({});
    JobResult job = run(JobKind::Monitor);
    EXPECT_EQ(job.status_message, "모니터링할 장치를 찾지 못했습니다.");
    EXPECT_EQ(progress_.back(), "검색된 장치 수: 0");
    scan({"/dev/sdb"});
    job = run(JobKind::Check);
    EXPECT_EQ(job.status_message, "최종 모니터링 대상 SSD/NVMe가 없습니다.");
    EXPECT_TRUE(job.results.empty());
    EXPECT_EQ(job.overall.total_count, 0);
    EXPECT_FALSE(job.kakao_sent.has_value());
}

TEST_F(MonitorJob, MonitorAlertsOnceWithinTheIntervalAndClearsWhenHealthy) {
    test::SmtpServer mail("smtps");
    test::KakaoMock kakao;
    // The first send is refused with 401, the token request hands out a new token, and the
    // repeated send succeeds. The recovery message later in the test is also answered with
    // success, although the list holds just two replies.
    kakao.set_script(
        Json{{kSendPath,
              {reply(401, {{"msg", "this access token does not exist"}, {"code", -401}}), reply(200, {{"result_code", 0}})}},
             {"/oauth/token", {reply(200, {{"access_token", "A-new"}, {"expires_in", 21599}})}}});
    add_mail(mail.port());
    add_kakao("A-old");
    // The renewed token is written into this file, so it has to exist with the same sections
    // beforehand; the mail section is compared afterwards to show that the rest survived.
    save_json_file(dir_ / "config.json", config_);
    scan({"/dev/sda", "/dev/nvme0", "/dev/sdc"});

    JobResult job = run(JobKind::Monitor);
    EXPECT_EQ(job.status_message, "문제 감지 알림 발송 완료 (발송: email, kakao)");
    // The window logs the status once, when it shows the result; the job's progress does not say it again.
    EXPECT_EQ(std::count(progress_.begin(), progress_.end(), job.status_message), 0);
    EXPECT_TRUE(job.mail_sent);
    EXPECT_EQ(job.kakao_sent, true);
    // Kept for the next run as well, which has to leave the file exactly like this.
    const Json written = load_json_file(dir_ / "config.json");
    EXPECT_EQ(written["kakao"]["access_token"], "A-new") << "renewed tokens are written into the file";
    EXPECT_FALSE(written["kakao"]["last_sent_at"].get<std::string>().empty());
    EXPECT_EQ(written["smtp"], config_["smtp"]);
    EXPECT_EQ(config_["kakao"]["access_token"], "A-old") << "the job worked on its own copy";
    // Messages are numbered from 1, and null means that no such message arrived.
    EXPECT_FALSE(mail.message(1).is_null());

    // Nothing about the drives has changed and the first alert is on record, so the second is held
    // back. Kakao reports false here, since there was an alert but it was not sent.
    job = run(JobKind::Monitor);
    EXPECT_EQ(job.status_message, "동일한 알림 상태이므로 재발송 보류");
    EXPECT_FALSE(job.mail_sent);
    EXPECT_EQ(job.kakao_sent, false);
    EXPECT_EQ(load_json_file(dir_ / "config.json"), written) << "nothing renewed, nothing written";
    EXPECT_TRUE(mail.message(2).is_null());

    heal_nvme();
    scan({"/dev/sda", "/dev/nvme0"}); // the drive that never read is no longer listed
    // The first healthy check after an alert only announces the recovery message. It is sent when
    // the next check is healthy too, so a drive that wavers does not cause a false all-clear.
    job = run(JobKind::Monitor);
    EXPECT_EQ(job.status_message, "모든 장치 정상. 다음 점검에서도 정상이면 정상 복구 알림 발송");
    EXPECT_TRUE(mail.message(2).is_null());
    job = run(JobKind::Monitor);
    EXPECT_EQ(job.status_message, "정상 복구 알림 발송 완료 (발송: email, kakao)");
    EXPECT_TRUE(mail.message(2)["subject"].get<std::string>().starts_with("[KORVANE][OK] "));
    // Sending the recovery message empties the state, so the following healthy run has nothing
    // left to announce and sends nothing.
    EXPECT_EQ(read_text(state_path()), "{}");

    job = run(JobKind::Monitor);
    EXPECT_EQ(job.status_message, "문제 없음. 상태 파일 초기화 완료");
    EXPECT_EQ(progress_.back(), "점검 완료: 전체 2개 / 문제 0개 / 상태 OK");
    EXPECT_FALSE(job.kakao_sent.has_value());
    EXPECT_EQ(read_text(state_path()), "{}");
}

TEST_F(MonitorJob, StatusNamesTheFailedChannelAndWithoutAnyChannelTheDrivesAreOnlyRead) {
    test::SmtpServer mail("smtps");
    test::KakaoMock kakao;
    // Kakao refuses while the mail goes through. One delivered channel is enough for the job to
    // succeed, and the reason for the other's failure is added to the status.
    kakao.set_script(Json{{kSendPath, {reply(403, {{"msg", "insufficient scopes."}, {"code", -402}})}}});
    add_mail(mail.port());
    add_kakao("A");
    scan({"/dev/nvme0"});
    const JobResult job = run(JobKind::Monitor);
    EXPECT_EQ(job.kind, JobKind::Monitor);
    EXPECT_EQ(job.status_message, "문제 감지 알림 발송 완료 (발송: email / 실패: 카카오 실패: HTTP 403: insufficient scopes.)");

    // The two channels are switched off in different ways: mail by having no section, Kakao by its
    // flag while its tokens stay in place.
    config_.erase("smtp");
    config_["kakao"]["enabled"] = false;
    // The run before recorded an alert. The state is emptied so that the last check can tell
    // whether this run writes one.
    test::write_text(state_path(), "{}");
    const JobResult checked = run(JobKind::Monitor);
    EXPECT_EQ(checked.status_message, "알림 채널이 없어 점검만 했습니다");
    ASSERT_EQ(checked.results.size(), 1u);
    EXPECT_EQ(checked.results[0].severity, Severity::Critical);
    EXPECT_EQ(read_text(state_path()), "{}") << "nothing alerted: nothing recorded";
}

// The window's desktop notification is a channel like the others: it alone is enough for the alert to be
// recorded, and when it is the only one and is not shown, the job fails and the next run tries again.
TEST_F(MonitorJob, TheDesktopChannelCountsLikeMailAndKakao) {
    test::SmtpServer mail("smtps");
    add_mail(mail.port());
    config_["smtp"]["port"] = 1; // nothing listens: the mail fails
    scan({"/dev/nvme0", "/dev/sda"});
    std::vector<DesktopAlert> shown;
    // Captured by reference, so the test decides before each run whether the notification counts
    // as shown.
    bool answer = false;
    const DesktopChannel desktop = [&](const DesktopAlert& alert) {
        shown.push_back(alert);
        return answer;
    };

    // Mail cannot connect and the callback answers false, so no channel delivered and the job
    // throws. The callback was still asked once, which shows that the failed mail did not stop it
    // from being tried.
    EXPECT_THROW(run(JobKind::Monitor, desktop), KorvaneError);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_FALSE(load_json_file(state_path()).contains("fingerprint")) << "nothing shown: nothing recorded";

    // The state holds no alert from the failed run, so the same drives lead to a new attempt, and
    // this time it is delivered.
    answer = true;
    JobResult job = run(JobKind::Monitor, desktop);
    ASSERT_EQ(shown.size(), 2u);
    // What was sent and what failed are reported side by side: the desktop counts as delivered
    // although the mail failed again.
    EXPECT_EQ(job.outcome.sent, std::vector<std::string>{"desktop"});
    ASSERT_EQ(job.outcome.errors.size(), 1u);
    EXPECT_TRUE(job.outcome.errors[0].starts_with("이메일 실패: ")) << job.outcome.errors[0];
    EXPECT_TRUE(job.status_message.starts_with("문제 감지 알림 발송 완료 (발송: desktop / 실패: 이메일 실패: "))
        << job.status_message;
    EXPECT_TRUE(load_json_file(state_path()).contains("fingerprint"));
    EXPECT_EQ(shown[1].title, "[KORVANE][CRITICAL] " + job.hostname + " - 문제 장치 1개");
    EXPECT_EQ(shown[1].severity, Severity::Critical);
    EXPECT_TRUE(shown[1].text.starts_with("[CRITICAL] ")) << shown[1].text;
    EXPECT_EQ(shown[1].text.find('\n'), std::string::npos) << "one line per problem drive";

    // Now that an alert is on record the repeat is held back, and the callback is not called a
    // third time.
    job = run(JobKind::Monitor, desktop);
    EXPECT_EQ(job.status_message, "동일한 알림 상태이므로 재발송 보류");
    EXPECT_EQ(shown.size(), 2u);

    heal_nvme();
    // Two healthy runs are needed for the recovery message. The count of 3 afterwards shows that
    // just one of them called the callback.
    run(JobKind::Monitor, desktop);
    job = run(JobKind::Monitor, desktop);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].title, "[KORVANE][OK] " + job.hostname + " - 모든 장치 정상");
    EXPECT_EQ(shown[2].severity, Severity::Ok);
    EXPECT_EQ(job.outcome.sent, std::vector<std::string>{"desktop"});
}

TEST_F(MonitorJob, TestMessagesReadNoDrive) {
    test::SmtpServer mail("smtps");
    test::KakaoMock kakao;
    kakao.set_script(Json{{kSendPath, {reply(200, {{"result_code", 0}})}}});
    add_mail(mail.port());
    add_kakao("A");
    scan({"/dev/sda"});

    // The target names one channel. Kakao is configured as well but stays out of it, which its
    // false shows.
    JobResult job = run(JobKind::ChannelTest, {}, {.channel = "email"});
    EXPECT_EQ(job.status_message, "SMTP 테스트 메일 발송 완료");
    EXPECT_TRUE(job.mail_sent);
    EXPECT_EQ(job.kakao_sent, false);
    EXPECT_EQ(job.overall.total_count, 0);
    const Json message = mail.message(1);
    EXPECT_EQ(message["subject"], "[KORVANE][GUI TEST] " + job.hostname);
    // The time in the body is not known beforehand, so the text is checked up to it and from
    // behind it.
    EXPECT_TRUE(
        message["body"].get<std::string>().starts_with("Korvane GUI 테스트 메일\n\n호스트: " + job.hostname + "\n시각: "));
    EXPECT_TRUE(message["body"].get<std::string>().ends_with("\n\n이 메일이 도착하면 SMTP 설정이 정상입니다.\n"));

    job = run(JobKind::ChannelTest, {}, {.channel = "kakao"});
    EXPECT_EQ(job.status_message, "카카오 테스트 발송 완료");
    EXPECT_TRUE(job.results.empty());
    // No drive was read, as the empty results show, yet the summary counts one healthy drive; the
    // mail test above counts none.
    EXPECT_EQ(job.overall.total_count, 1);
    EXPECT_EQ(job.overall.severity, Severity::Ok);
    EXPECT_EQ(job.kakao_sent, true);
    // The template is JSON text inside a form field, so it has to be parsed a second time after
    // the request itself.
    const Json sent = Json::parse(kakao.requests().back()["form"]["template_object"].get<std::string>());
    EXPECT_EQ(sent["text"], "[TEST] " + job.hostname + " | Korvane GUI TEST | - | 수명 - | 문제 0개");

    // Changed last, because the mail test above needed the working port. A failed test message
    // throws instead of returning a status.
    config_["smtp"]["port"] = 1;
    config_["smtp"]["host"] = "127.0.0.1";
    EXPECT_THROW(run(JobKind::ChannelTest, {}, {.channel = "email"}), KorvaneError);
    EXPECT_EQ(progress_.size(), 1u) << "only the log line before the failure";
    // Covers all three runs: even the device search was not started, though a drive was listed for
    // it.
    EXPECT_EQ(fake_.calls(), "") << "no drive is read for a test";
}

} // namespace
} // namespace korvane

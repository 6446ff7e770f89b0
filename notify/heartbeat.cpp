#include "notify/heartbeat.h"

#include "engine/base/error.h"
#include "engine/base/text.h"
#include "engine/log/log.h"
#include "notify/http_post.h"
#include "notify/report.h"

#include <fmt/format.h>

namespace korvane {

std::string heartbeat_summary(const std::vector<DeviceResult>& results, const OverallSummary& overall) {
    if (overall.problem_count == 0)
        return fmt::format("OK {}/{}", overall.total_count, overall.total_count);
    std::vector<std::string> problems;
    for (const DeviceResult& result : results)
        if (result.severity != Severity::Ok)
            problems.push_back(
                fmt::format("{}: {}",
                            escape_control_characters(result.label.empty() ? result.identity.name
                                                                           : result.label + " (" + result.identity.name + ")"),
                            result.issues.empty() ? std::string("-") : escape_control_characters(result.issues.front().message)));
    return fmt::format("{} {}/{} {}", severity_upper(overall.severity), overall.problem_count, overall.total_count,
                       join(problems, "; "));
}

void send_heartbeat(const HeartbeatSettings& heartbeat, bool failed, const std::string& text) {
    if (!heartbeat.refusal.empty())
        throw KorvaneError(heartbeat.refusal);
    const std::string target = heartbeat.target(failed);
    if (target.empty())
        throw KorvaneError(fmt::format("실패 알림 URL이 없어 실패를 하트비트로 알리지 않았습니다 ({}): heartbeat.fail_url을 "
                                       "설정해 주세요.",
                                       url_host(heartbeat.url)));
    const std::vector<std::string> secrets = url_secrets(target);
    HttpReply reply;
    try {
        reply = http_post(target, "https,http", "text/plain; charset=utf-8", text, {}, heartbeat.timeout_seconds);
    } catch (const KorvaneError& error) {
        throw KorvaneError(without_secrets(fmt::format("{} ({})", error.what(), url_host(target)), secrets));
    }
    if (reply.status < 200 || reply.status > 299)
        throw KorvaneError(fmt::format("HTTP {} ({})", reply.status, url_host(target)));
}

std::string ping_heartbeat(const HeartbeatSettings& heartbeat, bool failed, const std::string& text) {
    if (!heartbeat.configured())
        return {};
    try {
        send_heartbeat(heartbeat, failed, text);
        std::string said =
            fmt::format("{} 하트비트를 보냈습니다 ({}): {}", failed ? "실패" : "점검", url_host(heartbeat.target(failed)), text);
        log_info("{}", said);
        return said;
    } catch (const std::exception& error) {
        std::string said = std::string("하트비트를 보내지 못했습니다: ") + error.what();
        log_warning("{}", said);
        return said;
    }
}

std::unique_ptr<AlertChannel> make_heartbeat_test_channel(const HeartbeatSettings& heartbeat) {
    class HeartbeatTest final : public AlertChannel {
    public:
        explicit HeartbeatTest(const HeartbeatSettings& heartbeat) : heartbeat_(heartbeat) {}
        std::string_view name() const override { return "heartbeat"; }
        std::string_view title() const override { return "하트비트"; }
        bool configured() const override { return heartbeat_.configured(); }
        bool tells_the_user() const override { return false; }
        std::chrono::seconds time_limit() const override { return std::chrono::seconds(heartbeat_.timeout_seconds); }
        void send(const AlertMessage& message) override { send_heartbeat(heartbeat_, false, "TEST " + message.hostname); }
        AlertMessage test_message(const std::string& hostname) const override {
            return {MessageKind::Test, {}, {}, {}, {}, hostname};
        }
        std::optional<ChannelTestWords> test_words() const override {
            return ChannelTestWords{"하트비트 테스트 전송 완료",
                                    "하트비트 테스트 전송 완료: " + url_host(heartbeat_.url),
                                    "하트비트 테스트에 필요한 설정이 부족합니다.\n하트비트 URL을 확인해 주세요.",
                                    "입력값 오류: 하트비트 URL이 없습니다.",
                                    "하트비트 테스트",
                                    "테스트 하트비트를 보냈습니다.\n받는 쪽(healthchecks.io, Uptime Kuma 등)에서 확인해 주세요."};
        }

    private:
        const HeartbeatSettings& heartbeat_;
    };
    return std::make_unique<HeartbeatTest>(heartbeat);
}

} // namespace korvane

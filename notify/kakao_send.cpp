#include "notify/kakao_send.h"

#include "engine/base/error.h"
#include "engine/base/local_time.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "notify/kakao_auth.h"
#include "notify/kakao_text.h"

#include <algorithm>

namespace korvane {
namespace {

bool is_rejected_token(const std::string& failure) {
    return failure.find("401") != std::string::npos || failure.find("invalid_token") != std::string::npos ||
           failure.find("expired") != std::string::npos;
}

} // namespace

Json send_kakao_message(KakaoSettings& kakao, const std::string& text, std::optional<std::int64_t> timeout_seconds) {
    if (!kakao.enabled)
        throw KorvaneError("카카오 알림이 비활성화되어 있습니다.");
    if (kakao.link_url.empty())
        throw KorvaneError("카카오 링크 URL이 비어 있습니다.");
    const std::int64_t timeout = timeout_seconds.value_or(0) != 0 ? *timeout_seconds : kakao.timeout_seconds;

    Json template_object;
    template_object["object_type"] = "text";
    template_object["text"] = take_code_points(trim(text), kKakaoTextLimit);
    template_object["link"] = {{"web_url", kakao.link_url}, {"mobile_web_url", kakao.link_url}};
    template_object["button_title"] = kakao.button_title;
    const FormFields form{{"template_object", template_object.dump(-1, ' ', false, Json::error_handler_t::replace)}};
    const std::string url = kakao_api_base_url() + "/v2/api/talk/memo/default/send";
    const auto post = [&](const std::string& token) {
        return post_form_json(url, form, {{"Authorization", "Bearer " + token}}, timeout);
    };

    const std::string token = ensure_kakao_access_token(kakao, timeout);
    Json reply;
    try {
        reply = post(token);
    } catch (const KorvaneError& error) {
        if (!is_rejected_token(error.what()))
            throw;
        kakao.access_token.clear();
        reply = post(ensure_kakao_access_token(kakao, timeout));
    }
    if (const auto code = to_int(json_at(reply, {"result_code"})); code && *code != 0)
        throw KorvaneError("카카오 알림 발송 실패: result_code=" + std::to_string(*code));
    kakao.last_sent_at = format_iso_local(local_now());
    return reply;
}

std::unique_ptr<AlertChannel> make_kakao_channel(KakaoSettings& kakao) {
    class KakaoChannel final : public AlertChannel {
    public:
        explicit KakaoChannel(KakaoSettings& kakao) : kakao_(kakao) {}
        std::string_view name() const override { return "kakao"; }
        std::string_view title() const override { return "카카오"; }
        bool configured() const override { return kakao_.configured(); }
        std::chrono::seconds time_limit() const override { return std::chrono::seconds(kakao_.timeout_seconds); }
        void send(const AlertMessage& message) override {
            send_kakao_message(kakao_,
                               build_kakao_text(kakao_, message.results, message.overall, message.hostname, message.kind));
        }
        // The profile's text needs a drive to fill in: one that names the test.
        AlertMessage test_message(const std::string& hostname) const override {
            DeviceResult sample;
            sample.identity = {"Korvane", "-", "-", "-", "Korvane GUI TEST", "-", "-"};
            sample.severity = Severity::Warning;
            sample.issues = {{Severity::Warning, "카카오 테스트 메시지"}};
            sample.smart_passed = true;
            return {MessageKind::Test, {}, {}, {sample}, {Severity::Ok, 0, 1}, hostname};
        }
        std::optional<ChannelTestWords> test_words() const override {
            return ChannelTestWords{
                "카카오 테스트 발송 완료",
                "카카오 테스트 발송 완료",
                "카카오 테스트에 필요한 설정이 부족합니다.\nREST API 키 / Redirect URI / 링크 URL / 토큰을 확인해 주세요.",
                "입력값 오류: 카카오 테스트 설정이 부족합니다.",
                "카카오 테스트",
                "테스트 카톡을 발송했습니다.\n카카오톡 '나와의 채팅'을 확인해 주세요."};
        }

    private:
        KakaoSettings& kakao_;
    };
    return std::make_unique<KakaoChannel>(kakao);
}

} // namespace korvane

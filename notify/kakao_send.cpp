#include "notify/kakao_send.h"

#include "engine/error.h"
#include "engine/local_time.h"
#include "engine/readers.h"
#include "engine/text.h"
#include "notify/kakao_auth.h"
#include "notify/kakao_text.h"
#include "notify/smtp.h"

#include <algorithm>

namespace korvane {
namespace {

bool is_rejected_token(const std::string& failure) {
    return failure.find("401") != std::string::npos || failure.find("invalid_token") != std::string::npos ||
           failure.find("expired") != std::string::npos;
}

} // namespace

std::chrono::seconds alert_dispatch_bound(std::int64_t smtp_timeout_seconds, std::int64_t kakao_timeout_seconds) {
    return std::chrono::seconds(std::clamp<std::int64_t>(
        smtp_timeout_seconds + kakao_timeout_seconds + kDesktopAnswerWait.count(), 1, 600));
}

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

NotificationOutcome send_enabled_notifications(const SmtpSettings& smtp, KakaoSettings& kakao, const std::string& email_subject,
                                               const std::string& email_body, const std::string& kakao_text,
                                               const DesktopChannel& desktop, const DesktopAlert& desktop_alert) {
    NotificationOutcome outcome;
    if (smtp.configured()) {
        try {
            send_email(smtp, email_subject, email_body);
            outcome.sent.push_back("email");
        } catch (const std::exception& error) {
            outcome.errors.push_back(std::string("이메일 실패: ") + error.what());
        }
    }
    if (kakao.configured()) {
        try {
            send_kakao_message(kakao, kakao_text);
            outcome.sent.push_back("kakao");
        } catch (const std::exception& error) {
            outcome.errors.push_back(std::string("카카오 실패: ") + error.what());
        }
    }
    if (desktop) {
        std::string failure = "알림을 표시하지 못했습니다.";
        try {
            if (desktop(desktop_alert)) {
                outcome.sent.push_back("desktop");
                failure.clear();
            }
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!failure.empty())
            outcome.errors.push_back("데스크톱 알림 실패: " + failure);
    }
    if (outcome.sent.empty()) {
        if (!outcome.errors.empty())
            throw KorvaneError(join(outcome.errors, " / "));
        throw KorvaneError("활성화된 알림 채널이 없습니다. SMTP 또는 카카오 설정을 확인해 주세요.");
    }
    return outcome;
}

} // namespace korvane

#include "notify/kakao_auth.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/config/config_document.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "notify/http_post.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <optional>

namespace korvane {
namespace {

std::string base_url(const char* variable, const char* production) {
    const char* override_url = std::getenv(variable);
    if (!override_url || !*override_url)
        return production;
    std::string url = override_url;
    if (!url.starts_with("https://"))
        throw KorvaneError(fmt::format("{}에는 https 주소만 쓸 수 있습니다: {}", variable, url));
    while (url.ends_with('/'))
        url.pop_back();
    return url;
}

std::string stripped_member(const Json& section, std::string_view key) {
    const Json& value = json_at(section, {key});
    return is_set(value) ? trim(display_text(value)) : std::string();
}

// The service's message in an error object: `msg`, else `error_description`, else `fallback` member.
std::string service_message(const Json& reply, std::string_view fallback_key) {
    for (std::string_view key : {std::string_view("msg"), std::string_view("error_description"), fallback_key}) {
        const Json& value = json_at(reply, {key});
        if (is_set(value))
            return display_text(value);
    }
    return {};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent escapes and '+' as a blank, as in an HTML form.
std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return decode_utf8_lossy(out);
}

// The first value of `name` in the query of `url`, decoded.
std::optional<std::string> query_value(std::string_view url, std::string_view name) {
    const auto question = url.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    std::string_view query = url.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto equals = pair.find('=');
        if (form_decode(pair.substr(0, equals)) == name && equals != std::string_view::npos)
            return form_decode(pair.substr(equals + 1));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

} // namespace

std::string extract_kakao_authorize_code(const std::string& raw_value) {
    std::string text = trim(raw_value);
    if (text.empty())
        throw KorvaneError("인가 코드 또는 Redirect URL을 입력해 주세요.");
    if (text.find("error=") != std::string::npos) {
        for (const char* key : {"error_description", "error"})
            if (auto value = query_value(text, key); value && !value->empty())
                throw KorvaneError(*value);
        throw KorvaneError("카카오 로그인에서 오류가 반환되었습니다.");
    }
    if (text.find("code=") != std::string::npos)
        if (auto code = query_value(text, "code"); code && !trim(*code).empty())
            return trim(*code);
    return text;
}

std::string kakao_auth_base_url() { return base_url("KORVANE_KAKAO_AUTH_URL", KORVANE_KAKAO_AUTH_HOST_URL); }

std::string kakao_api_base_url() { return base_url("KORVANE_KAKAO_API_URL", KORVANE_KAKAO_API_HOST_URL); }

std::string form_urlencode(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += '&';
        for (const std::string* part : {&name, &value}) {
            for (unsigned char c : *part) {
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                    c == '_' || c == '~')
                    out += static_cast<char>(c);
                else if (c == ' ')
                    out += '+';
                else
                    out += fmt::format("%{:02X}", c);
            }
            if (part == &name)
                out += '=';
        }
    }
    return out;
}

std::string build_kakao_authorize_url(const std::string& rest_api_key, const std::string& redirect_uri, const std::string& scope,
                                      const std::string& prompt) {
    FormFields query{{"response_type", "code"}, {"client_id", trim(rest_api_key)}, {"redirect_uri", trim(redirect_uri)}};
    if (!trim(scope).empty())
        query.emplace_back("scope", trim(scope));
    if (!trim(prompt).empty())
        query.emplace_back("prompt", trim(prompt));
    return kakao_auth_base_url() + "/oauth/authorize?" + form_urlencode(query);
}

Json post_form_json(const std::string& url, const FormFields& form_fields, const FormFields& headers,
                    std::int64_t timeout_seconds) {
    const HttpReply answer = http_post(url, "https", "application/x-www-form-urlencoded;charset=utf-8",
                                       form_urlencode(form_fields), headers, timeout_seconds);
    const long status = answer.status;
    const std::string& text = answer.text;

    if (status < 200 || status > 299) {
        std::string message;
        const Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_object())
            message = service_message(parsed, "");
        if (message.empty())
            message = text.empty() ? reason_phrase(answer.status_line) : text;
        // A server may echo the request: mask what was sent (the REST key, tokens, secrets, codes), as sent
        // and in the form's encoding (either case of hex digits), then keep it short.
        std::vector<std::string> sent;
        const auto add_with_encodings = [&](const std::string& value) {
            sent.push_back(value);
            std::string encoded = form_urlencode({{"", value}}).substr(1);
            sent.push_back(encoded);
            for (std::size_t at = encoded.find('%'); at != std::string::npos && at + 2 < encoded.size();
                 at = encoded.find('%', at + 1))
                for (std::size_t digit = at + 1; digit <= at + 2; ++digit)
                    encoded[digit] = static_cast<char>(std::tolower(static_cast<unsigned char>(encoded[digit])));
            sent.push_back(encoded);
        };
        for (const auto& [name, value] : form_fields)
            if (name == "refresh_token" || name == "client_secret" || name == "code" || name == "client_id")
                add_with_encodings(value);
        for (const auto& [name, value] : headers)
            add_with_encodings(value.substr(value.rfind(' ') + 1)); // the token of "Bearer <token>"
        // Longest first, so a value is masked whole before a shorter one inside it is.
        std::sort(sent.begin(), sent.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        for (const std::string& value : sent) {
            if (value.size() < 8)
                continue;
            for (auto at = message.find(value); at != std::string::npos; at = message.find(value, at))
                message.replace(at, value.size(), "***");
        }
        if (count_code_points(message) > 300)
            message = take_code_points(message, 300) + "…";
        throw KorvaneError(fmt::format("HTTP {}: {}", status, message));
    }
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        throw KorvaneError("JSON 응답 파싱 실패: " + take_code_points(text, 300));
    if (!parsed.is_object())
        throw KorvaneError("JSON 응답 형식이 올바르지 않습니다.");
    if (is_set(json_at(parsed, {"error"})) || is_set(json_at(parsed, {"msg"})))
        throw KorvaneError(service_message(parsed, "error"));
    return parsed;
}

Json exchange_kakao_authorize_code(const std::string& rest_api_key, const std::string& redirect_uri, const std::string& code,
                                   const std::string& client_secret, std::int64_t timeout_seconds) {
    FormFields form{{"grant_type", "authorization_code"},
                    {"client_id", trim(rest_api_key)},
                    {"redirect_uri", trim(redirect_uri)},
                    {"code", trim(code)}};
    if (!trim(client_secret).empty())
        form.emplace_back("client_secret", trim(client_secret));
    return post_form_json(kakao_auth_base_url() + "/oauth/token", form, {}, timeout_seconds);
}

Json refresh_kakao_token_payload(const std::string& rest_api_key, const std::string& refresh_token,
                                 const std::string& client_secret, std::int64_t timeout_seconds) {
    FormFields form{{"grant_type", "refresh_token"}, {"client_id", trim(rest_api_key)}, {"refresh_token", trim(refresh_token)}};
    if (!trim(client_secret).empty())
        form.emplace_back("client_secret", trim(client_secret));
    return post_form_json(kakao_auth_base_url() + "/oauth/token", form, {}, timeout_seconds);
}

void update_kakao_tokens_from_payload(KakaoSettings& kakao, const Json& payload, LocalTime now) {
    const std::string access_token = stripped_member(payload, "access_token");
    const std::string refresh_token = stripped_member(payload, "refresh_token");
    const auto expires_in = to_int(json_at(payload, {"expires_in"}));
    const auto refresh_expires_in = to_int(json_at(payload, {"refresh_token_expires_in"}));
    std::string scope = stripped_member(payload, "scope");
    if (scope.empty())
        scope = kakao.scope;
    if (scope.empty())
        scope = kDefaultKakaoScope;

    // Tokens go into a header on the next request; one that could add a header is refused before it is kept.
    refuse_control_characters(access_token, "카카오 서버가 보낸 access_token");
    refuse_control_characters(refresh_token, "카카오 서버가 보낸 refresh_token");
    if (!access_token.empty())
        kakao.access_token = access_token;
    if (!refresh_token.empty())
        kakao.refresh_token = refresh_token;
    if (expires_in)
        kakao.access_token_expires_at = format_iso_local(now + std::chrono::seconds(*expires_in));
    if (refresh_expires_in)
        kakao.refresh_token_expires_at = format_iso_local(now + std::chrono::seconds(*refresh_expires_in));
    kakao.scope = scope;
    kakao.last_authorized_at = format_iso_local(now);
}

bool keep_renewed_kakao_tokens(const std::filesystem::path& config_path, const KakaoSettings& before,
                               const KakaoSettings& after) {
    using Member = std::pair<const char*, std::string KakaoSettings::*>;
    constexpr Member kTokenMembers[] = {{"access_token", &KakaoSettings::access_token},
                                        {"refresh_token", &KakaoSettings::refresh_token},
                                        {"access_token_expires_at", &KakaoSettings::access_token_expires_at},
                                        {"refresh_token_expires_at", &KakaoSettings::refresh_token_expires_at},
                                        {"scope", &KakaoSettings::scope},
                                        {"last_authorized_at", &KakaoSettings::last_authorized_at}};
    const bool renewed = before.last_authorized_at != after.last_authorized_at || before.access_token != after.access_token ||
                         before.refresh_token != after.refresh_token;
    const bool sent = before.last_sent_at != after.last_sent_at;
    if (!renewed && !sent)
        return false;
    // The window writes "YYYY-MM-DD HH:MM:SS", the engine "YYYY-MM-DDTHH:MM:SS"; both sort as text once alike.
    const auto comparable = [](const Json& value) {
        std::string time = value.is_string() ? trim(value.get<std::string>()) : std::string();
        std::replace(time.begin(), time.end(), 'T', ' ');
        return time;
    };
    try {
        const auto lock = lock_config_file(config_path);
        Json document = load_json_file(config_path);
        if (!document.contains("kakao") || !document["kakao"].is_object())
            document["kakao"] = Json::object();
        Json& kakao = document["kakao"];
        const Json before_write = kakao;
        if (renewed && comparable(json_at(kakao, {"last_authorized_at"})) > comparable(after.last_authorized_at))
            log_warning("카카오 토큰이 설정 파일에서 더 나중에 발급되어 있어 이번 실행에서 갱신한 토큰은 저장하지 않습니다");
        else if (renewed)
            for (const auto& [key, member] : kTokenMembers)
                kakao[key] = after.*member;
        if (sent && comparable(after.last_sent_at) > comparable(json_at(kakao, {"last_sent_at"})))
            kakao["last_sent_at"] = after.last_sent_at;
        if (kakao == before_write)
            return false;
        save_config_file(config_path, document);
        log_info("갱신된 카카오 토큰과 발송 시각을 설정 파일에 저장했습니다: {}", utf8_text(config_path));
        return true;
    } catch (const std::exception& error) {
        log_error(
            "갱신된 카카오 토큰을 설정 파일에 저장하지 못했습니다 (다음 발송 때 카카오 로그인이 다시 필요할 수 있습니다): {}",
            error.what());
        return false;
    }
}

std::string ensure_kakao_access_token(KakaoSettings& kakao, std::int64_t timeout_seconds) {
    if (!kakao.refusal.empty())
        throw KorvaneError(kakao.refusal);
    if (!kakao.access_token.empty())
        return kakao.access_token;
    if (kakao.rest_api_key.empty() || kakao.refresh_token.empty())
        throw KorvaneError("카카오 액세스 토큰이 없고 리프레시 토큰도 준비되지 않았습니다.");
    const Json payload =
        refresh_kakao_token_payload(kakao.rest_api_key, kakao.refresh_token, kakao.client_secret, timeout_seconds);
    update_kakao_tokens_from_payload(kakao, payload);
    if (kakao.access_token.empty())
        throw KorvaneError("카카오 토큰 갱신 후에도 액세스 토큰이 없습니다.");
    return kakao.access_token;
}

} // namespace korvane

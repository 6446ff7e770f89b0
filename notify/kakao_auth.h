#pragma once

#include "engine/base/json.h"
#include "engine/base/local_time.h"
#include "engine/config/settings.h"
#include "notify/http_post.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

using FormFields = std::vector<std::pair<std::string, std::string>>;

/// Base URLs of Kakao's authorization and API servers: the production hosts, unless the environment
/// names others (KORVANE_KAKAO_AUTH_URL, KORVANE_KAKAO_API_URL), which must be https.
std::string kakao_auth_base_url();
std::string kakao_api_base_url();

/// `application/x-www-form-urlencoded`: UTF-8, blanks as '+', everything but A-Z a-z 0-9 - . _ ~ escaped.
std::string form_urlencode(const FormFields& fields);

std::string build_kakao_authorize_url(const std::string& rest_api_key, const std::string& redirect_uri,
                                      const std::string& scope = std::string(kDefaultKakaoScope),
                                      const std::string& prompt = "login");

/// POSTs a form and returns the reply's JSON object; every failure is a KorvaneError with the text the
/// callers show (HTTP status and the service's message, network errors, malformed replies).
Json post_form_json(const std::string& url, const FormFields& form_fields, const FormFields& headers = {},
                    std::int64_t timeout_seconds = 30);

Json exchange_kakao_authorize_code(const std::string& rest_api_key, const std::string& redirect_uri, const std::string& code,
                                   const std::string& client_secret = "", std::int64_t timeout_seconds = 30);

Json refresh_kakao_token_payload(const std::string& rest_api_key, const std::string& refresh_token,
                                 const std::string& client_secret = "", std::int64_t timeout_seconds = 30);

/// Takes a token reply into the Kakao settings: tokens, expiry times, scope, last_authorized_at.
void update_kakao_tokens_from_payload(KakaoSettings& kakao, const Json& payload, LocalTime now = local_now());

/// The authorization code in what the user pasted: a whole redirect URL or the bare code. Fails with the
/// service's error description when the URL carries an error.
std::string extract_kakao_authorize_code(const std::string& raw_value);

/// Writes what a run renewed of the Kakao settings (`after` against `before`: the tokens with their expiry
/// and issue times and scope, and the time of sending) into the configuration file as it is on disk now,
/// under the file's lock, keeping every other member and its order. Tokens issued later than this renewal
/// (a later `last_authorized_at` in the file, say from the Kakao page) are kept. Called at the end of every
/// sending run, whether the send that followed the renewal succeeded or not: Kakao no longer accepts the
/// refresh token it replaced. Logs what it did; a failure is logged, never thrown, so the run's own outcome
/// stands. Returns whether the file changed.
bool keep_renewed_kakao_tokens(const std::filesystem::path& config_path, const KakaoSettings& before, const KakaoSettings& after);

/// Runs keep_renewed_kakao_tokens when it goes out of scope, however the sending in its scope ended.
class KakaoTokenKeeper {
public:
    KakaoTokenKeeper(std::filesystem::path config_path, const KakaoSettings& live)
        : config_path_(std::move(config_path)), before_(live), live_(live) {}
    KakaoTokenKeeper(const KakaoTokenKeeper&) = delete;
    KakaoTokenKeeper& operator=(const KakaoTokenKeeper&) = delete;
    ~KakaoTokenKeeper() { keep_renewed_kakao_tokens(config_path_, before_, live_); }

private:
    std::filesystem::path config_path_;
    KakaoSettings before_;
    const KakaoSettings& live_;
};

/// The stored access token, or a fresh one from the refresh token (kept in `kakao`).
std::string ensure_kakao_access_token(KakaoSettings& kakao, std::int64_t timeout_seconds = 30);

} // namespace korvane

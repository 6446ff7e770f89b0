#include "notify/smtp.h"

#include "engine/base/digest.h"
#include "engine/base/error.h"
#include "engine/base/local_time.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/platform/platform.h"
#include "notify/curl_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>

namespace korvane {
namespace {

// A header value may not break the header block.
std::string header_value(std::string value) {
    std::replace(value.begin(), value.end(), '\r', ' ');
    std::replace(value.begin(), value.end(), '\n', ' ');
    return value;
}

// RFC 2047 encoded words of at most 75 characters, cut between UTF-8 characters, folded onto new lines.
std::string encode_header_text(const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; }))
        return text;
    constexpr std::size_t kMaxChunk = 45; // 60 base64 characters + "=?utf-8?b??=" stays within 75
    std::string encoded;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(start + kMaxChunk, text.size());
        while (end < text.size() && end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        if (!encoded.empty())
            encoded += "\r\n ";
        encoded += "=?utf-8?b?" + base64_encode(std::string_view(text).substr(start, end - start)) + "?=";
        start = end;
    }
    return encoded;
}

struct UploadSource {
    std::string_view remaining;
};

size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<UploadSource*>(user);
    const size_t n = std::min(size * count, source->remaining.size());
    std::memcpy(buffer, source->remaining.data(), n);
    source->remaining.remove_prefix(n);
    return n;
}

} // namespace

std::string mail_date(std::chrono::system_clock::time_point now, LocalTime local) {
    using namespace std::chrono;
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto offset = round<minutes>(local.time_since_epoch() - duration_cast<seconds>(now.time_since_epoch())).count();
    const local_days day = floor<days>(local);
    const year_month_day date(day);
    const hh_mm_ss clock(local - day);
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} {}{:02}{:02}", kDays[weekday(day).c_encoding()],
                       static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                       static_cast<int>(date.year()), clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                       offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
}

std::string mail_message_id(const std::string& from, const std::string& host) {
    const auto domain_of = [](std::string_view text) {
        std::string domain;
        for (const char c : text)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')
                domain += c;
        return domain;
    };
    const auto at = from.rfind('@');
    std::string domain = at == std::string::npos ? std::string() : domain_of(from.substr(at + 1));
    if (domain.empty())
        domain = domain_of(host);
    std::random_device random;
    const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
    return fmt::format("<{:x}.{:08x}{:08x}@{}>", ticks, random(), random(), domain.empty() ? "korvane.invalid" : domain);
}

std::string build_mail_message(const std::string& from, const std::string& to, const std::string& cc, const std::string& subject,
                               const std::string& body, const std::string& date, const std::string& message_id) {
    std::string message = "Subject: " + encode_header_text(header_value(subject)) + "\r\n";
    message += "From: " + header_value(from) + "\r\n";
    message += "To: " + header_value(to) + "\r\n";
    if (!cc.empty())
        message += "Cc: " + header_value(cc) + "\r\n";
    message += "Date: " + date + "\r\nMessage-ID: " + message_id + "\r\n";
    message += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n";
    const std::string encoded = base64_encode(body);
    for (std::size_t i = 0; i < encoded.size(); i += 76)
        message += encoded.substr(i, 76) + "\r\n";
    return message;
}

void send_email(const SmtpSettings& settings, const std::string& subject, const std::string& body) {
    if (settings.host.empty() || settings.from_addr.empty() || !settings.to_addrs_given)
        throw KorvaneError("SMTP 설정(host, from_addr, to_addrs)이 부족합니다.");
    if (!settings.refusal.empty())
        throw KorvaneError(settings.refusal);
    if (settings.to.empty() && settings.cc.empty())
        throw KorvaneError("수신자가 없어 메일을 보낼 수 없습니다. (to_addrs에 빈 주소만 있습니다)");

    const std::string message = build_mail_message(settings.from_addr, join(settings.to, ", "), join(settings.cc, ", "), subject,
                                                   body, mail_date(std::chrono::system_clock::now(), local_now()),
                                                   mail_message_id(settings.from_addr, host_name()));
    UploadSource source{message};

    CurlClient client;
    const std::string host = settings.host.find(':') != std::string::npos ? "[" + settings.host + "]" : settings.host;
    const std::string url = fmt::format("{}://{}:{}", settings.use_ssl ? "smtps" : "smtp", host, settings.port);
    client.set(CURLOPT_URL, url.c_str());
    client.set(CURLOPT_USE_SSL, static_cast<long>(settings.use_ssl || settings.starttls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    if (!settings.username.empty()) {
        client.set(CURLOPT_USERNAME, settings.username.c_str());
        client.set(CURLOPT_PASSWORD, settings.password.c_str());
    }
    const std::string mail_from = "<" + settings.from_addr + ">";
    client.set(CURLOPT_MAIL_FROM, mail_from.c_str());
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> recipients(nullptr, curl_api().slist_free_all);
    for (const auto& address : settings.to)
        recipients.reset(curl_api().slist_append(recipients.release(), ("<" + trim(address) + ">").c_str()));
    for (const auto& address : settings.cc)
        recipients.reset(curl_api().slist_append(recipients.release(), ("<" + trim(address) + ">").c_str()));
    client.set(CURLOPT_MAIL_RCPT, recipients.get());
    client.set(CURLOPT_UPLOAD, 1L);
    client.set(CURLOPT_READFUNCTION, &read_upload);
    client.set(CURLOPT_READDATA, &source);
    client.set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    // The time-out bounds the connection and, as a stall limit, every later exchange.
    client.set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.timeout_seconds));
    // The whole transaction, not just each wait: a server that trickles replies must not hold the run (and
    // the alert lock) without end.
    client.set(CURLOPT_TIMEOUT, static_cast<long>(settings.timeout_seconds));
    client.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    client.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.timeout_seconds));
    try {
        client.perform();
    } catch (const KorvaneError& error) {
        const std::string& reply = client.last_server_reply();
        if (!reply.empty() && (reply.front() == '4' || reply.front() == '5'))
            throw KorvaneError(fmt::format("{} (서버 응답: {})", error.what(), reply));
        throw;
    }
}

std::unique_ptr<AlertChannel> make_mail_channel(const SmtpSettings& smtp) {
    class MailChannel final : public AlertChannel {
    public:
        explicit MailChannel(const SmtpSettings& smtp) : smtp_(smtp) {}
        std::string_view name() const override { return "email"; }
        std::string_view title() const override { return "이메일"; }
        bool configured() const override { return smtp_.configured(); }
        std::chrono::seconds time_limit() const override { return std::chrono::seconds(smtp_.timeout_seconds); }
        void send(const AlertMessage& message) override { send_email(smtp_, message.subject, message.body); }
        AlertMessage test_message(const std::string& hostname) const override {
            return {MessageKind::Test,
                    "[KORVANE][GUI TEST] " + hostname,
                    fmt::format("Korvane GUI 테스트 메일\n\n호스트: {}\n시각: {}\n\n이 메일이 도착하면 SMTP 설정이 정상입니다.\n",
                                hostname, format_display_local(local_now())),
                    {},
                    {},
                    hostname};
        }
        std::optional<ChannelTestWords> test_words() const override {
            return ChannelTestWords{"SMTP 테스트 메일 발송 완료",
                                    "SMTP 테스트 메일 발송 완료",
                                    "SMTP 테스트에 필요한 메일 설정이 부족합니다.",
                                    "입력값 오류: SMTP 테스트 설정이 부족합니다.",
                                    "SMTP 테스트",
                                    "테스트 메일을 발송했습니다.\n수신 주소를 확인해 주세요."};
        }

    private:
        const SmtpSettings& smtp_;
    };
    return std::make_unique<MailChannel>(smtp);
}

} // namespace korvane

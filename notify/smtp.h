#pragma once

#include "engine/base/local_time.h"
#include "engine/config/settings.h"
#include "notify/channel.h"

#include <chrono>
#include <string>

namespace korvane {

/// The Date header's value (RFC 5322): the local time `local` with its offset from UTC at `now`,
/// "Mon, 04 Jan 2027 09:00:00 +0900".
std::string mail_date(std::chrono::system_clock::time_point now, LocalTime local);

/// A Message-ID no other message has, "<...@domain>": the sender's domain, else the computer's name.
std::string mail_message_id(const std::string& from, const std::string& host);

/// The message as it goes on the wire: headers (the subject RFC 2047-encoded when not ASCII; Date and Message-ID,
/// without which mail providers take a message for spam), one UTF-8 text part in base64, CR LF line ends.
std::string build_mail_message(const std::string& from, const std::string& to, const std::string& cc, const std::string& subject,
                               const std::string& body, const std::string& date, const std::string& message_id);

/// Submits one plain-text mail over implicit TLS, STARTTLS or a plain connection, as `smtp` says.
void send_email(const SmtpSettings& settings, const std::string& subject, const std::string& body);

/// The mail channel: sends `subject` over `body` to the configured recipients.
std::unique_ptr<AlertChannel> make_mail_channel(const SmtpSettings& smtp);

} // namespace korvane

#pragma once

#include "engine/config/settings.h"
#include "notify/channel.h"

#include <string>

namespace korvane {

/// The message as it goes on the wire: headers (the subject RFC 2047-encoded when not ASCII), one
/// UTF-8 text part in base64, CR LF line ends.
std::string build_mail_message(const std::string& from, const std::string& to, const std::string& cc, const std::string& subject,
                               const std::string& body);

/// Submits one plain-text mail over implicit TLS, STARTTLS or a plain connection, as `smtp` says.
void send_email(const SmtpSettings& settings, const std::string& subject, const std::string& body);

/// The mail channel: sends `subject` over `body` to the configured recipients.
std::unique_ptr<AlertChannel> make_mail_channel(const SmtpSettings& smtp);

} // namespace korvane

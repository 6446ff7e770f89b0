#pragma once

#include "engine/base/json.h"
#include "engine/base/local_time.h"
#include "engine/config/settings.h"
#include "engine/drive/device_result.h"
#include "notify/channel.h"
#include "notify/report.h"

#include <map>
#include <string>
#include <vector>

namespace korvane {

/// Longest text the message service shows; longer texts are cut to 197 characters and "...".
inline constexpr std::size_t kKakaoTextLimit = 200;

/// A context value as text: `empty_text` for null or a blank text.
std::string stringify_notification_value(const Json& value, const std::string& empty_text = "-");

/// The first `max_count` issue messages joined by "; ", or "이슈 없음".
std::string message_issue_summary(const DeviceResult& item, std::size_t max_count = 2);

/// The first drive with a problem, else the first drive, else an empty record.
DeviceResult build_notification_primary_item(const std::vector<DeviceResult>& results);

using KakaoTemplateContext = std::map<std::string, std::string, std::less<>>;

KakaoTemplateContext build_kakao_template_context(const std::vector<DeviceResult>& results, const OverallSummary& overall,
                                                  const std::string& hostname, MessageKind kind = MessageKind::Alert,
                                                  LocalTime now = local_now());

/// Fills `template_text`: {name} by the context ("-" for unknown names), {{ and }} as braces, width and
/// alignment after ":" (as in {device:>12}) applied to the text. Throws KorvaneError on a malformed template.
std::string render_kakao_template(const std::string& template_text, const KakaoTemplateContext& context);

/// The finished message, at most 200 characters.
std::string build_kakao_text(const KakaoSettings& kakao, const std::vector<DeviceResult>& results, const OverallSummary& overall,
                             const std::string& hostname, MessageKind kind = MessageKind::Alert, LocalTime now = local_now());

/// The desktop notification of an alert or an all-clear: the mail subject as its title, and one line per
/// problem drive (at most three, then "외 N개") made from the message's parts.
DesktopAlert build_desktop_alert(const std::vector<DeviceResult>& results, const OverallSummary& overall,
                                 const std::string& hostname, MessageKind kind = MessageKind::Alert);

} // namespace korvane

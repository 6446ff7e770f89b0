#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// Valid UTF-8 with every invalid byte sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

/// CR LF and lone CR become LF.
std::string normalize_line_breaks(std::string_view text);

/// The first `count` code points of UTF-8 `text`.
std::string take_code_points(std::string_view text, std::size_t count);

/// Number of code points in UTF-8 `text`.
std::size_t count_code_points(std::string_view text);

/// `text` without white space at its end.
std::string trim_end(std::string_view text);
/// ASCII letters in lower case; other bytes (UTF-8 included) as they are.
std::string ascii_lower(std::string text);

/// `text` with every control character shown as an escape (\r, \n, \t, \x1b …), so text from a drive or a
/// server cannot start a line of its own in a log; cut after `limit` bytes (at a character boundary) with
/// " …(N바이트 생략)".
std::string escape_control_characters(std::string_view text, std::size_t limit = 16 * 1024);

/// The refusal naming `field` (not the value, which may be a secret) when `value` holds a control character:
/// in an address, a host name or a token one would add commands or headers on the wire. Empty otherwise.
std::string control_character_refusal(std::string_view value, std::string_view field);

/// Throws KorvaneError with control_character_refusal's text when it has one.
void refuse_control_characters(std::string_view value, std::string_view field);

/// The parts joined with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

/// A whole number with commas between groups of three digits: "26,409".
std::string with_thousands(long long value);

} // namespace korvane

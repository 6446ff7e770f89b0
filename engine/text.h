#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {

/// Valid UTF-8 with every invalid byte sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

/// CR LF and lone CR become LF.
std::string normalize_line_breaks(std::string_view text);

/// The first `count` code points of UTF-8 `text`.
std::string take_code_points(std::string_view text, std::size_t count);

} // namespace korvane

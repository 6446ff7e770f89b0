#pragma once

#include <string>
#include <string_view>

namespace korvane {

/// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

/// Lower-case hexadecimal SHA-1 of the bytes.
std::string sha1_hex(std::string_view bytes);

/// Standard base64 (with padding), no line breaks.
std::string base64_encode(std::string_view bytes);

} // namespace korvane

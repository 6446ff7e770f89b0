#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

/// A path from the UTF-8 text the program works in, and back. On Windows the narrow forms of
/// std::filesystem::path use another encoding, so a Korean folder name would come out garbled.
inline std::filesystem::path utf8_path(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(text);
#endif
}

inline std::string utf8_text(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

} // namespace korvane

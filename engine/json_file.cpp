#include "engine/json_file.h"

#include "engine/error.h"
#include "engine/platform.h"
#include "engine/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace korvane {

void ensure_parent_dir(const std::filesystem::path& path) {
    const auto parent = std::filesystem::absolute(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
}

void refuse_special_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw KorvaneError(fmt::format("일반 파일이 아니므로 읽거나 쓰지 않습니다: {}", utf8_text(path)));
}

Json parse_json_text(std::string_view text, int outer_depth) {
    // The position only: what was read may hold a password.
    const auto syntax_error = [&](std::size_t at) {
        const std::string_view before = text.substr(0, at);
        const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
        return KorvaneError(fmt::format("JSON 구문 오류: {}번째 줄 {}번째 글자", 1 + std::count(before.begin(), before.end(), '\n'),
                                        1 + count_code_points(before.substr(line_start))));
    };
    int depth = outer_depth;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The parser takes a NUL byte for the end of the text and would ignore whatever follows it.
        if (c == '\0')
            throw syntax_error(i);
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                throw KorvaneError(fmt::format("JSON이 너무 깊게 중첩되어 있습니다 (최대 {}단계).", kMaxJsonDepth));
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& error) {
        // error.what() quotes the text read ("last read: ..."), so only the position is reported.
        throw syntax_error(std::min<std::size_t>(error.byte > 0 ? error.byte - 1 : 0, text.size()));
    } catch (const Json::exception&) {
        // A number too large for a double; this message quotes the text too.
        throw KorvaneError("JSON 구문 오류: 표현할 수 없을 만큼 큰 숫자가 있습니다");
    }
}

Json load_json_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    refuse_special_file(path);
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > max_bytes)
        throw KorvaneError(fmt::format("파일이 너무 큽니다 ({}바이트, 최대 {}바이트): {}", size, max_bytes, utf8_text(path)));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw KorvaneError(fmt::format("{}: '{}'", std::strerror(errno), utf8_text(path)));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        throw KorvaneError(fmt::format("파일을 읽지 못했습니다: '{}'", utf8_text(path)));
    std::string text = std::move(buffer).str();
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    Json data;
    try {
        data = parse_json_text(text);
    } catch (const KorvaneError& error) {
        throw KorvaneError(fmt::format("{}: {}", error.what(), utf8_text(path)));
    }
    if (!data.is_object())
        throw KorvaneError(fmt::format("설정 파일 형식이 올바르지 않습니다: {}", utf8_text(path)));
    return data;
}

std::string render_json_file(const Json& data) {
    std::string text = data.dump(2, ' ', false, Json::error_handler_t::replace);
    if constexpr (kLineBreak != "\n") {
        std::string converted;
        converted.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            if (c == '\n')
                converted += kLineBreak;
            else
                converted += c;
        }
        text = std::move(converted);
    }
    return text;
}

void save_json_file(const std::filesystem::path& path, const Json& data, bool owner_only) {
    refuse_special_file(path);
    ensure_parent_dir(path);
    write_file_atomically(path, render_json_file(data), owner_only);
}

std::filesystem::path set_file_aside(const std::filesystem::path& path, LocalTime now) {
    std::string aside = utf8_text(path) + ".bad-";
    for (char c : format_iso_local(now)) // YYYYMMDD-HHMMSS
        if (c != '-' && c != ':')
            aside += c == 'T' ? '-' : c;
    std::filesystem::rename(path, utf8_path(aside));
    return utf8_path(aside);
}

std::filesystem::path resolve_path(const std::filesystem::path& base_dir, const std::optional<std::string>& raw_value,
                                   const std::filesystem::path& default_path) {
    if (!raw_value || raw_value->empty())
        return default_path;
    const std::filesystem::path raw = utf8_path(*raw_value);
    if (raw.is_absolute())
        return raw;
    // Links on the way are resolved, the file's own name is not: a link planted in the file's place stays a
    // link, for the code that opens it to refuse.
    const auto joined = std::filesystem::absolute(base_dir / raw).lexically_normal();
    return std::filesystem::weakly_canonical(joined.parent_path()) / joined.filename();
}

} // namespace korvane

#include "engine/json_file.h"

#include "engine/error.h"
#include "engine/platform.h"

#include <fmt/format.h>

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

Json load_json_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw KorvaneError(fmt::format("{}: '{}'", std::strerror(errno), path.string()));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        throw KorvaneError(fmt::format("파일을 읽지 못했습니다: '{}'", path.string()));
    std::string text = std::move(buffer).str();
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    Json data;
    try {
        data = Json::parse(text);
    } catch (const Json::parse_error& error) {
        throw KorvaneError(error.what());
    }
    if (!data.is_object())
        throw KorvaneError(fmt::format("설정 파일 형식이 올바르지 않습니다: {}", path.string()));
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

void save_json_file(const std::filesystem::path& path, const Json& data) {
    ensure_parent_dir(path);
    write_file_atomically(path, render_json_file(data));
}

std::filesystem::path resolve_path(const std::filesystem::path& base_dir, const std::optional<std::string>& raw_value,
                                   const std::filesystem::path& default_path) {
    if (!raw_value || raw_value->empty())
        return default_path;
    const std::filesystem::path raw(*raw_value);
    if (raw.is_absolute())
        return raw;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(base_dir / raw));
}

} // namespace korvane

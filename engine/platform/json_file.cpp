#include "engine/platform/json_file.h"

#include "engine/base/error.h"
#include "engine/base/text.h"
#include "engine/platform/platform.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace korvane {
namespace {

// The library's id for a number too large for a double.
constexpr int kNumberOutOfRange = 406;

// Builds a document from the parser's events. The library's own builder looks up every member among those
// read before it (an ordered object is a list), which makes an object of n members cost n² steps; here a
// large object keeps an index of its member names, so reading stays linear. As with the library's builder,
// a repeated name keeps its first place and takes its last value.
class DocumentBuilder {
public:
    using Members = Json::object_t::Container;

    bool null() { return add(Json()); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
    bool string(std::string& value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return add(Json(std::move(value))); }
    bool start_object(std::size_t) {
        open_.push_back({Json::object(), {}, {}});
        return true;
    }
    bool key(std::string& name) {
        open_.back().key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        open_.push_back({Json::array(), {}, {}});
        return true;
    }
    bool end_array() { return close(); }
    bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& error) {
        error_byte_ = byte;
        error_id_ = error.id;
        return false;
    }

    Json take() { return std::move(root_); }
    std::size_t error_byte() const { return error_byte_; }
    int error_id() const { return error_id_; }

private:
    // Below this many members a look along the list is cheaper than an index.
    static constexpr std::size_t kIndexFrom = 16;

    struct Open {
        Json value;
        std::string key;
        std::unordered_map<std::string, std::size_t> index;
    };

    bool close() {
        Json value = std::move(open_.back().value);
        open_.pop_back();
        return add(std::move(value));
    }

    bool add(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Open& parent = open_.back();
        if (parent.value.is_array()) {
            parent.value.get_ref<Json::array_t&>().push_back(std::move(value));
            return true;
        }
        Members& members = parent.value.get_ref<Json::object_t&>();
        std::optional<std::size_t> existing;
        if (members.size() < kIndexFrom) {
            for (std::size_t i = 0; i < members.size(); ++i)
                if (members[i].first == parent.key)
                    existing = i;
        } else {
            if (parent.index.empty())
                for (std::size_t i = 0; i < members.size(); ++i)
                    parent.index.emplace(members[i].first, i);
            if (const auto it = parent.index.find(parent.key); it != parent.index.end())
                existing = it->second;
            else
                parent.index.emplace(parent.key, members.size());
        }
        if (existing)
            members[*existing].second = std::move(value);
        else
            members.emplace_back(std::move(parent.key), std::move(value));
        return true;
    }

    std::vector<Open> open_;
    Json root_;
    std::size_t error_byte_ = 0;
    int error_id_ = 0;
};

} // namespace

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
        return KorvaneError(fmt::format("JSON 구문 오류: {}번째 줄 {}번째 글자",
                                        1 + std::count(before.begin(), before.end(), '\n'),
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
    DocumentBuilder builder;
    if (Json::sax_parse(text.begin(), text.end(), &builder))
        return builder.take();
    // The parser's own message quotes the text read ("last read: ..."), so only the position is reported.
    if (builder.error_id() == kNumberOutOfRange)
        throw KorvaneError("JSON 구문 오류: 표현할 수 없을 만큼 큰 숫자가 있습니다");
    throw syntax_error(std::min<std::size_t>(builder.error_byte() > 0 ? builder.error_byte() - 1 : 0, text.size()));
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
    std::filesystem::path raw = utf8_path(*raw_value);
    if (raw.is_absolute())
        return raw;
    // Links on the way are resolved, the file's own name is not: a link planted in the file's place stays a
    // link, for the code that opens it to refuse.
    const auto joined = std::filesystem::absolute(base_dir / raw).lexically_normal();
    return std::filesystem::weakly_canonical(joined.parent_path()) / joined.filename();
}

} // namespace korvane

#include "engine/base/readers.h"

#include "engine/base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace korvane {
namespace {

const Json& null_json() {
    static const Json null_value;
    return null_value;
}

const Json& empty_object() {
    static const Json empty = Json::object();
    return empty;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::int64_t clamp_double(double value) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value); // truncates toward zero
}

std::optional<std::int64_t> text_to_int(std::string_view raw) {
    std::string text;
    for (char c : trim(raw))
        if (c != ',')
            text += c;
    std::size_t start = 0;
    while (start < text.size() && !is_digit(text[start]))
        ++start;
    if (start == text.size())
        return std::nullopt;
    const bool negative = start > 0 && text[start - 1] == '-';
    // Accumulate up to 2^63 so that both ends of the int64 range are reachable; anything longer clamps.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (std::size_t i = start; i < text.size() && is_digit(text[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return magnitude >= limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(magnitude);
}

} // namespace

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
    const std::string stripped = trim(text);
    std::size_t at = 0;
    const bool negative = at < stripped.size() && stripped[at] == '-';
    if (at < stripped.size() && (stripped[at] == '-' || stripped[at] == '+'))
        ++at;
    std::string digits;
    while (at < stripped.size() && is_digit(stripped[at]))
        digits += stripped[at++];
    if (digits.empty())
        return std::nullopt;
    // Thousands written apart: "1,440" and "1 440", in groups of three.
    const auto group_at = [&](std::size_t i) {
        return i + 4 <= stripped.size() && (stripped[i] == ',' || stripped[i] == ' ') && is_digit(stripped[i + 1]) &&
               is_digit(stripped[i + 2]) && is_digit(stripped[i + 3]) && (i + 4 == stripped.size() || !is_digit(stripped[i + 4]));
    };
    while (group_at(at)) {
        digits.append(stripped, at + 1, 3);
        at += 4;
    }
    // A unit may follow ("70°C", "30 s"); more digits may not ("12.5", "5 5").
    if (std::any_of(stripped.begin() + static_cast<std::ptrdiff_t>(at), stripped.end(), is_digit))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return negative ? -value : value;
}

const Json& json_at(const Json& data, std::initializer_list<std::string_view> keys) {
    const Json* current = &data;
    for (std::string_view key : keys) {
        if (!current->is_object())
            return null_json();
        auto it = current->find(key);
        if (it == current->end())
            return null_json();
        current = &*it;
    }
    return *current;
}

std::optional<std::int64_t> to_int(const Json& value) {
    switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto raw = value.get<std::uint64_t>();
        constexpr auto max = std::numeric_limits<std::int64_t>::max();
        return raw > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(raw);
    }
    case Json::value_t::number_float: {
        const double raw = value.get<double>();
        if (std::isnan(raw))
            return std::nullopt;
        return clamp_double(raw);
    }
    case Json::value_t::string: return text_to_int(value.get_ref<const std::string&>());
    default: return std::nullopt;
    }
}

std::string normalize_name(std::string_view name) {
    std::string out;
    bool pending_separator = false;
    for (char c : trim(name)) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if ((lower >= 'a' && lower <= 'z') || is_digit(lower)) {
            if (pending_separator && !out.empty())
                out += '_';
            pending_separator = false;
            out += lower;
        } else {
            pending_separator = true;
        }
    }
    return out;
}

bool is_set(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary: return !value.empty();
    }
    return false;
}

bool read_flag(const Json& section, std::string_view key, bool default_value) {
    if (!section.is_object())
        return default_value;
    auto it = section.find(key);
    if (it == section.end())
        return default_value;
    // A flag written by hand as a word: "false", "no", "off" or "0" is off, whatever its case.
    if (it->is_string())
        for (const char* off : {"false", "no", "off", "0"})
            if (ascii_lower(trim(it->get_ref<const std::string&>())) == off)
                return false;
    return is_set(*it);
}

const Json& section_or_empty(const Json& config, std::string_view key) {
    const Json& section = json_at(config, {key});
    return section.is_object() ? section : empty_object();
}

std::string display_text(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
    case Json::value_t::string: return value.get<std::string>();
    default: return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

std::string trim(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin]))
        ++begin;
    while (end > begin && is_space(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

} // namespace korvane

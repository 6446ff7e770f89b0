#pragma once

#include "engine/base/json.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

/// Walks nested objects; null when a step is not an object or the member is missing.
const Json& json_at(const Json& data, std::initializer_list<std::string_view> keys);

/// Reads a whole number from numbers, truth values and texts such as "38 (Min/Max 21/52)" or "1,024".
/// Values beyond 64 bits are clamped to the int64 range.
std::optional<std::int64_t> to_int(const Json& value);

/// A text that holds one whole number: blanks around it, one sign, thousands apart in groups of three
/// ("1,440", "1 440") and a unit after it ("70°C") are allowed; a second number ("12.5", "5 5") or none is
/// not, nor a value beyond the int64 range. The configuration's numbers are read this way by the check and
/// the form alike, so neither takes "1 440" for 1.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

/// Lower case, every run of other characters than a-z and 0-9 as one underscore, none at the ends.
std::string normalize_name(std::string_view name);

/// A present value counts as on unless it is false, null, 0, an empty text, an empty list or an empty map.
bool is_set(const Json& value);

/// A flag of a configuration section: the default when the key is absent, otherwise `is_set`.
bool read_flag(const Json& section, std::string_view key, bool default_value);

/// The section as an object, or an empty object when it is missing or of another kind.
const Json& section_or_empty(const Json& config, std::string_view key);

/// A value as text, the way log lines and messages show it: True/False/None, numbers in decimal,
/// texts as themselves.
std::string display_text(const Json& value);

/// Removes white space at both ends.
std::string trim(std::string_view text);

} // namespace korvane

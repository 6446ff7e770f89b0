#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

/// How a member of the configuration is stored, shown on the settings pages and read by the check.
enum class FieldKind {
    Text,      ///< a text, stripped
    Flag,      ///< true or false; a check box
    Number,    ///< a whole number; blank or 0 stands for the default
    Limit,     ///< a whole number a drive is judged against; blank, or written as anything but a number: not judged
    Addresses, ///< a list of mail addresses; one text in the form, entries apart by ',' or ';'
    Devices,   ///< the drives to read; one line per drive in the form
    Stamp,     ///< a time the program writes; "-" in the form while there is none
    Path,      ///< a file path the form does not show
};

/// What sets a member apart from others of its kind.
enum FieldTrait : unsigned {
    kPrivate = 1u << 0,           ///< the file is its owner's alone while it holds one
    kSecret = kPrivate | 1u << 5, ///< private, and masked on screen
    kKeepSpaces = 1u << 1,        ///< saved as typed, never stripped
    kBlankIsDefault = 1u << 2,    ///< a blank field saves the default
    kNotInNewFile = 1u << 3,      ///< left out of a new file; a blank field removes it
    kSectionWhenFilled = 1u << 4, ///< its section is written only once one of its fields differs from the default
    kCappedAtMax = 1u << 6,       ///< a number above `max` is brought down to it rather than refused
    kOmittedAtDefault = 1u << 7,  ///< written only when it differs from the default (with kNotInNewFile)
};

/// One member of the configuration document.
struct ConfigField {
    std::string_view path; ///< "section.key", or "key" at the top
    FieldKind kind;
    std::string_view fallback = {}; ///< the default as the form shows it ("70", "true", "INFO"); "" for none
    std::string_view label = {};    ///< the settings page's label; empty: not on the form
    std::string_view name = {};     ///< how errors name the field, when not by its label
    unsigned traits = 0;
    std::optional<std::int64_t> min = {}; ///< a number below it is refused (the default is used instead)
    std::optional<std::int64_t> max = {}; ///< a number above it is refused, or brought down to it when capped
    std::string_view unit = {};           ///< "초", "분": what warnings put after a number

    std::string_view section() const;
    std::string_view key() const;
    bool has(FieldTrait trait) const { return (traits & trait) != 0; }
    bool on_form() const { return !label.empty(); }
    /// Shown as dots on screen.
    bool masked() const { return (traits & kSecret) == kSecret; }
    /// What errors call the field: its name, else its label.
    std::string_view error_name() const { return name.empty() ? label : name; }
    /// The default of a Number or Limit; none for a limit that is not set by default.
    std::optional<std::int64_t> default_number() const;
    bool default_flag() const { return fallback == "true"; }

    /// A number as the check uses it: 0 is the default; outside `min` to `max` the default (refused), or
    /// `max` above it when capped. `warning` says what was refused or brought down, naming the member.
    std::int64_t in_range(std::int64_t number, std::string* warning = nullptr) const;
    /// A number typed into the form as the check would use it; the default for a text holding none.
    std::int64_t number_from_text(std::string_view text) const;
};

/// The longest time-out of a mail, Kakao or web hook call, in seconds; a larger one is read as this.
inline constexpr std::int64_t kMaxTimeoutSeconds = 600;

inline constexpr std::string_view kDefaultRedirectUri = "http://127.0.0.1:38765/kakao/callback";
inline constexpr std::string_view kDefaultKakaoTemplate =
    "[{mode}] {hostname} | {device} | {temperature} | 수명 {life} | 문제 {problem_count}개";
inline constexpr std::string_view kDefaultButtonTitle = "상세 보기";
inline constexpr std::string_view kDefaultKakaoScope = "talk_message";

/// Every member of the configuration, in the order the form writes them.
std::span<const ConfigField> config_schema();

/// The member at `path`; throws std::out_of_range for a path the schema does not hold.
const ConfigField& config_field(std::string_view path);

} // namespace korvane

#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <version>
#ifdef __cpp_lib_source_location
#include <source_location>
#endif

namespace korvane {

#ifdef __cpp_lib_source_location
using SourceLocation = std::source_location;
#else
/// For compilers whose library lacks std::source_location (clang 14 with libstdc++, used for fuzzing).
struct SourceLocation {
    const char* file = "";
    std::uint_least32_t line_number = 0;
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            std::uint_least32_t line = __builtin_LINE()) noexcept {
        return {file, line};
    }
    constexpr const char* file_name() const noexcept { return file; }
    constexpr std::uint_least32_t line() const noexcept { return line_number; }
};
#endif

/// The system's one error type: a Korean message for users, where it arose, and the text of its cause.
class KorvaneError : public std::runtime_error {
public:
    explicit KorvaneError(const std::string& message, std::string cause = {}, SourceLocation where = SourceLocation::current());

    const std::string& cause() const { return cause_; }
    const SourceLocation& where() const { return where_; }

private:
    std::string cause_;
    SourceLocation where_;
};

} // namespace korvane

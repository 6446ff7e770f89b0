#pragma once

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace korvane {

/// The system's one error type: a Korean message for users, where it arose, and the text of its cause.
class KorvaneError : public std::runtime_error {
public:
    explicit KorvaneError(const std::string& message, std::string cause = {},
                          std::source_location where = std::source_location::current());

    const std::string& cause() const { return cause_; }
    const std::source_location& where() const { return where_; }

private:
    std::string cause_;
    std::source_location where_;
};

/// The detail lines written under an ERROR record: the kind of error, its text, where it arose, its cause.
std::string describe_error(const std::exception& error);

} // namespace korvane

/*
 * Stores an error's message in std::runtime_error, its cause and origin alongside.
 */
#include "engine/base/error.h"

namespace korvane {

KorvaneError::KorvaneError(const std::string& message, std::string cause, SourceLocation where)
    : std::runtime_error(message), cause_(std::move(cause)), where_(where) {}

} // namespace korvane

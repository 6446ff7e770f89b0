#include "engine/error.h"

#include "engine/platform.h"

#include "engine/text.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <typeinfo>
#ifdef __GNUG__
#include <cxxabi.h>
#endif

namespace korvane {
namespace {

std::string type_name(const std::exception& error) {
    const char* raw = typeid(error).name();
#ifdef __GNUG__
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    if (status == 0 && readable)
        return readable.get();
#endif
    return raw;
}

} // namespace

KorvaneError::KorvaneError(const std::string& message, std::string cause, SourceLocation where)
    : std::runtime_error(message), cause_(std::move(cause)), where_(where) {}

std::string describe_error(const std::exception& error) {
    if (const auto* own = dynamic_cast<const KorvaneError*>(&error)) {
        std::string details =
            fmt::format("  KorvaneError: {}\n  위치: {}:{}", escape_control_characters(own->what()),
                        utf8_text(std::filesystem::path(own->where().file_name()).filename()), own->where().line());
        if (!own->cause().empty())
            details += fmt::format("\n  원인: {}", escape_control_characters(own->cause()));
        return details;
    }
    return fmt::format("  {}: {}", type_name(error), escape_control_characters(error.what()));
}

} // namespace korvane

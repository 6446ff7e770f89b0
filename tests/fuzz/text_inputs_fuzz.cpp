// Texts users paste: the redirect URL or code from the Kakao login, and the address lists of the form; any
// text as a JSON file or as a log message.
#include "engine/base/text.h"
#include "engine/config/config_document.h"
#include "engine/platform/json_file.h"
#include "notify/kakao_auth.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::as_text(data, size);
    fuzz::allowing_korvane_error([&] { extract_kakao_authorize_code(text); });
    for (const std::string& address : split_addresses(text))
        if (address.empty() || address.find_first_of(",;\r\n") != std::string::npos)
            std::abort(); // an entry is never blank and never holds a separator
    config_field("kakao.timeout_seconds").number_from_text(text);

    // A document is either refused with our own error or parsed within the nesting limit.
    fuzz::allowing_korvane_error([&] {
        const Json document = parse_json_text(text);
        const auto depth = [](const Json& value, auto&& self) -> int {
            int deepest = 0;
            if (value.is_structured())
                for (const Json& child : value)
                    deepest = std::max(deepest, self(child, self));
            return deepest + (value.is_structured() ? 1 : 0);
        };
        if (depth(document, depth) > kMaxJsonDepth)
            std::abort();
    });
    // A log message never holds a control character and stays within its cap.
    const std::string escaped = escape_control_characters(text, 256);
    if (std::any_of(escaped.begin(), escaped.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }) ||
        escaped.size() > 256 * 4 + 64)
        std::abort();
    return 0;
}

// Texts users paste: the redirect URL or code from the Kakao login, and the address lists of the form.
#include "engine/config_document.h"
#include "notify/kakao_auth.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::as_text(data, size);
    fuzz::allowing_korvane_error([&] { _extract_kakao_authorize_code(text); });
    for (const std::string& address : split_addresses(text))
        if (address.empty() || address.find_first_of(",;\r\n") != std::string::npos)
            std::abort(); // an entry is never blank and never holds a separator
    kakao_timeout_from_text(text);
    return 0;
}

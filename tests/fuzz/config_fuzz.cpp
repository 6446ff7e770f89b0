// Any JSON document as the configuration: the form is filled from it, saved back, and the readers of the
// check run take their values from it.
#include "engine/config/config_document.h"
#include "engine/log/log.h"
#include "engine/state/alert_state.h"
#include "notify/alert_pass.h"
#include "notify/kakao_auth.h"
#include "notify/smtp.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Json document = fuzz::as_json(data, size);
    if (document.is_discarded())
        return 0;
    const FormValues form = apply_config_to_form(document);
    fuzz::allowing_korvane_error([&] {
        // Once saved and read back, the form saves the same document again. (The first save may still
        // change: a blank smartctl path is saved empty and filled with the found path on the next load.)
        const Json saved = collect_config_from_form(apply_config_to_form(collect_config_from_form(form)));
        if (collect_config_from_form(apply_config_to_form(saved)) != saved)
            std::abort();
    });
    read_settings(document);
    should_send_alert(read_alert_state(document, fuzz::fixed_now()), "fingerprint", 360, fuzz::fixed_now());
    if (document.is_object() && document.contains("logging") && document["logging"].is_object())
        parse_log_level(document["logging"].value("level", Json()));
    read_address_list(document);
    join_addresses(document);
    devices_to_text(document);
    return 0;
}

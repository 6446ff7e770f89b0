// smartctl's output as it arrives: the JSON block is cut out of whatever was printed, parsed, judged and
// turned into every text a user sees.
#include "engine/config/config_document.h"
#include "engine/judgement/assessment.h"
#include "engine/smartctl/smartctl.h"
#include "engine/state/alert_state.h"
#include "notify/kakao_text.h"
#include "notify/report.h"
#include "tests/fuzz/fuzz_support.h"
#include "view/presentation.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Settings settings = read_settings(build_default_config());
    std::string block; // output without a JSON block is refused with a KorvaneError
    fuzz::allowing_korvane_error([&] { block = extract_first_json_block(fuzz::as_text(data, size)); });
    const Json document = Json::parse(block, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return 0;
    is_ssd_like(document);
    get_device_identity(document);
    const DeviceResult result = evaluate_device(document, settings.thresholds);
    if (result.severity != Severity::Ok && result.issues.empty())
        std::abort(); // a verdict of an unknown kind, or a problem without a reason
    const std::vector<DeviceResult> results = {result};
    const OverallSummary overall = build_overall_summary(results);
    make_alert_fingerprint(results);
    build_email_body(results, overall, "host", "korvane.log", {}, fuzz::fixed_now());
    build_compact_device_report(result);
    calculate_device_health(result);
    fuzz::allowing_korvane_error(
        [&] { build_kakao_text(settings.kakao, results, overall, "host", MessageKind::Alert, fuzz::fixed_now()); });
    return 0;
}

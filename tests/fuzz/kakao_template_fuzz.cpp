// Any text as the user's Kakao message template.
#include "engine/base/text.h"
#include "notify/kakao_text.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const KakaoTemplateContext context = [] {
        DeviceResult drive;
        drive.identity = {"/dev/nvme0", "/dev/nvme0", "nvme", "NVMe", "Test SSD", "SN1", "1"};
        drive.temperature_c = 71;
        drive.severity = Severity::Warning;
        drive.issues.push_back({Severity::Warning, "온도 높음: 71°C"});
        return build_kakao_template_context({drive}, {Severity::Warning, 1, 1}, "host", MessageKind::Alert, fuzz::fixed_now());
    }();
    // Templates come from a JSON document or a text field, so they are always valid UTF-8.
    const std::string template_text = decode_utf8_lossy(fuzz::as_text(data, size));
    fuzz::allowing_korvane_error([&] { render_kakao_template(template_text, context); });
    KakaoSettings kakao;
    kakao.message_template = template_text;
    fuzz::allowing_korvane_error([&] {
        const std::string text = build_kakao_text(kakao, {}, {}, "host", MessageKind::Alert, fuzz::fixed_now());
        if (text.size() > 4 * kKakaoTextLimit)
            std::abort(); // the message is cut to 200 characters
    });
    return 0;
}

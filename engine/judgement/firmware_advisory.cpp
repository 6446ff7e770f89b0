#include "engine/judgement/firmware_advisory.h"

#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/judgement/advisories_table.h"
#include "engine/platform/json_file.h"

#include <fmt/format.h>

#include <cmath>

namespace korvane {
namespace {

// '*' stands for any run of characters.
bool matches(std::string_view pattern, std::string_view text) {
    const auto star = pattern.find('*');
    if (star == std::string_view::npos)
        return pattern == text;
    if (!text.starts_with(pattern.substr(0, star)))
        return false;
    const std::string_view rest = pattern.substr(star + 1);
    for (std::size_t at = star; at <= text.size(); ++at)
        if (matches(rest, text.substr(at)))
            return true;
    return false;
}

std::vector<std::string> strings_of(const Json& value) {
    std::vector<std::string> strings;
    for (const Json& item : value.is_array() ? value : Json::array())
        if (item.is_string() && !trim(item.get<std::string>()).empty())
            strings.push_back(trim(item.get<std::string>()));
    return strings;
}

std::string text_of(const Json& value) { return value.is_string() ? trim(value.get<std::string>()) : std::string(); }

bool affects(const FirmwareAdvisory& advisory, const std::string& firmware) {
    if (std::find(advisory.firmware.begin(), advisory.firmware.end(), firmware) != advisory.firmware.end())
        return true;
    // Versions of one vendor's form (HPD5 < HPD8, 0009 < 0309); another form is not this fault's to judge.
    return !advisory.firmware_before.empty() && firmware.size() == advisory.firmware_before.size() &&
           firmware < advisory.firmware_before;
}

} // namespace

std::vector<FirmwareAdvisory> read_advisories(const Json& document, std::vector<std::string>& warnings) {
    std::vector<FirmwareAdvisory> advisories;
    const Json& entries = json_at(document, {"advisories"});
    if (!entries.is_array()) {
        warnings.push_back("펌웨어 결함 목록에 advisories 배열이 없습니다");
        return advisories;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Json& entry = entries[i];
        FirmwareAdvisory advisory;
        advisory.models = strings_of(json_at(entry, {"models"}));
        advisory.firmware = strings_of(json_at(entry, {"firmware"}));
        const auto text = [&](const char* key) {
            const Json& value = json_at(entry, {key});
            return value.is_string() ? trim(value.get<std::string>()) : std::string();
        };
        advisory.firmware_before = text("firmware_before");
        advisory.fixed = text("fixed");
        advisory.what = text("what");
        advisory.source = text("source");
        if (const Json& limit = json_at(entry, {"hour_limit"}); limit.is_number_integer() && limit.get<std::int64_t>() > 0)
            advisory.hour_limit = limit.get<std::int64_t>();
        advisory.severity = severity_from_word(text("severity")).value_or(Severity::Warning);
        if (advisory.models.empty() || (advisory.firmware.empty() && advisory.firmware_before.empty()) ||
            !advisory.source.starts_with("http") || advisory.fixed.empty()) {
            warnings.push_back(fmt::format(
                "펌웨어 결함 목록의 {}번째 항목에 모델, 펌웨어, 고친 펌웨어나 출처(URL)가 없어 쓰지 않습니다", i + 1));
            continue;
        }
        advisories.push_back(std::move(advisory));
    }
    return advisories;
}

const std::vector<FirmwareAdvisory>& builtin_advisories() {
    static const std::vector<FirmwareAdvisory> table = [] {
        std::vector<std::string> warnings;
        return read_advisories(parse_json_text(kBuiltinAdvisories), warnings);
    }();
    return table;
}

std::vector<Issue> advise_on_firmware(const Json& report, std::optional<std::int64_t> power_on_hours, double hours_per_day,
                                      const std::vector<FirmwareAdvisory>& advisories) {
    std::vector<Issue> findings;
    std::string firmware = text_of(json_at(report, {"firmware_version"}));
    if (firmware.empty())
        firmware = text_of(json_at(report, {"scsi_revision"}));
    std::vector<std::string> names;
    for (const char* member : {"model_name", "scsi_product", "scsi_model_name"})
        if (std::string name = text_of(json_at(report, {member})); !name.empty())
            names.push_back(std::move(name));
    for (const FirmwareAdvisory& advisory : advisories) {
        const bool model = std::any_of(advisory.models.begin(), advisory.models.end(), [&](const std::string& pattern) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return matches(pattern, name); });
        });
        if (!model || firmware.empty() || !affects(advisory, firmware))
            continue;
        const std::string update =
            fmt::format("펌웨어 {}을(를) {} 이상으로 업데이트하세요 (출처: {})", firmware, advisory.fixed, advisory.source);
        if (!advisory.hour_limit) {
            findings.push_back({advisory.severity,
                                fmt::format("펌웨어 {}에 알려진 결함: {}. {}", firmware, advisory.what, update),
                                FindingKind::FirmwareAdvisory});
            continue;
        }
        const std::int64_t limit = *advisory.hour_limit;
        std::string now = "사용 시간을 알 수 없음";
        Severity severity = Severity::Warning;
        if (power_on_hours) {
            const double share = static_cast<double>(*power_on_hours) / static_cast<double>(limit);
            severity = share >= 0.98 ? Severity::Critical : share >= 0.9 ? Severity::Warning : Severity::Ok;
            now = fmt::format("지금 {}시간", with_thousands(*power_on_hours));
            if (*power_on_hours >= limit)
                now += ", 한도를 넘었습니다";
            else if (severity != Severity::Ok)
                now +=
                    fmt::format(", 약 {}일 남음", static_cast<long long>(std::floor(static_cast<double>(limit - *power_on_hours) /
                                                                                    std::max(hours_per_day, 0.1))));
        }
        findings.push_back({severity,
                            fmt::format("{}시간에 멈추는 결함: {}. {}. {}", with_thousands(limit), now, advisory.what, update),
                            FindingKind::FirmwareAdvisory});
    }
    return findings;
}

std::optional<Issue> drive_database_warning(const Json& report) {
    const Json& lines = json_at(report, {"smartctl", "output"});
    if (!lines.is_array())
        return std::nullopt;
    std::string text;
    bool inside = false;
    for (const Json& line : lines) {
        const std::string value = line.is_string() ? line.get<std::string>() : std::string();
        if (!inside) {
            if (value.starts_with("==> WARNING: ")) {
                inside = true;
                text = trim(value.substr(13));
            }
            continue;
        }
        if (trim(value).empty())
            break;
        text += " " + trim(value);
    }
    if (!inside)
        return std::nullopt;
    return Issue{Severity::Warning, "smartctl 드라이브 데이터베이스 경고: " + text, FindingKind::FirmwareAdvisory};
}

} // namespace korvane

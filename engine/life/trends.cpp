#include "engine/life/trends.h"

#include <fmt/format.h>

#include <cmath>

namespace korvane {
namespace {

using std::chrono::days;
using std::chrono::hours;

// The failure counters a trend watches, by their names in the record, and the words that name them.
struct WatchedCounter {
    const char* value;
    const char* counter; ///< the metric's name
    const char* label;
};
constexpr WatchedCounter kWatchedCounters[] = {
    {"Reallocated_Sector_Ct", "reallocated_sector_ct", "재할당 섹터"},
    {"Reported_Uncorrect", "reported_uncorrect", "수정 불가 오류"},
    {"Current_Pending_Sector", "current_pending_sector", "보류 섹터"},
    {"Offline_Uncorrectable", "offline_uncorrectable", "오프라인 수정 불가 섹터"},
    {"media_errors", "media_errors", "미디어 오류"},
    {"num_err_log_entries", "num_err_log_entries", "오류 로그 항목"},
    {"ata_error_log_count", "ata_error_log_count", "오류 로그 항목"},
};

std::optional<std::int64_t> value_of(const LifePoint& point, const char* name) {
    const auto found = point.values.find(name);
    return found == point.values.end() ? std::nullopt : std::optional(found->second);
}

// Life used in percent: the drive's own figure, else what is left of a hundred.
std::optional<std::int64_t> used_of(const LifePoint& point) {
    if (const auto used = value_of(point, "percentage_used"))
        return used;
    if (const auto left = value_of(point, "life_left_percent"))
        return 100 - *left;
    return std::nullopt;
}

std::optional<std::int64_t> day_high_of(const LifePoint& point) {
    if (const auto high = value_of(point, kDayHighTemperature))
        return high;
    return value_of(point, "temperature_c");
}

// The newest point at or before `moment` that has the reading `read` gives.
template <typename Read> const LifePoint* last_at_or_before(const std::vector<LifePoint>& daily, LocalTime moment, Read read) {
    for (auto point = daily.rbegin(); point != daily.rend(); ++point)
        if (point->at <= moment && read(*point))
            return &*point;
    return nullptr;
}

double days_between(LocalTime from, LocalTime to) { return std::chrono::duration<double, days::period>(to - from).count(); }

void counter_growth(const std::vector<LifePoint>& daily, LocalTime now, Trends& trends) {
    const LocalTime window_start = now - days(kCounterGrowthDays);
    for (const WatchedCounter& watched : kWatchedCounters) {
        const auto read = [&](const LifePoint& point) { return value_of(point, watched.value).has_value(); };
        const auto current = value_of(daily.back(), watched.value);
        if (!current)
            continue;
        // A record younger than the week speaks from its first day on, once it holds one.
        const LifePoint* base = last_at_or_before(daily, window_start, read);
        if (!base) {
            const auto first = std::find_if(daily.begin(), daily.end(), read);
            if (first == daily.end() || now - first->at < hours(24))
                continue;
            base = &*first;
        }
        const std::int64_t before = *value_of(*base, watched.value);
        if (*current <= before)
            continue;
        int days_risen = 0;
        std::optional<std::int64_t> previous = before;
        for (const LifePoint& point : daily) {
            if (point.at <= base->at)
                continue;
            if (const auto value = value_of(point, watched.value)) {
                if (*value > *previous)
                    ++days_risen;
                previous = value;
            }
        }
        const auto span = std::min<std::int64_t>(kCounterGrowthDays, std::llround(std::ceil(days_between(base->at, now))));
        trends.findings.push_back(
            {days_risen >= 3 ? Severity::Critical : Severity::Warning,
             fmt::format("최근 {}일 동안 {} +{} ({} → {})", span, watched.label, *current - before, before, *current),
             FindingKind::CounterGrowth, watched.counter});
    }
}

void wear_rate(const std::vector<LifePoint>& daily, LocalTime now, Trends& trends) {
    const auto read = [](const LifePoint& point) { return used_of(point).has_value(); };
    const auto current = used_of(daily.back());
    const LifePoint* month_ago = last_at_or_before(daily, now - days(kWearRecentDays), read);
    const LifePoint* before_that = last_at_or_before(daily, now - days(kWearRecentDays + kWearBeforeDays), read);
    if (!current || !month_ago || !before_that)
        return;
    const std::int64_t recent = *current - *used_of(*month_ago), earlier = *used_of(*month_ago) - *used_of(*before_that);
    if (recent < 1)
        return;
    const double recent_pace = recent / std::max(1.0, days_between(month_ago->at, daily.back().at));
    const double earlier_pace = earlier / std::max(1.0, days_between(before_that->at, month_ago->at));
    // Percents are whole: one step in a month after none may be the same slow wear crossing a step, two are not.
    std::string message;
    if (earlier <= 0 && recent >= 2)
        message = fmt::format("최근 30일 마모 +{}%, 이전 90일에는 마모 없음", recent);
    else if (earlier > 0 && recent_pace >= 2 * earlier_pace)
        message = fmt::format("최근 30일 마모 속도가 이전의 {:.1f}배 (최근 30일 +{}%, 이전 90일 +{}%)",
                              recent_pace / earlier_pace, recent, earlier);
    if (message.empty())
        return;
    trends.findings.push_back({Severity::Warning, std::move(message), FindingKind::WearRate});
    trends.recent_wear_per_day = recent_pace;
}

void temperature_trend(const std::vector<LifePoint>& daily, LocalTime now, Trends& trends) {
    double recent_sum = 0, earlier_sum = 0;
    int recent_days = 0, earlier_days = 0;
    for (const LifePoint& point : daily) {
        const auto high = day_high_of(point);
        if (!high || point.at > now)
            continue;
        if (point.at > now - days(kTemperatureRecentDays)) {
            recent_sum += static_cast<double>(*high);
            ++recent_days;
        } else if (point.at > now - days(kTemperatureRecentDays + kTemperatureBeforeDays)) {
            earlier_sum += static_cast<double>(*high);
            ++earlier_days;
        }
    }
    if (recent_days < kTemperatureRecentMinDays || earlier_days < kTemperatureBeforeMinDays)
        return;
    const double recent = recent_sum / recent_days, earlier = earlier_sum / earlier_days;
    if (recent - earlier < 5)
        return;
    trends.findings.push_back({Severity::Warning,
                               fmt::format("최근 2주 평균 최고 온도 {} °C, 이전 90일보다 {} °C 높음", std::llround(recent),
                                           std::llround(recent - earlier)),
                               FindingKind::TemperatureTrend});
}

} // namespace

Trends find_trends(const std::vector<LifePoint>& daily, LocalTime now, const TrendSettings& settings) {
    Trends trends;
    if (daily.empty())
        return trends;
    if (settings.counter_growth)
        counter_growth(daily, now, trends);
    if (settings.wear_rate)
        wear_rate(daily, now, trends);
    if (settings.temperature_trend)
        temperature_trend(daily, now, trends);
    const auto hours = [](const LifePoint& point) { return value_of(point, "power_on_hours").has_value(); };
    const auto first = std::find_if(daily.begin(), daily.end(), hours);
    const auto last = std::find_if(daily.rbegin(), daily.rend(), hours);
    if (first != daily.end() && days_between(first->at, last->at) >= 7) {
        const double pace = static_cast<double>(*value_of(*last, "power_on_hours") - *value_of(*first, "power_on_hours")) /
                            days_between(first->at, last->at);
        if (pace > 0)
            trends.hours_per_day = std::min(pace, 24.0);
    }
    return trends;
}

} // namespace korvane

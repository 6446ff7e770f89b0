#include "engine/base/local_time.h"

#include <ctime>

namespace korvane {
namespace {

std::string format_with(LocalTime time, char separator) {
    std::string text(19, '\0');
    write_local_time(text.data(), time, separator);
    return text;
}

// Reads exactly `width` decimal digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width) {
    if (pos + width > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

void write_local_time(char* out, LocalTime time, char separator) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    const auto put = [&out](unsigned value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            out[i] = static_cast<char>('0' + value % 10);
        out += width;
    };
    put(static_cast<unsigned>(static_cast<int>(date.year())), 4);
    *out++ = '-';
    put(static_cast<unsigned>(date.month()), 2);
    *out++ = '-';
    put(static_cast<unsigned>(date.day()), 2);
    *out++ = separator;
    put(static_cast<unsigned>(clock.hours().count()), 2);
    *out++ = ':';
    put(static_cast<unsigned>(clock.minutes().count()), 2);
    *out++ = ':';
    put(static_cast<unsigned>(clock.seconds().count()), 2);
}

LocalTime local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    using namespace std::chrono;
    const local_days day{year{parts.tm_year + 1900} / (parts.tm_mon + 1) / parts.tm_mday};
    return day + hours{parts.tm_hour} + minutes{parts.tm_min} + seconds{parts.tm_sec};
}

std::string format_iso_local(LocalTime time) { return format_with(time, 'T'); }

std::string format_display_local(LocalTime time) { return format_with(time, ' '); }

std::optional<LocalTime> parse_iso_local(std::string_view text) {
    using namespace std::chrono;
    const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    if (!y || !mo || !d || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!date.ok())
        return std::nullopt;
    LocalTime result{local_days{date}};
    if (text.size() == 10)
        return result;

    if (text[10] != 'T' && text[10] != ' ')
        return std::nullopt;
    const auto h = digits(text, 11, 2), mi = digits(text, 14, 2);
    if (!h || !mi || text.size() < 16 || text[13] != ':' || *h > 23 || *mi > 59)
        return std::nullopt;
    result += hours{*h} + minutes{*mi};
    if (text.size() == 16)
        return result;
    const auto s = digits(text, 17, 2);
    if (text[16] != ':' || !s || *s > 59)
        return std::nullopt;
    result += seconds{*s};
    if (text.size() == 19)
        return result;
    if (text[19] != '.' || text.size() == 20)
        return std::nullopt;
    for (std::size_t i = 20; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    return result;
}

} // namespace korvane

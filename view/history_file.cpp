#include "view/history_file.h"

#include "engine/base/error.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

namespace korvane {
namespace {

/// Reads the history file through a small buffer. It follows the JSON this program writes, in any spacing,
/// and passes entries of any other shape to the shared parser; at anything it cannot follow it gives up,
/// and the caller reads the file with the shared reader instead, which names the fault.
class HistoryFileReader {
public:
    HistoryFileReader(std::istream& in, LocalTime now) : in_(in), now_(now) { buffer_.resize(256 * 1024); }

    std::optional<DeviceHistory> read() {
        try {
            if (available(3) >= 3 && std::memcmp(&buffer_[pos_], "\xEF\xBB\xBF", 3) == 0)
                pos_ += 3;
            DeviceHistory history;
            expect('{');
            if (!take_if('}')) {
                do {
                    const std::string key = read_key();
                    expect(':');
                    HistoryEntries& entries = history.edit(key);
                    entries.clear(); // a repeated name: the last value counts, at the first place
                    if (peek() == '[')
                        entries = prune_history_entries(read_entries(), now_);
                    else
                        parse_json_text(capture_value(), 1); // not a drive's list, but it must be valid JSON
                } while (take_if(','));
                expect('}');
            }
            skip_space();
            if (available(1) > 0)
                return std::nullopt;
            history.drop_empty();
            return history;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

private:
    struct NotFollowed : std::exception {};

    /// Bytes buffered from `pos_` on, reading more when fewer than `wanted` are.
    std::size_t available(std::size_t wanted) {
        if (end_ - pos_ < wanted && in_) {
            std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
            while (end_ < wanted && in_) {
                in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
                end_ += static_cast<std::size_t>(in_.gcount());
            }
            if (in_.bad())
                throw NotFollowed();
        }
        return end_ - pos_;
    }

    void skip_space() {
        while (available(1) > 0) {
            const char c = buffer_[pos_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                return;
            ++pos_;
        }
    }

    /// The next byte after any space, not taken; 0 at the end.
    char peek() {
        skip_space();
        return available(1) > 0 ? buffer_[pos_] : '\0';
    }

    bool take_if(char c) {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }

    void expect(char c) {
        if (!take_if(c))
            throw NotFollowed();
    }

    std::string read_key() {
        if (peek() != '"')
            throw NotFollowed();
        available(1024);
        for (std::size_t i = pos_ + 1; i < end_; ++i) {
            const auto c = static_cast<unsigned char>(buffer_[i]);
            if (c == '"') {
                std::string key(&buffer_[pos_ + 1], i - pos_ - 1);
                pos_ = i + 1;
                return key;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80)
                break; // escapes and non-ASCII: the shared parser reads them
        }
        return parse_json_text(capture_value(), 1).get<std::string>();
    }

    HistoryEntries read_entries() {
        expect('[');
        HistoryEntries entries;
        if (take_if(']'))
            return entries;
        do {
            if (peek() == '{' && read_own_entry(entries))
                continue;
            if (auto entry = history_entry_from_json(parse_json_text(capture_value(), 2), now_))
                entries.push_back(std::move(*entry));
        } while (take_if(','));
        expect(']');
        return entries;
    }

    /// An entry exactly as this program writes it, in any spacing, read in place; false (nothing taken)
    /// for any other entry.
    bool read_own_entry(HistoryEntries& entries) {
        available(1024);
        const char* p = &buffer_[pos_];
        const char* const end = buffer_.data() + end_;
        const auto space = [&] {
            while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
                ++p;
        };
        const auto literal = [&](std::string_view text) {
            space();
            if (static_cast<std::size_t>(end - p) < text.size() || std::string_view(p, text.size()) != text)
                return false;
            p += text.size();
            return true;
        };
        const auto plain_string = [&]() -> std::optional<std::string_view> {
            space();
            if (p == end || *p != '"')
                return std::nullopt;
            const char* start = ++p;
            while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20 &&
                   static_cast<unsigned char>(*p) < 0x80)
                ++p;
            if (p == end || *p != '"')
                return std::nullopt;
            return std::string_view(start, static_cast<std::size_t>(p++ - start));
        };
        // A whole number of up to 7 digits, or null (NaN).
        const auto number = [&]() -> std::optional<float> {
            if (literal("null"))
                return std::numeric_limits<float>::quiet_NaN();
            const bool negative = p < end && *p == '-';
            const char* digits = p + negative;
            const char* q = digits;
            while (q < end && *q >= '0' && *q <= '9' && q - digits < 8)
                ++q;
            if (q == digits || q - digits > 7 || (*digits == '0' && q - digits > 1) || q == end || *q == '.' || *q == 'e' ||
                *q == 'E' || (*q >= '0' && *q <= '9'))
                return std::nullopt;
            std::int64_t value = 0;
            for (const char* d = digits; d < q; ++d)
                value = value * 10 + (*d - '0');
            p = q;
            return static_cast<float>(negative ? -value : value);
        };

        HistoryEntry entry;
        if (!literal("{") || !literal("\"timestamp\"") || !literal(":"))
            return false;
        const auto stamp = plain_string();
        const auto when = stamp ? parse_iso_local(*stamp) : std::nullopt;
        if (!when || stamp->size() != 19 || !literal(",") || !literal("\"time\"") || !literal(":") || !plain_string() ||
            !literal(",") || !literal("\"temperature_c\"") || !literal(":"))
            return false;
        entry.when = *when;
        space();
        const auto temperature = number();
        if (!temperature || !literal(",") || !literal("\"life_left_percent\"") || !literal(":"))
            return false;
        space();
        const auto life = number();
        if (!life || !literal(",") || !literal("\"severity\"") || !literal(":"))
            return false;
        entry.temperature_c = *temperature;
        entry.life_left_percent = *life;
        if (!literal("null")) {
            const auto word = plain_string();
            entry.severity = word ? severity_from_word(*word) : std::nullopt;
            if (!entry.severity)
                return false;
        }
        if (!literal("}"))
            return false;
        pos_ = static_cast<std::size_t>(p - buffer_.data());
        entries.push_back(std::move(entry));
        return true;
    }

    /// The text of the next value, whatever it holds, for the shared parser.
    std::string capture_value() {
        skip_space();
        std::string text;
        int depth = 0;
        bool in_string = false;
        while (available(2) > 0) {
            const char c = buffer_[pos_];
            if (!in_string && depth == 0 && !text.empty() && text.front() != '"' &&
                (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\n' || c == '\r' || c == '\t'))
                return text; // the end of a number or a literal
            text += c;
            ++pos_;
            if (in_string) {
                if (c == '\\' && available(1) > 0)
                    text += buffer_[pos_++];
                else if (c == '"')
                    in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            }
            if (!in_string && depth == 0 && (c == '}' || c == ']' || (c == '"' && text.size() > 1 && text.front() == '"')))
                return text;
        }
        return text; // the shared parser says what is missing
    }

    std::istream& in_;
    LocalTime now_;
    std::string buffer_;
    std::size_t pos_ = 0, end_ = 0;
};

/// Makes the history file's text and hands it on in pieces of about 64 KiB. The text is what the shared
/// writer makes of the same document: indent 2, members in order, non-ASCII kept.
class HistoryFileWriter {
public:
    explicit HistoryFileWriter(const WritePiece& write) : write_(write) { text_.reserve(kPiece + 64 * 1024); }

    void drive(const std::string& key, const HistoryEntries& entries, bool first) {
        text_ += first ? "{" : ",";
        line(2, Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) + ": [");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].kept)
                kept_entry(*entries[i].kept);
            else
                own_entry(entries[i]);
            if (i + 1 < entries.size())
                text_ += ',';
            if (text_.size() >= kPiece) {
                write_(text_);
                text_.clear();
            }
        }
        line(2, "]");
    }

    void finish(bool empty) {
        if (empty)
            text_ += "{}";
        else
            line(0, "}");
        write_(text_);
    }

private:
    static constexpr std::size_t kPiece = 64 * 1024;

    void line(int indent, std::string_view text) {
        text_ += kLineBreak;
        text_.append(static_cast<std::size_t>(indent), ' ');
        text_ += text;
    }

    void kept_entry(const Json& entry) {
        const std::string text = entry.dump(2, ' ', false, Json::error_handler_t::replace);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            line(4, std::string_view(text).substr(start, end - start));
        line(4, std::string_view(text).substr(start));
    }

    void own_entry(const HistoryEntry& entry) {
        // The fixed text between the values, line breaks and indents included.
        static const std::string br(kLineBreak);
        static const std::string before_timestamp = br + "    {" + br + "      \"timestamp\": \"";
        static const std::string before_time = "\"," + br + "      \"time\": \"";
        static const std::string before_temperature = "\"," + br + "      \"temperature_c\": ";
        static const std::string before_life = "," + br + "      \"life_left_percent\": ";
        static const std::string before_severity = "," + br + "      \"severity\": ";
        static const std::string end = br + "    }";
        text_ += before_timestamp;
        time(entry.when, 'T');
        text_ += before_time;
        time(entry.when, ' ');
        text_ += before_temperature;
        number(entry.temperature_c);
        text_ += before_life;
        number(entry.life_left_percent);
        text_ += before_severity;
        if (entry.severity) {
            text_ += '"';
            text_ += severity_word(*entry.severity);
            text_ += '"';
        } else {
            text_ += "null";
        }
        text_ += end;
    }

    void time(LocalTime when, char separator) {
        const std::size_t at = text_.size();
        text_.resize(at + 19);
        write_local_time(&text_[at], when, separator);
    }

    void number(float value) {
        if (std::isnan(value)) {
            text_ += "null";
            return;
        }
        char digits[16];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value));
        text_.append(digits, end);
    }

    const WritePiece& write_;
    std::string text_;
};
} // namespace

std::filesystem::path get_history_store_path(const std::string& config_path_text,
                                             const std::filesystem::path& default_config_path) {
    std::filesystem::path config = default_config_path;
    if (const std::string text = trim(config_path_text); !text.empty()) {
        std::error_code ec;
        const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(utf8_path(text)), ec);
        if (!ec)
            config = resolved;
    }
    return config.parent_path() / "ssd_temperature_history.json";
}

HistoryLoad load_history_store(const std::filesystem::path& path, LocalTime now) {
    HistoryLoad load;
    if (!std::filesystem::exists(path))
        return load;
    try {
        refuse_special_file(path); // never moved aside: it is not ours
    } catch (const std::exception& error) {
        load.failure = error.what();
        return load;
    }
    try {
        std::error_code ec;
        std::optional<DeviceHistory> read;
        if (std::filesystem::file_size(path, ec) <= kMaxHistoryFileBytes && !ec) {
            std::ifstream in(path, std::ios::binary);
            read = HistoryFileReader(in, now).read();
        }
        load.history = read ? std::move(*read) : history_from_json(load_json_file(path, kMaxHistoryFileBytes), now);
    } catch (const std::exception& error) {
        load.history = DeviceHistory();
        try {
            load.failure =
                fmt::format("{} (읽지 못한 파일은 {}(으)로 옮겼습니다)", error.what(), utf8_text(set_file_aside(path, now)));
        } catch (const std::filesystem::filesystem_error& rename_error) {
            load.failure = fmt::format("{} (파일을 옮기지 못했습니다: {})", error.what(), rename_error.code().message());
        }
    }
    return load;
}

void save_history_store(const std::filesystem::path& path, const DeviceHistory& history, LocalTime now) {
    refuse_special_file(path);
    ensure_parent_dir(path);
    // A save cut short (the window killed while writing) leaves its temporary file behind. Only the window
    // writes this file, so the first save of a run removes every temporary file of its name.
    static std::mutex cleaned_mutex;
    static std::set<std::filesystem::path> cleaned;
    if (std::lock_guard lock(cleaned_mutex); cleaned.insert(path).second)
        remove_interrupted_writes(path, std::chrono::seconds(0));
    write_file_atomically(path, [&](const WritePiece& write) {
        HistoryFileWriter out(write);
        bool empty = true;
        for (const auto& drive : history.drives()) {
            HistoryEntries pruned;
            const HistoryEntries* entries = drive.entries.get();
            // After a merge every list is already pruned at this instant; copy and prune only one that is not.
            if (history_needs_pruning(*entries, now)) {
                pruned = prune_history_entries(*entries, now);
                entries = &pruned;
            }
            if (entries->empty())
                continue;
            out.drive(drive.key, *entries, empty);
            empty = false;
        }
        out.finish(empty);
    });
}

std::filesystem::path get_last_check_path(const std::filesystem::path& history_path) {
    return history_path.parent_path() / "ssd_last_check.json";
}

void save_last_check(const std::filesystem::path& path, const LastCheck& check) {
    Json results = Json::array();
    for (const DeviceResult& result : check.results)
        results.push_back(device_result_to_json(result));
    Json stored = {{"checked_at", format_iso_local(check.checked_at)}, {"host", check.host}, {"results", std::move(results)}};
    if (!check.alert.sent.empty() || !check.alert.errors.empty())
        stored["alert"] = {{"sent", check.alert.sent}, {"errors", check.alert.errors}};
    save_json_file(path, stored);
}

std::optional<LastCheck> load_last_check(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path))
        return std::nullopt;
    const Json stored = load_json_file(path);
    const Json& checked_at_text = json_at(stored, {"checked_at"});
    const auto checked_at = checked_at_text.is_string() ? parse_iso_local(checked_at_text.get<std::string>()) : std::nullopt;
    const Json& results = json_at(stored, {"results"});
    if (!checked_at || !results.is_array())
        throw KorvaneError("마지막 점검 결과의 형식이 올바르지 않습니다: " + utf8_text(path));
    const Json& host = json_at(stored, {"host"});
    LastCheck check{*checked_at, host.is_string() ? host.get<std::string>() : std::string(), {}};
    for (const Json& item : results)
        check.results.push_back(device_result_from_json(item));
    const Json& alert = json_at(stored, {"alert"});
    for (const auto& [member, list] : {std::pair{"sent", &check.alert.sent}, std::pair{"errors", &check.alert.errors}})
        for (const Json& text : json_at(alert, {member}).is_array() ? json_at(alert, {member}) : Json::array())
            if (text.is_string())
                list->push_back(text.get<std::string>());
    return check;
}

} // namespace korvane

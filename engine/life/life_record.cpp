#include "engine/life/life_record.h"

#include "engine/base/json.h"
#include "engine/base/readers.h"
#include "engine/log/log.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "engine/platform/utf8_path.h"

#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <stdexcept>

namespace korvane {
namespace {

// "KRVN": a database of another program found at our path is not ours to write into.
constexpr std::int32_t kApplicationId = 0x4B52564E;
constexpr std::int64_t kSecondsPerDay = 86400;
// Two programs (the window and the scheduled check) may write at once; a run's transaction is short.
constexpr int kBusyTimeoutMs = 10000;

// The schema, one step per version: a database of version N runs the steps from N on.
constexpr const char* kSchemaSteps[] = {
    "CREATE TABLE drives(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, name TEXT NOT NULL, model TEXT NOT NULL,"
    " serial TEXT NOT NULL, label TEXT NOT NULL);"
    "CREATE TABLE value_names(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    // `point`: a day kept in full also keeps the one point it becomes, which trends read without unpacking the day.
    // The small columns before the day's readings, which spill over pages that a query of the others never reads.
    "CREATE TABLE days(drive INTEGER NOT NULL, day INTEGER NOT NULL, every_reading INTEGER NOT NULL, point BLOB,"
    " readings BLOB NOT NULL, PRIMARY KEY(drive, day)) WITHOUT ROWID;"
    "CREATE INDEX full_days ON days(day) WHERE every_reading=1;",
};
static_assert(std::size(kSchemaSteps) == LifeRecord::kSchemaVersion);

struct SqliteError : std::runtime_error {
    int code;
    SqliteError(sqlite3* db, int rc) : std::runtime_error(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), code(rc) {}
    bool damaged() const { return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB; }
};

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw SqliteError(db, rc);
}

void exec(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) { check(db, sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr)); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& bind(int index, std::int64_t value) {
        check(db_, sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& bind(int index, const std::string& text) {
        check(db_, sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind_blob(int index, const std::string& bytes) {
        check(db_, sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(stmt_);
        check(db_, rc);
        return rc == SQLITE_ROW;
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(stmt_, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes), sqlite3_column_bytes(stmt_, column)) : std::string();
    }
    std::string blob(int column) const {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        return bytes ? std::string(bytes, sqlite3_column_bytes(stmt_, column)) : std::string();
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

std::int64_t query_integer(sqlite3* db, const char* sql) {
    Statement statement(db, sql);
    return statement.step() ? statement.integer(0) : 0;
}

// Variable-length integers, seven bits a byte, and zigzag for signed ones: small changes take one byte.
void put_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Two's-complement sums and products: a damaged row decodes to wrong numbers, never to undefined behaviour.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrapping_multiply(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

struct Reader {
    std::string_view bytes;
    std::size_t at = 0;
    std::uint64_t varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= bytes.size())
                throw std::runtime_error("truncated reading");
            const auto byte = static_cast<unsigned char>(bytes[at++]);
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        throw std::runtime_error("overlong number");
    }
    std::uint8_t byte() {
        if (at >= bytes.size())
            throw std::runtime_error("truncated reading");
        return static_cast<std::uint8_t>(bytes[at++]);
    }
};

std::int64_t seconds_of(LocalTime time) { return time.time_since_epoch().count(); }
LocalTime time_of(std::int64_t seconds) { return LocalTime(std::chrono::seconds(seconds)); }
std::int64_t day_of(std::int64_t seconds) { return seconds >= 0 ? seconds / kSecondsPerDay : (seconds + 1) / kSecondsPerDay - 1; }

Severity severity_of(std::uint8_t byte) {
    return byte <= static_cast<std::uint8_t>(Severity::Critical) ? Severity(byte) : Severity::Ok;
}
SelfTestOutcome self_test_of(std::uint8_t byte) {
    return byte <= static_cast<std::uint8_t>(SelfTestOutcome::Other) ? SelfTestOutcome(byte) : SelfTestOutcome::None;
}

using Column = std::vector<std::optional<std::int64_t>>;

// A column codes each reading as one number, from the value's change since the reading before that had it, in units
// of the column's step (the greatest common divisor of its changes: NVMe bytes move in 512,000s): 0 where the
// reading lacks it, an odd 2k-1 for k readings without change, an even 2z for one change of zigzag z.
void put_column(std::string& out, const Column& values) {
    // One reading (a day kept as its last) has no changes to share a step.
    const bool one = values.size() == 1;
    std::uint64_t step = 0;
    std::int64_t last = 0;
    bool wide = false; // a change past what 63 bits hold is coded as it wraps, unscaled
    for (const auto& value : values)
        if (value) {
            std::int64_t change = 0;
            wide = wide || __builtin_sub_overflow(*value, last, &change) || change == INT64_MIN;
            if (!wide)
                step = std::gcd(step, static_cast<std::uint64_t>(change < 0 ? -change : change));
            last = *value;
        }
    step = one || wide ? 1 : std::max<std::uint64_t>(step, 1);
    if (!one)
        put_varint(out, step);
    last = 0;
    std::uint64_t unchanged = 0;
    const auto flush = [&] {
        if (unchanged)
            put_varint(out, unchanged * 2 - 1);
        unchanged = 0;
    };
    for (const auto& value : values) {
        if (value && *value == last) {
            ++unchanged;
            continue;
        }
        flush();
        if (!value) {
            put_varint(out, 0);
        } else {
            put_varint(out, zigzag(wrapping_add(*value, wrapping_multiply(last, -1)) / static_cast<std::int64_t>(step)) * 2);
            last = *value;
        }
    }
    flush();
}

Column read_column(Reader& in, std::uint64_t count, std::uint64_t step) {
    Column values;
    values.reserve(count);
    std::int64_t last = 0;
    while (values.size() < count) {
        const std::uint64_t token = in.varint();
        if (token == 0) {
            values.emplace_back();
        } else if (token % 2) {
            const std::uint64_t run = (token + 1) / 2;
            if (run > count - values.size())
                throw std::runtime_error("run past the readings");
            values.insert(values.end(), run, last);
        } else {
            last = wrapping_add(last, wrapping_multiply(unzigzag(token / 2), static_cast<std::int64_t>(step)));
            values.emplace_back(last);
        }
    }
    return values;
}

Column read_column(Reader& in, std::uint64_t count) { return read_column(in, count, count == 1 ? 1 : in.varint()); }

// A column that moves as an earlier one times a whole factor (bytes and the sectors they count, a temperature and its
// normalised value, the judged hours and the attribute): its place, the factor and its first value, or nothing.
struct Proportion {
    std::size_t column;
    std::int64_t factor, first;
};
std::optional<Proportion> find_proportion(const std::vector<std::pair<std::int64_t, Column>>& columns,
                                          const std::vector<bool>& moves, std::size_t of) {
    // A column that never moves codes in a byte or two by itself.
    if (!moves[of])
        return std::nullopt;
    const Column& values = columns[of].second;
    for (std::size_t earlier = 0; earlier < of; ++earlier) {
        if (!moves[earlier])
            continue;
        const Column& other = columns[earlier].second;
        std::optional<std::int64_t> base, own_base, factor;
        bool fits = other.size() == values.size();
        for (std::size_t t = 0; fits && t < values.size(); ++t) {
            if (values[t].has_value() != other[t].has_value()) {
                fits = false;
            } else if (values[t]) {
                if (!base) {
                    base = other[t];
                    own_base = values[t];
                    continue;
                }
                const __int128 moved = static_cast<__int128>(*other[t]) - *base,
                               own = static_cast<__int128>(*values[t]) - *own_base;
                if (!factor && moved != 0) {
                    if (own % moved != 0 || own == 0 || own / moved > INT64_MAX / 4 || own / moved < INT64_MIN / 4)
                        fits = false;
                    else
                        factor = static_cast<std::int64_t>(own / moved);
                }
                if (fits && own != static_cast<__int128>(factor.value_or(0)) * moved)
                    fits = false;
            }
        }
        if (fits && factor)
            return Proportion{earlier, *factor, *own_base};
    }
    return std::nullopt;
}

} // namespace

// One day of one drive: its readings by value, each value a column. The times are a column of the gaps between
// readings, which a fixed interval makes a run.
struct LifeRecord::Block {
    std::int64_t day = 0;
    bool every_reading = true;
    std::vector<std::int64_t> at;
    std::vector<std::uint8_t> severity, self_test;
    std::vector<std::pair<std::int64_t, Column>> columns;

    std::size_t size() const { return at.size(); }

    std::string encode() const {
        std::string out;
        put_varint(out, at.size());
        Column gaps, verdicts, tests;
        std::int64_t previous = wrapping_multiply(day, kSecondsPerDay);
        for (std::size_t i = 0; i < at.size(); ++i) {
            gaps.emplace_back(wrapping_add(at[i], wrapping_multiply(previous, -1)));
            previous = at[i];
            verdicts.emplace_back(severity[i]);
            tests.emplace_back(self_test[i]);
        }
        put_column(out, gaps);
        put_column(out, verdicts);
        put_column(out, tests);
        put_varint(out, columns.size());
        std::vector<bool> moves;
        for (const auto& [name, values] : columns) {
            const auto first = std::find_if(values.begin(), values.end(), [](const auto& value) { return value.has_value(); });
            moves.push_back(std::any_of(first, values.end(), [&](const auto& value) { return value && *value != **first; }));
        }
        for (std::size_t c = 0; c < columns.size(); ++c) {
            put_varint(out, static_cast<std::uint64_t>(columns[c].first));
            // A step of 0 marks a column told by an earlier one.
            if (const auto proportion = at.size() > 1 ? find_proportion(columns, moves, c) : std::nullopt) {
                put_varint(out, 0);
                put_varint(out, proportion->column);
                put_varint(out, zigzag(proportion->factor));
                put_varint(out, zigzag(proportion->first));
            } else {
                put_column(out, columns[c].second);
            }
        }
        return out;
    }

    static Block decode(std::int64_t day, bool every_reading, std::string_view bytes) {
        Block block;
        block.day = day;
        block.every_reading = every_reading;
        Reader in{bytes};
        // A day holds at most a reading a second, of a few hundred values: a damaged row asks for no more memory.
        const std::uint64_t count = in.varint();
        if (count > static_cast<std::uint64_t>(kSecondsPerDay) || count > bytes.size() * 128)
            throw std::runtime_error("reading count past the row");
        std::int64_t previous = wrapping_multiply(day, kSecondsPerDay);
        for (const auto& gap : read_column(in, count))
            block.at.push_back(previous = wrapping_add(previous, gap.value_or(0)));
        for (const auto& verdict : read_column(in, count))
            block.severity.push_back(static_cast<std::uint8_t>(verdict.value_or(0)));
        for (const auto& test : read_column(in, count))
            block.self_test.push_back(static_cast<std::uint8_t>(test.value_or(0)));
        const std::uint64_t columns = in.varint();
        if (columns > 4096 || (count + 1) * columns > 4'000'000)
            throw std::runtime_error("more values than a day holds");
        for (std::uint64_t c = 0; c < columns && in.at < bytes.size(); ++c) {
            const auto name = static_cast<std::int64_t>(in.varint());
            const std::uint64_t step = count == 1 ? 1 : in.varint();
            if (step != 0) {
                block.columns.emplace_back(name, read_column(in, count, step));
                continue;
            }
            const std::uint64_t source = in.varint();
            const std::int64_t factor = unzigzag(in.varint()), first = unzigzag(in.varint());
            if (source >= block.columns.size())
                throw std::runtime_error("column told by a later one");
            Column values = block.columns[source].second;
            std::optional<std::int64_t> base;
            for (auto& value : values)
                if (value) {
                    base = base.value_or(*value);
                    value = wrapping_add(first, wrapping_multiply(factor, wrapping_add(*value, wrapping_multiply(*base, -1))));
                }
            block.columns.emplace_back(name, std::move(values));
        }
        return block;
    }

    std::vector<std::optional<std::int64_t>>* column(std::int64_t name) {
        for (auto& [id, values] : columns)
            if (id == name)
                return &values;
        return nullptr;
    }

    // Puts one reading in its place by time; a reading of the same second takes the place of the one there.
    void insert(std::int64_t moment, Severity verdict, SelfTestOutcome test,
                const std::vector<std::pair<std::int64_t, std::int64_t>>& values) {
        const auto place = std::lower_bound(at.begin(), at.end(), moment);
        const auto index = static_cast<std::size_t>(place - at.begin());
        const bool replace = place != at.end() && *place == moment;
        if (!replace) {
            at.insert(place, moment);
            severity.insert(severity.begin() + static_cast<std::ptrdiff_t>(index), 0);
            self_test.insert(self_test.begin() + static_cast<std::ptrdiff_t>(index), 0);
            for (auto& [name, column_values] : columns)
                column_values.insert(column_values.begin() + static_cast<std::ptrdiff_t>(index), std::nullopt);
        }
        severity[index] = static_cast<std::uint8_t>(verdict);
        self_test[index] = static_cast<std::uint8_t>(test);
        for (auto& [name, column_values] : columns)
            column_values[index].reset();
        for (const auto& [name, value] : values) {
            auto* values_of = column(name);
            if (!values_of)
                values_of = &columns.emplace_back(name, std::vector<std::optional<std::int64_t>>(at.size())).second;
            (*values_of)[index] = value;
        }
    }

    // The day as one point: its last reading's time and self-test, its worst verdict, each value's last reading,
    // and the highest and lowest temperature of the day.
    Block compacted(std::int64_t temperature, std::int64_t high, std::int64_t low) const {
        Block point;
        point.day = day;
        point.every_reading = false;
        if (at.empty())
            return point;
        point.at = {at.back()};
        point.severity = {*std::max_element(severity.begin(), severity.end())};
        point.self_test = {self_test.back()};
        std::optional<std::int64_t> highest, lowest;
        for (const auto& [name, values] : columns) {
            std::optional<std::int64_t> last;
            for (const auto& value : values) {
                if (!value)
                    continue;
                last = value;
                if (name == temperature || name == high)
                    highest = std::max(highest.value_or(*value), *value);
                if (name == temperature || name == low)
                    lowest = std::min(lowest.value_or(*value), *value);
            }
            if (last && name != high && name != low)
                point.columns.emplace_back(name, std::vector<std::optional<std::int64_t>>{last});
        }
        if (highest)
            point.columns.emplace_back(high, std::vector<std::optional<std::int64_t>>{highest});
        if (lowest)
            point.columns.emplace_back(low, std::vector<std::optional<std::int64_t>>{lowest});
        return point;
    }
};

bool is_life_reading(const DeviceResult& result) {
    return result.present && !result.asleep && !result.read_failure && result.readable() &&
           drive_memory_key(result.identity).has_value();
}

std::map<std::string, std::int64_t> life_values(const DeviceResult& result) {
    std::map<std::string, std::int64_t> values;
    const auto judged = [&](const char* name, const std::optional<std::int64_t>& value) {
        if (value)
            values[name] = *value;
    };
    judged("temperature_c", result.temperature_c);
    judged("life_left_percent", result.life_left_percent);
    judged("percentage_used", result.percentage_used);
    judged("power_on_hours", result.power_on_hours);
    judged("host_writes_bytes", result.host_writes_bytes);
    judged("host_reads_bytes", result.host_reads_bytes);
    if (!result.smartctl_report)
        return values;
    const Json& report = *result.smartctl_report;
    const auto integer = [](const Json& value) -> std::optional<std::int64_t> {
        if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
            return value.get<std::int64_t>();
        return std::nullopt;
    };
    const Json& table = json_at(report, {"ata_smart_attributes", "table"});
    if (table.is_array()) {
        // Names that repeat in one table (Unknown_Attribute) are told apart by their ids.
        std::map<std::string, int> uses;
        const auto name_of_attribute = [](const Json& attribute) {
            const Json& name = json_at(attribute, {"name"});
            return name.is_string() ? name.get<std::string>() : std::string();
        };
        for (const Json& attribute : table)
            ++uses[name_of_attribute(attribute)];
        for (const Json& attribute : table) {
            std::string name = name_of_attribute(attribute);
            const auto id = integer(json_at(attribute, {"id"}));
            if (name.empty() || !id)
                continue;
            if (uses[name] > 1)
                name += "_" + std::to_string(*id);
            if (const auto raw = integer(json_at(attribute, {"raw", "value"})))
                values[name] = *raw;
            if (const auto normalised = integer(json_at(attribute, {"value"})))
                values[name + ".value"] = *normalised;
        }
    }
    if (const auto errors = integer(json_at(report, {"ata_smart_error_log", "summary", "count"})))
        values["ata_error_log_count"] = *errors;
    // The judged figures stand where a member has their name (power_on_hours).
    const Json& health = json_at(report, {"nvme_smart_health_information_log"});
    if (health.is_object()) {
        for (const auto& [name, value] : health.items()) {
            if (const auto number = integer(value))
                values.emplace(name, *number);
            else if (value.is_array())
                for (std::size_t i = 0; i < value.size(); ++i)
                    if (const auto element = integer(value[i]))
                        values.emplace(name + "_" + std::to_string(i + 1), *element);
        }
    }
    return values;
}

LifeRecord::LifeRecord(sqlite3* db, std::filesystem::path path, bool writable)
    : db_(db), path_(std::move(path)), writable_(writable) {}

LifeRecord::~LifeRecord() { sqlite3_close_v2(db_); }

namespace {

enum class Opened { Ours, Newer, NotOurs };

// Opens the database and tells whether it is ours: another program's, or bytes that are no database, are NotOurs.
std::pair<sqlite3*, Opened> open_database(const std::filesystem::path& path, bool writable) {
    sqlite3* db = nullptr;
    const int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    const int rc = sqlite3_open_v2(utf8_text(path).c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const SqliteError error(db, rc);
        sqlite3_close_v2(db);
        throw error;
    }
    try {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        const std::int64_t application = query_integer(db, "PRAGMA application_id");
        const std::int64_t version = query_integer(db, "PRAGMA user_version");
        const std::int64_t tables = query_integer(db, "SELECT count(*) FROM sqlite_master");
        if (application != kApplicationId && (tables > 0 || version != 0))
            return {db, Opened::NotOurs};
        return {db, version > LifeRecord::kSchemaVersion ? Opened::Newer : Opened::Ours};
    } catch (const SqliteError& error) {
        sqlite3_close_v2(db);
        if (error.damaged())
            return {nullptr, Opened::NotOurs};
        throw;
    }
}

void migrate(sqlite3* db) {
    // A new record: small pages, since a day's row spills over a page and the rest of its last page is lost.
    if (query_integer(db, "SELECT count(*) FROM sqlite_master") == 0)
        exec(db, "PRAGMA page_size=1024");
    exec(db, "PRAGMA journal_mode=WAL");
    // A power cut may lose the last run's reading, never the record.
    exec(db, "PRAGMA synchronous=NORMAL");
    const std::int64_t version = query_integer(db, "PRAGMA user_version");
    if (version >= LifeRecord::kSchemaVersion)
        return;
    exec(db, "BEGIN IMMEDIATE");
    try {
        // Another program may have migrated it while this one waited.
        for (auto step = query_integer(db, "PRAGMA user_version"); step < LifeRecord::kSchemaVersion; ++step)
            exec(db, kSchemaSteps[step]);
        exec(db, ("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
        exec(db, ("PRAGMA user_version=" + std::to_string(LifeRecord::kSchemaVersion)).c_str());
        exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void set_database_aside(const std::filesystem::path& path) {
    const std::filesystem::path aside = set_file_aside(path, local_now());
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path companion = path;
        companion += suffix;
        std::error_code ignored;
        if (std::filesystem::exists(companion, ignored))
            std::filesystem::remove(companion, ignored);
    }
    log_warning("장치 이력 기록({})을 읽을 수 없어 {}(으)로 옮겨 두고 새로 시작합니다", utf8_text(path.filename()),
                utf8_text(aside.filename()));
}

} // namespace

std::unique_ptr<LifeRecord> LifeRecord::open(const std::filesystem::path& path, bool writable) {
    std::error_code missing;
    if (!writable && !std::filesystem::exists(path, missing))
        return nullptr;
    try {
        if (writable) {
            ensure_parent_dir(path);
            refuse_special_file(path);
            // It names every drive by its serial: only its owner reads it, and SQLite gives its journal the same rights.
            if (!std::filesystem::exists(path, missing))
                write_file_atomically(path, "", true);
        }
        auto [db, opened] = open_database(path, writable);
        if (opened == Opened::NotOurs) {
            sqlite3_close_v2(db);
            if (!writable) {
                log_warning("장치 이력 기록({})을 읽을 수 없습니다", utf8_text(path.filename()));
                return nullptr;
            }
            set_database_aside(path);
            write_file_atomically(path, "", true);
            std::tie(db, opened) = open_database(path, writable);
            if (!db)
                return nullptr;
        }
        if (opened == Opened::Newer && writable)
            log_warning("장치 이력 기록({})이 더 새 버전의 Korvane이 쓴 것이라 이번 점검의 측정값은 기록하지 않습니다",
                        utf8_text(path.filename()));
        const bool can_write = writable && opened == Opened::Ours;
        std::unique_ptr<LifeRecord> record(new LifeRecord(db, path, can_write));
        if (can_write)
            migrate(db);
        record->load_names();
        return record;
    } catch (const std::exception& error) {
        log_warning("장치 이력 기록({})을 열지 못했습니다: {}", utf8_text(path.filename()), error.what());
        return nullptr;
    }
}

void LifeRecord::load_names() {
    ids_.clear();
    names_.clear();
    if (query_integer(db_, "SELECT count(*) FROM sqlite_master WHERE name='value_names'") == 0)
        return;
    Statement statement(db_, "SELECT id, name FROM value_names");
    while (statement.step()) {
        ids_.emplace(statement.text(1), statement.integer(0));
        names_.emplace(statement.integer(0), statement.text(1));
    }
}

std::int64_t LifeRecord::name_id(const std::string& name) {
    if (const auto known = ids_.find(name); known != ids_.end())
        return known->second;
    Statement insert(db_, "INSERT INTO value_names(name) VALUES(?) ON CONFLICT(name) DO UPDATE SET name=name RETURNING id");
    insert.bind(1, name);
    insert.step();
    const std::int64_t id = insert.integer(0);
    ids_.emplace(name, id);
    names_.emplace(id, name);
    return id;
}

const std::string& LifeRecord::name_of(std::int64_t id) const {
    static const std::string unknown;
    const auto found = names_.find(id);
    return found == names_.end() ? unknown : found->second;
}

bool LifeRecord::add(const std::vector<DeviceResult>& results, LocalTime now) {
    if (!writable_ || std::none_of(results.begin(), results.end(), is_life_reading))
        return false;
    for (int attempt = 0;; ++attempt) {
        try {
            exec(db_, "BEGIN IMMEDIATE");
            Statement drive(db_, "INSERT INTO drives(key, name, model, serial, label) VALUES(?, ?, ?, ?, ?)"
                                 " ON CONFLICT(key) DO UPDATE SET name=excluded.name, label=excluded.label RETURNING id");
            Statement load(db_, "SELECT every_reading, readings FROM days WHERE drive=? AND day=?");
            Statement store(db_, "INSERT OR REPLACE INTO days(drive, day, every_reading, point, readings) VALUES(?, ?, 1, ?, ?)");
            // Names come into the table within this transaction: a rollback takes them out of memory too.
            const auto names_before = ids_;
            try {
                const std::int64_t moment = seconds_of(now);
                const std::int64_t temperature = name_id("temperature_c"), high = name_id(kDayHighTemperature),
                                   low = name_id(kDayLowTemperature);
                for (const DeviceResult& result : results) {
                    if (!is_life_reading(result))
                        continue;
                    drive.reset();
                    drive.bind(1, *drive_memory_key(result.identity))
                        .bind(2, result.identity.name)
                        .bind(3, result.identity.model)
                        .bind(4, result.identity.serial)
                        .bind(5, result.label);
                    drive.step();
                    const std::int64_t id = drive.integer(0);
                    drive.reset();
                    std::vector<std::pair<std::int64_t, std::int64_t>> values;
                    for (const auto& [name, value] : life_values(result))
                        values.emplace_back(name_id(name), value);
                    load.reset();
                    load.bind(1, id).bind(2, day_of(moment));
                    Block block;
                    block.day = day_of(moment);
                    if (load.step())
                        block = Block::decode(block.day, true, load.blob(1));
                    load.reset();
                    block.insert(moment, result.severity, result.self_test ? result.self_test->outcome : SelfTestOutcome::None,
                                 values);
                    store.reset();
                    store.bind(1, id)
                        .bind(2, block.day)
                        .bind_blob(3, block.compacted(temperature, high, low).encode())
                        .bind_blob(4, block.encode());
                    store.step();
                }
                // The days that left the detail window become the one point each keeps.
                Statement cut(db_, "UPDATE days SET every_reading=0, readings=point, point=NULL WHERE every_reading=1 AND day<?");
                cut.bind(1, day_of(moment - kLifeDetailDays * kSecondsPerDay));
                cut.step();
                exec(db_, "COMMIT");
                return true;
            } catch (...) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                ids_ = names_before;
                names_.clear();
                for (const auto& [name, id] : ids_)
                    names_.emplace(id, name);
                throw;
            }
        } catch (const SqliteError& error) {
            if (!error.damaged() || attempt > 0) {
                log_warning("장치 이력 기록({})에 이번 측정값을 쓰지 못했습니다: {}", utf8_text(path_.filename()), error.what());
                return false;
            }
            // Damaged under our feet: set aside, and this reading starts the new record.
            sqlite3_close_v2(db_);
            db_ = nullptr;
            try {
                set_database_aside(path_);
                write_file_atomically(path_, "", true);
                const auto opened = open_database(path_, true);
                db_ = opened.first;
                if (!db_)
                    return false;
                migrate(db_);
                load_names();
            } catch (const std::exception& reopen) {
                log_warning("장치 이력 기록({})을 새로 만들지 못했습니다: {}", utf8_text(path_.filename()), reopen.what());
                writable_ = false;
                return false;
            }
        } catch (const std::exception& error) {
            log_warning("장치 이력 기록({})에 이번 측정값을 쓰지 못했습니다: {}", utf8_text(path_.filename()), error.what());
            return false;
        }
    }
}

std::vector<LifeDrive> LifeRecord::drives() const {
    std::vector<LifeDrive> drives;
    try {
        Statement statement(db_, "SELECT id, key, name, model, serial, label FROM drives ORDER BY id");
        while (statement.step())
            drives.push_back({statement.integer(0), statement.text(1), statement.text(2), statement.text(3), statement.text(4),
                              statement.text(5)});
    } catch (const std::exception& error) {
        log_warning("장치 이력 기록({})을 읽지 못했습니다: {}", utf8_text(path_.filename()), error.what());
    }
    return drives;
}

std::vector<LifeRecord::Block> LifeRecord::blocks(std::int64_t drive, std::optional<LocalTime> since, bool points) const {
    std::vector<Block> blocks;
    if (!db_)
        return blocks;
    try {
        Statement statement(db_, points
                                     ? "SELECT day, 0, coalesce(point, readings) FROM days WHERE drive=? AND day>=? ORDER BY day"
                                     : "SELECT day, every_reading, readings FROM days WHERE drive=? AND day>=? ORDER BY day");
        statement.bind(1, drive).bind(2, since ? day_of(seconds_of(*since)) : INT64_MIN);
        while (statement.step()) {
            try {
                blocks.push_back(Block::decode(statement.integer(0), statement.integer(1) != 0, statement.blob(2)));
            } catch (const std::runtime_error& error) {
                log_warning("장치 이력 기록의 하루 치(일 번호 {})를 읽지 못해 건너뜁니다: {}", statement.integer(0),
                            error.what());
            }
        }
    } catch (const std::exception& error) {
        log_warning("장치 이력 기록({})을 읽지 못했습니다: {}", utf8_text(path_.filename()), error.what());
    }
    return blocks;
}

std::vector<LifePoint> LifeRecord::readings(std::int64_t drive, std::optional<LocalTime> since) const {
    std::vector<LifePoint> points;
    const std::int64_t from = since ? seconds_of(*since) : INT64_MIN;
    for (const Block& block : blocks(drive, since))
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (block.at[i] < from)
                continue;
            LifePoint& point = points.emplace_back(
                LifePoint{time_of(block.at[i]), severity_of(block.severity[i]), self_test_of(block.self_test[i]), {}});
            for (const auto& [name, values] : block.columns)
                if (values[i] && !name_of(name).empty())
                    point.values.emplace(name_of(name), *values[i]);
        }
    return points;
}

std::vector<LifePoint> LifeRecord::daily(std::int64_t drive, std::optional<LocalTime> since) const {
    // Ids no value has (negative) stand for names the record does not hold yet.
    const auto id = [&](const char* name, std::int64_t none) {
        const auto found = ids_.find(name);
        return found == ids_.end() ? none : found->second;
    };
    const std::int64_t temperature = id("temperature_c", -1), high = id(kDayHighTemperature, -2),
                       low = id(kDayLowTemperature, -3);
    std::vector<LifePoint> points;
    for (const Block& block : blocks(drive, since, true)) {
        const Block day = block.size() > 1 ? block.compacted(temperature, high, low) : block;
        if (day.at.empty())
            continue;
        LifePoint& point =
            points.emplace_back(LifePoint{time_of(day.at[0]), severity_of(day.severity[0]), self_test_of(day.self_test[0]), {}});
        for (const auto& [name, values] : day.columns) {
            const std::string label = name == high ? kDayHighTemperature : name == low ? kDayLowTemperature : name_of(name);
            if (values[0] && !label.empty())
                point.values.emplace(label, *values[0]);
        }
    }
    return points;
}

std::vector<std::pair<LocalTime, std::int64_t>> LifeRecord::series(std::int64_t drive, const std::string& name,
                                                                   std::optional<LocalTime> since) const {
    std::vector<std::pair<LocalTime, std::int64_t>> line;
    const auto id = ids_.find(name);
    if (id == ids_.end())
        return line;
    const std::int64_t from = since ? seconds_of(*since) : INT64_MIN;
    for (Block& block : blocks(drive, since))
        if (const auto* values = block.column(id->second))
            for (std::size_t i = 0; i < block.size(); ++i)
                if ((*values)[i] && block.at[i] >= from)
                    line.emplace_back(time_of(block.at[i]), *(*values)[i]);
    return line;
}

std::vector<std::string> LifeRecord::value_names(std::int64_t drive) const {
    // The newest days hold what the drive reports now; the whole record is not unpacked for a menu.
    std::set<std::int64_t> ids;
    try {
        Statement statement(db_, "SELECT day, every_reading, readings FROM days WHERE drive=? ORDER BY day DESC LIMIT 2");
        statement.bind(1, drive);
        while (statement.step())
            for (const auto& [name, values] :
                 Block::decode(statement.integer(0), statement.integer(1) != 0, statement.blob(2)).columns)
                ids.insert(name);
    } catch (const std::exception& error) {
        log_warning("장치 이력 기록({})을 읽지 못했습니다: {}", utf8_text(path_.filename()), error.what());
    }
    std::vector<std::string> names;
    for (const std::int64_t id : ids)
        if (!name_of(id).empty())
            names.push_back(name_of(id));
    return names;
}

std::filesystem::path get_life_record_path(const std::filesystem::path& state_file) {
    return state_file.parent_path() / "korvane_life.db";
}

} // namespace korvane

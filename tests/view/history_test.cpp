/*
 * Checks the drive history from single JSON entries up to whole files: dating, pruning, saving,
 * loading, and merging a new check's results into it. Time is passed in as an argument, so ages
 * and file names come out the same on each run. Where two readers are compared, both histories are
 * saved and their bytes matched, which makes the saved text the measure of equality. The merge
 * tests call the enrich function several times on one history, feeding the results of an earlier
 * call back in as the previous check, so the order of those calls matters.
 */
#include "tests/support/test_support.h"
#include "view/history_enrichment.h"
#include "view/history_file.h"
#include "view/presentation.h"

#include "engine/platform/json_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// The clock for most tests here. A month of 31 days back from it ends at 2025-02-28T12:00:00, and
// the pruning and forecast dates below are chosen around such limits, so moving it means working
// those out again.
const LocalTime kNow = *parse_iso_local("2025-03-31T12:00:00");

// The timestamp must parse, as the result is dereferenced unchecked. Life and severity are fixed,
// so entries differ in time and temperature alone, and the temperature can serve as a label for
// telling them apart.
HistoryEntry entry_at(const std::string& timestamp, float temperature = 40) {
    return {.when = *parse_iso_local(timestamp), .temperature_c = temperature, .life_left_percent = 90, .severity = Severity::Ok};
}

/// The bytes save_history_store writes for `history`.
std::string saved_bytes(const DeviceHistory& history, LocalTime now = kNow) {
    // A new folder for each call means the save meets no older file, so the text depends on the
    // history and the time alone.
    test::TempDir dir;
    save_history_store(dir / "saved.json", history, now);
    return test::read_text(dir / "saved.json");
}

// The name is the one part of the identity that is set, so two results with the same name get the
// same history key. An empty optional stands for a drive that gave no such reading.
DeviceResult named(const std::string& name, std::optional<std::int64_t> temp, std::optional<std::int64_t> life) {
    DeviceResult result;
    result.identity.name = name;
    result.temperature_c = temp;
    result.life_left_percent = life;
    return result;
}

TEST(History, EntriesAreDatedFromEitherForm) {
    // The timestamp is tried first and the time member is the fallback when it is missing or does
    // not parse. A bare date means midnight, and a bare time of day takes its date from now:
    // 08:15:00 becomes 2025-03-31T08:15:00. Spaces around the text and fractions of a second are
    // dropped, while a number is not taken for a date.
    const std::vector<std::pair<Json, std::optional<std::string>>> cases = {
        {Json{{"timestamp", "2025-03-01T09:00:00"}}, "2025-03-01T09:00:00"},
        {Json{{"timestamp", " 2025-03-01 09:00:00.250 "}}, "2025-03-01T09:00:00"},
        {Json{{"timestamp", "2025-03-01"}}, "2025-03-01T00:00:00"},
        {Json{{"timestamp", "bad"}, {"time", "2025-03-02 10:00:00"}}, "2025-03-02T10:00:00"},
        {Json{{"time", "2025-03-02"}}, "2025-03-02T00:00:00"},
        {Json{{"time", "08:15:00"}}, "2025-03-31T08:15:00"},
        {Json{{"time", "25:00:00"}}, std::nullopt},
        {Json{{"timestamp", 20250301}}, std::nullopt},
        {Json::object(), std::nullopt},
    };
    for (const auto& [entry, expected] : cases) {
        // The result is turned back into text so that a mismatch prints readable times, and so
        // that an entry without a date compares equal to an expected nullopt.
        const auto when = history_entry_datetime(entry, kNow);
        EXPECT_EQ(when ? std::optional(format_iso_local(*when)) : std::nullopt, expected) << entry.dump();
    }
}

TEST(History, PruningKeepsAMonthSortedAndBounded) {
    // The temperatures are labels. The limit is 2025-02-28T12:00:00, so entry 2 lies exactly on it
    // and stays, while entry 3 is one second older and goes. Entries 1 and 5 share a time, which
    // shows whether the sort is stable.
    const HistoryEntries entries = {entry_at("2025-03-30T00:00:00", 1), entry_at("2025-02-28T12:00:00", 2),
                                    entry_at("2025-02-28T11:59:59", 3), entry_at("2025-04-02T00:00:00", 4),
                                    entry_at("2025-03-30T00:00:00", 5)};
    const HistoryEntries pruned = prune_history_entries(entries, kNow);
    std::vector<float> temperatures;
    for (const auto& entry : pruned)
        temperatures.push_back(entry.temperature_c);
    // Exactly 31 days old is kept, equal times keep their order, future entries are kept.
    EXPECT_EQ(temperatures, (std::vector<float>{2, 1, 5, 4}));

    // A list out of time order is put in order when saved, though nothing in it is old.
    test::TempDir dir;
    DeviceHistory unsorted;
    // Asking for an unknown key to edit creates its list. Both readings are a few hours old at
    // most, so pruning has nothing to remove and the reordering must happen for its own sake.
    unsorted.edit("k") = {entry_at("2025-03-31T10:00:00", 2), entry_at("2025-03-31T09:00:00", 1)};
    save_history_store(dir / "h.json", unsorted, kNow);
    const std::string saved = test::read_text(dir / "h.json");
    EXPECT_LT(saved.find("2025-03-31T09:00:00"), saved.find("2025-03-31T10:00:00")) << saved;

    HistoryEntries many;
    // Makes 10001 entries one second apart, from 10001 seconds before now to one second before it.
    // All are far younger than a month, so the count limit of 10000 alone decides, and the entry
    // labelled 0 is the one to go.
    for (int i = 0; i <= 10000; ++i)
        many.push_back({.when = kNow - std::chrono::seconds(10001 - i), .temperature_c = static_cast<float>(i)});
    const HistoryEntries bounded = prune_history_entries(many, kNow);
    EXPECT_EQ(bounded.size(), 10000u);
    EXPECT_EQ(bounded[0].temperature_c, 1) << "the oldest one is dropped";
}

TEST(History, EntriesOfAnotherShapeAreKeptWhole) {
    // Found by fuzzing: looking up a missing form added it and moved the other one under the reader.
    const auto one_form = history_entry_from_json({{"temperature_c", 42}, {"time", "2025-03-30 09:00:00"}}, kNow);
    // An entry that differs from the program's own shape carries its JSON along in kept, so that
    // saving loses nothing. The missing timestamp is filled in there from the time member, in the
    // form with a T.
    ASSERT_TRUE(one_form && one_form->kept);
    EXPECT_EQ(*one_form->kept,
              (Json{{"temperature_c", 42}, {"time", "2025-03-30 09:00:00"}, {"timestamp", "2025-03-30T09:00:00"}}));
    EXPECT_EQ(one_form->temperature_c, 42);

    // A null life and a time holding just the time of day still count as the program's own shape,
    // so the plain fields are enough to write the entry again.
    const auto own = history_entry_from_json({{"timestamp", "2025-03-30T08:00:00"},
                                              {"time", "08:00:00"},
                                              {"temperature_c", -3},
                                              {"life_left_percent", nullptr},
                                              {"severity", "critical"}},
                                             kNow);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->kept) << "the program's own shape needs no copy";
    EXPECT_EQ(own->temperature_c, -3);
    // A missing number is stored as NaN, which is unequal even to itself, so an equality check
    // could not be used here.
    EXPECT_TRUE(std::isnan(own->life_left_percent));
    EXPECT_EQ(own->severity, Severity::Critical);

    // A value that is no object, or an object with no usable date, gives no entry instead of an
    // exception, so one bad element need not cost the rest of a list.
    EXPECT_FALSE(history_entry_from_json("not an entry", kNow));
    EXPECT_FALSE(history_entry_from_json({{"time", "nonsense"}}, kNow));
}

TEST(History, SavingWritesWhatTheSharedWriterWrote) {
    // The sample holds unknown members, non-ASCII text, both time forms, nulls, fractions, an entry in another
    // member order and a byte-order mark; the expected bytes are what the writer of JSON documents made of it.
    test::TempDir dir;
    const auto path = dir / "ssd_temperature_history.json";
    // Loading may move a refused file aside, so it works on a copy and leaves the sample in the
    // data folder alone. The macro has to be a string literal, because it is joined to the file
    // name next to it.
    std::filesystem::copy_file(KORVANE_VIEW_DATA_DIR "/history_sample.json", path);
    const std::string expected = test::read_text(KORVANE_VIEW_DATA_DIR "/history_sample_saved.json");
    // Loading and saving both take the current time, so the same value goes to each of them here
    // in place of the shared clock.
    const LocalTime now = *parse_iso_local("2026-12-15T09:00:00");
    const HistoryLoad loaded = load_history_store(path, now);
    ASSERT_FALSE(loaded.failure) << *loaded.failure;
    EXPECT_EQ(saved_bytes(loaded.history, now), expected);
    // The same file by the other route: parsed into a whole JSON document first and converted
    // afterwards. Both routes must end in identical bytes.
    EXPECT_EQ(saved_bytes(history_from_json(load_json_file(path, kMaxHistoryFileBytes), now), now), expected);

    std::vector<std::string> keys;
    for (const auto& drive : loaded.history.drives())
        keys.push_back(drive.key);
    // The second key has non-ASCII letters and quotation marks in it, so it matches only if its
    // escapes were decoded on reading. The order of the keys is checked too.
    EXPECT_EQ(keys, (std::vector<std::string>{"a1b2c3d4e5f60718", "드라이브 \"따옴표\""}));
    EXPECT_EQ(saved_bytes(DeviceHistory()), "{}");
}

TEST(History, ReadingAgreesWithTheSharedReader) {
    // Whatever the file holds, the history read is the one the shared reader gives, and a file the shared
    // reader refuses is refused and set aside.
    const std::string own =
        R"({"timestamp": "2025-03-30T08:00:00", "time": "2025-03-30 08:00:00", "temperature_c": 41, "life_left_percent": 90, "severity": "ok"})";
    // Builds 70 arrays around a 1. In the list below it sits inside an object and an array, 72
    // levels in all. The other use cuts three brackets from each end, leaving 67 inside three
    // outer levels, 70 in all.
    std::string deep = "1";
    for (int i = 0; i < 70; ++i)
        deep = "[" + deep + "]";
    const std::vector<std::string> files = {
        "{}",
        " \t\r\n{ }\n",
        "{\"k\":[" + own + "," + own + "]}",
        R"({"k":[{"timestamp":"2025-03-30T08:00:00","time":"2025-03-30 08:00:00","temperature_c":41,"life_left_percent":90,"severity":"ok"}]})",
        "{\"k\": [" + own + "], \"k\": \"replaced\"}",
        "{\"k\": 1, \"j\": [" + own + "], \"k\": [" + own + "]}",
        R"({"\u006b\u00e9": [{"timestamp": "\u0032025-03-30T08:00:00", "time": "", "temperature_c": 45, "life_left_percent": 90, "severity": "ok"}]})",
        R"({"k": [{"timestamp": "2025-03-30T08:00:00", "time": "", "temperature_c": 045, "life_left_percent": 90, "severity": "ok"}]})",
        R"({"k": [{"timestamp": "2025-03-30T08:00:00", "time": "2025-03-30 08:00:00", "temperature_c": 12345678, "life_left_percent": -0, "severity": "\u006fk"}]})",
        // The largest whole number kept in place, and the first 8-digit one a float cannot hold.
        R"({"k": [{"timestamp": "2025-03-30T08:00:00", "time": "2025-03-30 08:00:00", "temperature_c": 9999999, "life_left_percent": -16777217, "severity": null}]})",
        R"({"k": [{"timestamp": "2025-03-30T08:00:00", "time": "2025-03-30 08:00:00", "temperature_c": 16777217, "life_left_percent": null, "severity": "ok"}]})",
        R"({"k": [{"timestamp": "2025-03-30T08:00:00", "time": "2025-03-30 08:00:00", "temperature_c": 41.0, "life_left_percent": 1e2, "severity": "OK"}]})",
        R"({"k": [{"timestamp": "2025-03-30T08:00:00", "time": "a	b", "temperature_c": 41, "life_left_percent": 90, "severity": "ok"}]})",
        R"({"k": [{"timestamp": "2025-02-30T08:00:00", "time": "2025-03-30 08:00:00", "temperature_c": 41, "life_left_percent": 90, "severity": "ok"}]})",
        R"({"k": [1, "two", null, [], {}, true]})",
        R"({"k": [)" + own + R"(,]})",
        R"({"k": [)" + own + R"(],})",
        R"({"k": [)" + own + R"(]} trailing)",
        R"({"k": [)" + own + R"(])",
        R"({"k": [)" + own + R"(] "j": []})",
        R"({"k": ["\ud800"]})",
        R"({"k": [1e400]})",
        R"({"k": [)" + deep + "]}",
        R"({"k": [{"timestamp": "2025-03-30T08:00:00", "x": )" + deep.substr(3, deep.size() - 6) + "}]}",
        "{\"k\xff\": []}",
        "[" + own + "]",
        "",
        // A NUL byte outside a string ends nothing: every reader refuses it.
        "{\"a\": [null" + std::string(1, '\0') + ", " + own + "]}",
        R"({"k": [)" + own + "]}" + std::string(1, '\0') + "junk",
        "{\"k\": [" + own + "," + std::string(1, '\0') + own + "]}",
    };
    test::TempDir dir;
    const auto path = dir / "ssd_temperature_history.json";
    for (const std::string& text : files) {
        test::write_text(path, text);
        // Stays empty when the shared reader or the conversion throws, which then means that the
        // history loader has to report a failure as well.
        std::optional<std::string> expected;
        try {
            expected = saved_bytes(history_from_json(load_json_file(path, kMaxHistoryFileBytes), kNow));
        } catch (const std::exception&) {
        }
        // Has to run after the shared reader, because a refused file is moved away and would no
        // longer be found under this path.
        const HistoryLoad loaded = load_history_store(path, kNow);
        EXPECT_EQ(!loaded.failure, expected.has_value()) << text;
        if (expected && !loaded.failure) {
            EXPECT_EQ(saved_bytes(loaded.history), *expected) << text;
        }
        // Set-aside copies are named after the time, which is the same in each round. Emptying the
        // folder keeps one refused file from meeting the copy of an earlier one.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
    }
}

TEST(History, AnUnreadableFileIsSetAsideNotOverwritten) {
    test::TempDir dir;
    const auto path = dir / "ssd_temperature_history.json";
    // Valid JSON, but its top level is an array and not an object, so the shape is refused and not
    // the syntax.
    test::write_text(path, "[1, 2]");
    const HistoryLoad loaded = load_history_store(path, kNow);
    ASSERT_TRUE(loaded.failure);
    EXPECT_TRUE(loaded.failure->starts_with("설정 파일 형식이 올바르지 않습니다: " + path.string())) << *loaded.failure;
    EXPECT_TRUE(loaded.history.empty());
    // The copy's name is the full original name, then .bad- and the given time as date and clock
    // digits.
    const auto aside = dir / "ssd_temperature_history.json.bad-20250331-120000";
    EXPECT_EQ(test::read_text(aside), "[1, 2]");
    EXPECT_NE(loaded.failure->find(aside.string()), std::string::npos);
    // The file was moved and not copied, so a later save under this name overwrites nothing the
    // user may want back.
    EXPECT_FALSE(std::filesystem::exists(path));

    // A pipe under the history's name is refused and left where it is.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const HistoryLoad piped = load_history_store(path, kNow);
    ASSERT_TRUE(piped.failure);
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    // Saving has to refuse as well: putting a new file in place would replace the pipe, and
    // writing into it could wait for a reader.
    EXPECT_THROW(save_history_store(path, DeviceHistory(), kNow), std::exception);
    EXPECT_TRUE(std::filesystem::is_fifo(path));
}

// The window killed while saving leaves its temporary file; the next save takes it away, and nothing else.
TEST(History, ASaveRemovesTemporaryFilesLeftBehind) {
    test::TempDir dir;
    const auto path = dir / "ssd_temperature_history.json";
    // Four names test the match. The history's name with .tmp goes, both bare and with six letters
    // or digits after it. The same start followed by other text stays, and so does a temporary
    // file of another document.
    test::write_text(dir / "ssd_temperature_history.json.tmpAb12Cd", std::string(1024, 'x'));
    test::write_text(dir / "ssd_temperature_history.json.tmp", "x");
    test::write_text(dir / "ssd_temperature_history.json.tmp-notes.txt", "mine");
    test::write_text(dir / "other.json.tmpAb12Cd", "mine");
    save_history_store(path, DeviceHistory(), kNow);
    EXPECT_FALSE(std::filesystem::exists(dir / "ssd_temperature_history.json.tmpAb12Cd"));
    EXPECT_FALSE(std::filesystem::exists(dir / "ssd_temperature_history.json.tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir / "ssd_temperature_history.json.tmp-notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "other.json.tmpAb12Cd"));
    EXPECT_EQ(test::read_text(path), "{}");
}

TEST(History, EnrichComparesWithThePreviousShownCheckOnly) {
    DeviceHistory history;
    const DeviceResult a = named("/dev/sda", 45, 90);
    const std::string key = device_key(a);
    // Three lists as if read from the file: one for a drive that is checked again, one for a drive
    // no longer present but with a recent reading, and one whose single reading is older than a
    // month.
    history.edit(key) = {entry_at("2025-03-31T11:00:00", 30)};
    history.edit("gone") = {entry_at("2025-03-31T11:00:00")};
    history.edit("stale") = {entry_at("2025-01-01T00:00:00")};

    // The previous results are empty, as at the first check after a start. The seeded reading of
    // 30 must not produce a delta of 15 against the new 45, yet it stays in the list, which grows
    // to two.
    auto first = enrich_results_with_history({a, named("/dev/sdb", std::nullopt, 80)}, {}, history, kNow);
    EXPECT_FALSE(first[0].temperature_delta_c) << "the file's readings are no previous check";
    EXPECT_EQ(history.find(key)->size(), 2u);
    EXPECT_TRUE(history.find("gone"));
    EXPECT_FALSE(history.find("stale"));
    // A drive without a temperature still gets an entry, with NaN in that place.
    EXPECT_TRUE(std::isnan(history.find(device_key(first[1], 1))->at(0).temperature_c));

    const LocalTime later = kNow + 5min;
    // The results of the first call are now the previous check: 47 - 45 gives +2 and 89 - 90 gives
    // -1. An unchanged life gives a delta of 0, which is different from having none.
    auto second = enrich_results_with_history({named("/dev/sda", 47, 89), named("/dev/sdb", 40, 80)}, first, history, later);
    EXPECT_EQ(second[0].temperature_delta_c, 2.0);
    EXPECT_EQ(second[0].life_delta_percent, -1.0);
    EXPECT_FALSE(second[1].temperature_delta_c) << "no previous temperature";
    EXPECT_EQ(second[1].life_delta_percent, 0.0);
    EXPECT_EQ(history.find(key)->back().when, later);

    // Two drives with one identity share a list and both compare with the later previous result.
    const auto twins = enrich_results_with_history({named("/dev/sdc", 40, 50), named("/dev/sdc", 42, 50)},
                                                   {named("/dev/sdc", 30, 50), named("/dev/sdc", 35, 50)}, history, later);
    EXPECT_EQ(twins[0].temperature_delta_c, 5.0);
    EXPECT_EQ(twins[1].temperature_delta_c, 7.0);
    EXPECT_EQ(history.find(device_key(twins[0]))->size(), 2u);
}

// Life readings of the kept month give the pace in calendar days once they span two weeks with a change:
// 90 % twenty days ago, 88 % now: 0.1 % a day; down to a floor of 10: 78 / 0.1 = 780 days.
TEST(History, EnrichMeasuresTheForecastOverTwoWeeksOfReadings) {
    DeviceResult drive = named("/dev/sda", 40, 88);
    // The merge overwrites this figure and its basis when the readings give a pace, and leaves
    // both alone otherwise, so 5000 in a result means that no pace was found.
    drive.forecast_days = 5000; // the pace since the drive was new
    drive.forecast_basis = "사용시간 기준";
    const std::string key = device_key(drive);
    // Each call starts with a fresh history of two readings, the given one and one of 90 % a day
    // before now. The merge adds the drive's 88 % at the current time as the third, and the last
    // argument is the life floor of 10.
    const auto forecast = [&](const std::string& first_reading, float life) {
        DeviceHistory history;
        HistoryEntry first = entry_at(first_reading);
        first.life_left_percent = life;
        history.edit(key) = {first, entry_at("2025-03-30T12:00:00")};
        const DeviceResult shown = enrich_results_with_history({drive}, {}, history, kNow, 10).at(0);
        return std::pair{shown.forecast_days, shown.forecast_basis.value_or("-")};
    };
    EXPECT_EQ(forecast("2025-03-11T12:00:00", 90), (std::pair{std::optional<std::int64_t>(780), std::string("최근 30일 기준")}));
    EXPECT_EQ(forecast("2025-03-17T12:00:00", 90), (std::pair{std::optional<std::int64_t>(546), std::string("최근 30일 기준")}))
        << "14 days is enough: 78 / (2 / 14)";
    // One second short of 14 days, though the life did change from 89 to 88.
    EXPECT_EQ(forecast("2025-03-17T12:00:01", 89), (std::pair{std::optional<std::int64_t>(5000), std::string("사용시간 기준")}))
        << "under 14 days";
    // The span is 20 days, but the first and the last reading are both 88, and the 90 between them
    // does not make a pace.
    EXPECT_EQ(forecast("2025-03-11T12:00:00", 88), (std::pair{std::optional<std::int64_t>(5000), std::string("사용시간 기준")}))
        << "no change: no pace";
}

TEST(History, ACopyBeingSavedKeepsItsReadings) {
    DeviceHistory history;
    const DeviceResult a = named("/dev/sda", 45, 90);
    enrich_results_with_history({a}, {}, history, kNow);
    const HistoryEntries* before = history.find(device_key(a));

    // The copy shares its lists with the original until one side is changed. The next merge
    // therefore has to give the history a list of its own before appending.
    const DeviceHistory saving = history;
    enrich_results_with_history({a}, {}, history, kNow + 5min);
    EXPECT_EQ(saving.find(device_key(a))->size(), 1u) << "the copy is not changed by the next merge";
    EXPECT_EQ(history.find(device_key(a))->size(), 2u);

    // Taken after the split, when the history is the sole owner of its list, so the following
    // merge should append without moving it.
    const HistoryEntries* unshared = history.find(device_key(a));
    enrich_results_with_history({a}, {}, history, kNow + 10min);
    EXPECT_EQ(history.find(device_key(a)), unshared) << "a list no copy shares is changed in place";
    // The copy still holds the old list, so its address cannot have been reused and the comparison
    // does show a separate list.
    EXPECT_NE(unshared, before);
}

TEST(History, PathFollowsTheConfigurationFolder) {
    // The configuration path is trimmed and its file name replaced. When nothing but spaces is
    // given, the folder of the second path is used.
    EXPECT_EQ(get_history_store_path("  /etc/korvane/config.json ", "/opt/k/config.json"),
              "/etc/korvane/ssd_temperature_history.json");
    EXPECT_EQ(get_history_store_path("  ", "/opt/k/config.json"), "/opt/k/ssd_temperature_history.json");
}

} // namespace
} // namespace korvane

#include "view/history.h"
#include "view/presentation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace korvane {
namespace {

using namespace std::chrono_literals;

const LocalTime kNow = *parse_iso_local("2025-03-31T12:00:00");

Json entry_at(const std::string& timestamp, int temperature = 40) {
    return Json{{"timestamp", timestamp}, {"time", ""}, {"temperature_c", temperature}, {"life_left_percent", 90},
                {"severity", "ok"}};
}

DeviceResult named(const std::string& name, std::optional<std::int64_t> temp, std::optional<std::int64_t> life) {
    DeviceResult result;
    result.identity.name = name;
    result.temperature_c = temp;
    result.life_left_percent = life;
    return result;
}

TEST(History, EntriesAreDatedFromEitherForm) {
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
        const auto when = history_entry_datetime(entry, kNow);
        EXPECT_EQ(when ? std::optional(format_iso_local(*when)) : std::nullopt, expected) << entry.dump();
    }
}

TEST(History, PruningKeepsAMonthSortedAndBounded) {
    const Json entries = Json::array({entry_at("2025-03-30T00:00:00", 1), "not an entry", entry_at("2025-02-28T12:00:00", 2),
                                      entry_at("2025-02-28T11:59:59", 3), Json{{"time", "nonsense"}},
                                      entry_at("2025-04-02T00:00:00", 4), entry_at("2025-03-30T00:00:00", 5)});
    const Json original = entries;
    Json with_extra = entries;
    with_extra[0]["custom"] = "kept";
    const Json pruned = _prune_history_entries(with_extra, kNow);
    ASSERT_EQ(pruned.size(), 4u);
    EXPECT_EQ(pruned[0]["temperature_c"], 2) << "exactly 31 days old is kept";
    EXPECT_EQ(pruned[1]["temperature_c"], 1) << "equal time stamps keep their order";
    EXPECT_EQ(pruned[1]["custom"], "kept");
    EXPECT_EQ(pruned[2]["temperature_c"], 5);
    EXPECT_EQ(pruned[3]["temperature_c"], 4) << "future entries are kept";
    EXPECT_EQ(pruned[0]["time"], "2025-02-28 12:00:00");
    EXPECT_EQ(entries, original);

    Json many = Json::array();
    for (int i = 0; i <= 10000; ++i)
        many.push_back(entry_at(format_iso_local(kNow - std::chrono::seconds(10001 - i)), i));
    const Json bounded = _prune_history_entries(many, kNow);
    EXPECT_EQ(bounded.size(), 10000u);
    EXPECT_EQ(bounded[0]["temperature_c"], 1) << "the oldest one is dropped";
}

TEST(History, EntriesWithOneTimeFormGainTheOther) {
    // Found by fuzzing: looking up a missing form added it and moved the other one under the reader.
    const Json entries = Json::array({Json{{"timestamp", "2025-03-30T08:00:00"}, {"temperature_c", 41}},
                                      Json{{"temperature_c", 42}, {"time", "2025-03-30 09:00:00"}, {"severity", "ok"}}});
    const Json pruned = _prune_history_entries(entries, kNow);
    ASSERT_EQ(pruned.size(), 2u);
    EXPECT_EQ(pruned[0], (Json{{"timestamp", "2025-03-30T08:00:00"}, {"temperature_c", 41}, {"time", "2025-03-30 08:00:00"}}));
    EXPECT_EQ(pruned[1]["timestamp"], "2025-03-30T09:00:00");
    EXPECT_EQ(pruned[1]["temperature_c"], 42);
}

TEST(History, FileRoundTripKeepsUnknownMembersAndKeyOrder) {
    test::TempDir dir;
    const auto path = dir / "ssd_temperature_history.json";
    EXPECT_TRUE(load_history_store(path, kNow).history.empty());

    DeviceHistory history = Json::object();
    history["zz"] = Json::array({entry_at("2025-03-30T00:00:00")});
    history["zz"][0]["extra"] = {{"nested", true}};
    history["aa"] = Json::array({entry_at("2025-01-01T00:00:00")}); // too old: not written
    history["mm"] = Json::array({entry_at("2025-03-31T11:00:00")});
    save_history_store(path, history, kNow);
    const HistoryLoad loaded = load_history_store(path, kNow);
    EXPECT_FALSE(loaded.failure);
    std::vector<std::string> keys;
    for (const auto& item : loaded.history.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"zz", "mm"}));
    EXPECT_EQ(loaded.history["zz"][0]["extra"]["nested"], true);
    EXPECT_EQ(loaded.history["zz"][0]["time"], "2025-03-30 00:00:00");

    test::write_text(path, R"({"k": "not a list", "j": [{"timestamp": "2025-03-30T00:00:00"}]})");
    EXPECT_EQ(load_history_store(path, kNow).history.size(), 1u);
}

TEST(History, AnUnreadableFileIsSetAsideNotOverwritten) {
    test::TempDir dir;
    const auto path = dir / "ssd_temperature_history.json";
    test::write_text(path, "[1, 2]");
    const HistoryLoad loaded = load_history_store(path, kNow);
    ASSERT_TRUE(loaded.failure);
    EXPECT_TRUE(loaded.failure->starts_with("설정 파일 형식이 올바르지 않습니다: " + path.string())) << *loaded.failure;
    EXPECT_TRUE(loaded.history.empty());
    const auto aside = dir / "ssd_temperature_history.json.bad-20250331-120000";
    EXPECT_EQ(test::read_text(aside), "[1, 2]");
    EXPECT_NE(loaded.failure->find(aside.string()), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));

    // A pipe under the history's name is refused and left where it is.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const HistoryLoad piped = load_history_store(path, kNow);
    ASSERT_TRUE(piped.failure);
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    EXPECT_THROW(save_history_store(path, DeviceHistory::object(), kNow), std::exception);
    EXPECT_TRUE(std::filesystem::is_fifo(path));
}

TEST(History, EnrichComparesWithThePreviousShownCheckOnly) {
    DeviceHistory history = Json::object();
    const DeviceResult a = named("/dev/sda", 45, 90);
    const std::string key = device_key(a);
    history[key] = Json::array({entry_at("2025-03-31T11:00:00", 30)});
    history["gone"] = Json::array({entry_at("2025-03-31T11:00:00")});
    history["stale"] = Json::array({entry_at("2025-01-01T00:00:00")});

    auto first = enrich_results_with_history({a, named("/dev/sdb", std::nullopt, 80)}, {}, history, kNow);
    EXPECT_FALSE(first[0].temperature_delta_c) << "the file's readings are no previous check";
    EXPECT_EQ(history[key].size(), 2u);
    EXPECT_TRUE(history.contains("gone"));
    EXPECT_FALSE(history.contains("stale"));
    EXPECT_TRUE(history[device_key(first[1], 1)][0]["temperature_c"].is_null());

    const LocalTime later = kNow + 5min;
    auto second = enrich_results_with_history({named("/dev/sda", 47, 89), named("/dev/sdb", 40, 80)}, first, history, later);
    EXPECT_EQ(second[0].temperature_delta_c, 2.0);
    EXPECT_EQ(second[0].life_delta_percent, -1.0);
    EXPECT_FALSE(second[1].temperature_delta_c) << "no previous temperature";
    EXPECT_EQ(second[1].life_delta_percent, 0.0);
    EXPECT_EQ(history[key].back()["timestamp"], "2025-03-31T12:05:00");
    EXPECT_EQ(history[key].back()["time"], "2025-03-31 12:05:00");

    // Two drives with one identity share a list and both compare with the later previous result.
    const auto twins = enrich_results_with_history({named("/dev/sdc", 40, 50), named("/dev/sdc", 42, 50)},
                                                   {named("/dev/sdc", 30, 50), named("/dev/sdc", 35, 50)}, history, later);
    EXPECT_EQ(twins[0].temperature_delta_c, 5.0);
    EXPECT_EQ(twins[1].temperature_delta_c, 7.0);
    EXPECT_EQ(history[device_key(twins[0])].size(), 2u);
}

TEST(History, PathFollowsTheConfigurationFolder) {
    EXPECT_EQ(get_history_store_path("  /etc/korvane/config.json ", "/opt/k/config.json"),
              "/etc/korvane/ssd_temperature_history.json");
    EXPECT_EQ(get_history_store_path("  ", "/opt/k/config.json"), "/opt/k/ssd_temperature_history.json");
}

} // namespace
} // namespace korvane

#include "engine/life/life_record.h"
#include "engine/life/trends.h"
#include "engine/log/log.h"
#include "engine/state/alert_state.h"
#include "tests/support/test_support.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;

LocalTime at(const char* text) { return *parse_iso_local(text); }

// A drive from a real output whose judged temperature is `celsius`.
DeviceResult reading_of(const char* fixture, std::int64_t celsius) {
    DeviceResult result = test::judged_fixture(fixture);
    result.temperature_c = celsius;
    return result;
}

std::size_t warnings_in(const std::function<void()>& work) {
    HeldRecords held;
    hold_log_records(held, work);
    return static_cast<std::size_t>(
        std::count_if(held.begin(), held.end(), [](const auto& record) { return record.first == LogLevel::Warning; }));
}

TEST(LifeRecord, KeepsEveryValueOfEveryReadingAndCutsOldDaysToOnePoint) {
    const test::TempDir dir;
    const DeviceResult nvme = reading_of("nvme-samsung-970-evo-500gb-media-errors.json", 35);
    if (!nvme.smartctl_report)
        GTEST_SKIP() << "no fixtures";
    const auto record = LifeRecord::open(dir / "life.db", true);
    ASSERT_TRUE(record);
    // 40 days of three readings a day, the day's temperatures 30, 44 and 37: the last 35 days keep all three.
    const LocalTime first = at("2026-11-20T08:00:00");
    for (int day = 0; day < 40; ++day)
        for (const auto& [hour, celsius] : {std::pair{0, 30}, std::pair{4, 44}, std::pair{8, 37}}) {
            DeviceResult drive = nvme;
            drive.temperature_c = celsius;
            drive.power_on_hours = 1000 + day * 24 + hour;
            ASSERT_TRUE(record->add({drive}, first + days(day) + hours(hour)));
        }
    const auto drives = record->drives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].key, *drive_memory_key(nvme.identity));
    const std::vector<LifePoint> points = record->readings(drives[0].id);
    const LocalTime newest = first + days(39) + hours(8);
    const LocalTime detail_from = std::chrono::floor<days>(newest - days(kLifeDetailDays));
    const auto cut = std::count_if(points.begin(), points.end(), [&](const LifePoint& p) { return p.at < detail_from; });
    EXPECT_EQ(cut, (detail_from - std::chrono::floor<days>(first)) / days(1))
        << "one point for each day before the detail window";
    EXPECT_EQ(points.size() - static_cast<std::size_t>(cut),
              static_cast<std::size_t>(3 * ((newest - detail_from) / days(1) + 1)));

    // A day kept in full gives back each reading with every value the report held.
    DeviceResult last = nvme;
    last.temperature_c = 37;
    last.power_on_hours = 1000 + 39 * 24 + 8;
    EXPECT_EQ(points.back().values, life_values(last));
    EXPECT_EQ(points.back().values.at("media_errors"), 7);
    EXPECT_EQ(points.back().values.at("data_units_written"), 65602088);
    EXPECT_EQ(points.back().at, newest);
    // A cut day: its last reading's counters, with the day's highest and lowest temperature.
    const LifePoint& day_one = points.front();
    EXPECT_EQ(day_one.at, first + hours(8));
    EXPECT_EQ(day_one.values.at("temperature_c"), 37);
    EXPECT_EQ(day_one.values.at(kDayHighTemperature), 44);
    EXPECT_EQ(day_one.values.at(kDayLowTemperature), 30);
    EXPECT_EQ(day_one.values.at("power_on_hours"), 1008);
    // Daily points are the same for kept and cut days; a series is one value over time.
    const auto daily = record->daily(drives[0].id);
    ASSERT_EQ(daily.size(), 40u);
    EXPECT_EQ(daily.back().values.at(kDayHighTemperature), 44);
    EXPECT_EQ(daily.back().values.at(kDayLowTemperature), 30);
    const auto temperatures = record->series(drives[0].id, "temperature_c", first + days(39));
    ASSERT_EQ(temperatures.size(), 3u);
    EXPECT_EQ(temperatures[1], std::pair(first + days(39) + hours(4), std::int64_t{44}));
}

TEST(LifeRecord, AtaAttributesByNameWithTheirNormalisedValues) {
    const DeviceResult sata = test::judged_fixture("sata-ssd-samsung-860-evo-500gb-xall.json");
    if (!sata.smartctl_report)
        GTEST_SKIP() << "no fixtures";
    const auto values = life_values(sata);
    EXPECT_EQ(values.at("Reallocated_Sector_Ct"), 0);
    EXPECT_EQ(values.at("Power_On_Hours"), 14551);
    EXPECT_EQ(values.at("Wear_Leveling_Count.value"), 81);
    EXPECT_EQ(values.at("life_left_percent"), 81);
    EXPECT_EQ(values.at("host_writes_bytes"), *sata.host_writes_bytes);
    EXPECT_TRUE(values.contains("host_reads_bytes"));

    // A day of readings whose values move together (the bytes and the sectors they count, a temperature and its
    // normalised value going the other way) and apart gives each value back as it was.
    const test::TempDir dir;
    const auto record = LifeRecord::open(dir / "life.db", true);
    std::vector<std::map<std::string, std::int64_t>> added;
    Json report = *sata.smartctl_report;
    for (int i = 0; i < 30; ++i) {
        DeviceResult drive = sata;
        for (Json& attribute : report["ata_smart_attributes"]["table"]) {
            if (attribute["name"] == "Total_LBAs_Written")
                attribute["raw"]["value"] = 64777770148 + i * i * 1000;
            if (attribute["name"] == "Airflow_Temperature_Cel") {
                attribute["raw"]["value"] = 36 + i % 5;
                attribute["value"] = 64 - i % 5;
            }
            if (attribute["name"] == "Power_On_Hours")
                attribute["raw"]["value"] = 14551 + (i % 7 == 3 ? 1 : 0); // back and forth: no factor fits
        }
        drive.host_writes_bytes = (64777770148 + i * i * 1000) * 512;
        drive.temperature_c = i == 12 ? std::nullopt : std::optional<std::int64_t>(36 + i % 5);
        drive.smartctl_report = std::make_shared<const Json>(report);
        added.push_back(life_values(drive));
        record->add({drive}, at("2027-01-04T00:00:00") + minutes(5 * i));
    }
    const auto points = record->readings(record->drives()[0].id);
    ASSERT_EQ(points.size(), added.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(points[i].values, added[i]) << "reading " << i;
}

TEST(LifeRecord, ReadingsTakeTheirPlaceByTimeWhenTheClockWentBack) {
    const test::TempDir dir;
    const DeviceResult drive = reading_of("nvme-samsung-970-evo-500gb-media-errors.json", 40);
    if (!drive.smartctl_report)
        GTEST_SKIP() << "no fixtures";
    const auto record = LifeRecord::open(dir / "life.db", true);
    DeviceResult warm = drive, cool = drive, again = drive;
    cool.temperature_c = 30;
    again.temperature_c = 33;
    record->add({warm}, at("2027-01-04T12:00:00"));
    record->add({cool}, at("2027-01-04T09:00:00"));
    record->add({again}, at("2027-01-04T09:00:00")); // the same second: the later reading stands
    const auto line = record->series(record->drives()[0].id, "temperature_c");
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0], std::pair(at("2027-01-04T09:00:00"), std::int64_t{33}));
    EXPECT_EQ(line[1], std::pair(at("2027-01-04T12:00:00"), std::int64_t{40}));
}

TEST(LifeRecord, NotAReadingIsNotRecorded) {
    const test::TempDir dir;
    DeviceResult asleep = test::sample_drive("a"), failed = test::sample_drive("b"), gone = test::sample_drive("c"),
                 no_serial = test::sample_drive("d");
    asleep.asleep = true;
    failed.read_failure = ReadFailure{};
    gone.present = false;
    no_serial.identity.serial.clear();
    const auto record = LifeRecord::open(dir / "life.db", true);
    EXPECT_FALSE(record->add({asleep, failed, gone, no_serial}, local_now()));
    EXPECT_TRUE(record->drives().empty());
}

// What is found at the record's place: the record goes on, or starts afresh beside what was there.
TEST(LifeRecord, ADamagedForeignOrNewerDatabaseNeverStopsTheCheck) {
    const DeviceResult drive = test::sample_drive("a");
    const auto make_sqlite = [](const std::filesystem::path& path, const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        bool set_aside, written;
    };
    const Case cases[] = {
        {"bytes that are no database", [](const auto& path) { test::write_text(path, std::string(8192, 'x')); }, true, true},
        {"another program's database",
         [&](const auto& path) { make_sqlite(path, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');"); }, true, true},
        {"an empty database of version 0", [&](const auto& path) { make_sqlite(path, "PRAGMA user_version=0;"); }, false, true},
        {"a newer Korvane's",
         [&](const auto& path) {
             make_sqlite(path, "PRAGMA application_id=1263687246; PRAGMA user_version=99; CREATE TABLE x(y);");
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const auto path = dir / "life.db";
        c.make(path);
        const std::string before = test::read_text(path);
        std::unique_ptr<LifeRecord> record;
        bool added = false;
        const std::size_t warnings = warnings_in([&] {
            record = LifeRecord::open(path, true);
            added = record && record->add({drive}, local_now());
        });
        ASSERT_TRUE(record);
        EXPECT_EQ(added, c.written);
        EXPECT_LE(warnings, 1u);
        bool aside = false;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("life.db.bad-")) {
                aside = true;
                EXPECT_EQ(test::read_text(entry.path()), before) << "what was there is kept as it was";
            }
        EXPECT_EQ(aside, c.set_aside);
        if (c.written) {
            EXPECT_EQ(record->drives().size(), 1u);
        } else {
            EXPECT_EQ(test::read_text(path), before);
        }
    }
}

TEST(LifeRecord, OpenedToReadItCreatesNothing) {
    const test::TempDir dir;
    EXPECT_FALSE(LifeRecord::open(dir / "life.db", false));
    EXPECT_FALSE(std::filesystem::exists(dir / "life.db"));
}

// Daily points of a drive: `value(day)` for each day from `count` days before `now` to `now`.
std::vector<LifePoint> days_of(LocalTime now, int count, const std::function<std::map<std::string, std::int64_t>(int)>& value) {
    std::vector<LifePoint> points;
    for (int day = 0; day <= count; ++day)
        points.push_back({now - days(count - day), Severity::Ok, SelfTestOutcome::None, value(day)});
    return points;
}

const LocalTime kNow = *parse_iso_local("2027-01-04T10:00:00");

TEST(Trends, AFailureCounterThatRoseThisWeek) {
    struct Case {
        const char* name;
        std::function<std::int64_t(int)> reallocated; // by day, day 20 being today
        std::optional<Severity> severity;
        const char* message;
    };
    const Case cases[] = {
        {"rose once, four days ago", [](int day) { return day >= 16 ? 4 : 0; }, Severity::Warning,
         "최근 7일 동안 재할당 섹터 +4 (0 → 4)"},
        {"rose on three days", [](int day) { return day >= 18 ? day - 15 : 0; }, Severity::Critical,
         "최근 7일 동안 재할당 섹터 +5 (0 → 5)"},
        {"rose ten days ago, flat since", [](int day) { return day >= 10 ? 8 : 0; }, std::nullopt, ""},
        {"never rose", [](int) { return 3; }, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto trends =
            find_trends(days_of(kNow, 20,
                                [&](int day) {
                                    return std::map<std::string, std::int64_t>{{"Reallocated_Sector_Ct", c.reallocated(day)}};
                                }),
                        kNow, {});
        if (!c.severity) {
            EXPECT_TRUE(trends.findings.empty());
            continue;
        }
        ASSERT_EQ(trends.findings.size(), 1u);
        EXPECT_EQ(trends.findings[0].severity, *c.severity);
        EXPECT_EQ(trends.findings[0].kind, FindingKind::CounterGrowth);
        EXPECT_EQ(trends.findings[0].counter, "reallocated_sector_ct");
        EXPECT_EQ(trends.findings[0].message, c.message);
    }
    // A record of a few hours says nothing yet; its setting turns it off.
    EXPECT_TRUE(find_trends({{kNow - hours(3), {}, {}, {{"media_errors", 0}}}, {kNow, {}, {}, {{"media_errors", 2}}}}, kNow, {})
                    .findings.empty());
    EXPECT_TRUE(find_trends(days_of(kNow, 20,
                                    [](int day) {
                                        return std::map<std::string, std::int64_t>{{"media_errors", day}};
                                    }),
                            kNow, {.counter_growth = false})
                    .findings.empty());
}

TEST(Trends, WearThatSpedUpAndItsForecast) {
    // 1 % a month for 90 days, then 6 % in the last 30: six times the pace.
    const auto sped_up = days_of(kNow, 130, [](int day) {
        const double used = day <= 100 ? day / 30.0 : 100 / 30.0 + (day - 100) * 6 / 30.0;
        return std::map<std::string, std::int64_t>{{"percentage_used", static_cast<std::int64_t>(std::floor(used))}};
    });
    const Trends trends = find_trends(sped_up, kNow, {});
    ASSERT_EQ(trends.findings.size(), 1u);
    EXPECT_EQ(trends.findings[0].kind, FindingKind::WearRate);
    EXPECT_EQ(trends.findings[0].message, "최근 30일 마모 속도가 이전의 6.0배 (최근 30일 +6%, 이전 90일 +3%)");
    ASSERT_TRUE(trends.recent_wear_per_day);
    EXPECT_NEAR(*trends.recent_wear_per_day, 0.2, 1e-9);

    const auto steady = days_of(kNow, 130, [](int day) {
        return std::map<std::string, std::int64_t>{{"life_left_percent", 100 - day / 20}};
    });
    EXPECT_TRUE(find_trends(steady, kNow, {}).findings.empty());
    // Less than 120 days of record: nothing to compare with.
    EXPECT_TRUE(find_trends({sped_up.begin() + 20, sped_up.end()}, kNow, {}).findings.empty());
}

TEST(Trends, AWarmerFortnightThanTheMonthsBefore) {
    // 9 °C hotter days for the last three weeks.
    const auto warmer = days_of(kNow, 130, [](int day) {
        return std::map<std::string, std::int64_t>{{kDayHighTemperature, day > 109 ? 39 : 30}, {"temperature_c", 25}};
    });
    const Trends trends = find_trends(warmer, kNow, {});
    ASSERT_EQ(trends.findings.size(), 1u);
    EXPECT_EQ(trends.findings[0].kind, FindingKind::TemperatureTrend);
    EXPECT_EQ(trends.findings[0].message, "최근 2주 평균 최고 온도 39 °C, 이전 90일보다 8 °C 높음");
    // Four degrees is weather; a fortnight of record is not enough to compare.
    EXPECT_TRUE(find_trends(days_of(kNow, 130,
                                    [](int day) {
                                        return std::map<std::string, std::int64_t>{{kDayHighTemperature, day > 116 ? 34 : 30}};
                                    }),
                            kNow, {})
                    .findings.empty());
    EXPECT_TRUE(find_trends({warmer.end() - 20, warmer.end()}, kNow, {}).findings.empty());
}

TEST(Trends, ATrendIsOneSituationWhileItsFiguresMove) {
    DeviceResult one = test::sample_drive("a", 40, "warning"), other = one;
    one.issues = {{Severity::Warning, "최근 2주 평균 최고 온도 39 °C, 이전 90일보다 9 °C 높음", FindingKind::TemperatureTrend}};
    other.issues = {
        {Severity::Warning, "최근 2주 평균 최고 온도 40 °C, 이전 90일보다 10 °C 높음", FindingKind::TemperatureTrend}};
    EXPECT_EQ(make_alert_fingerprint({one}), make_alert_fingerprint({other}));
    other.issues[0].severity = Severity::Critical;
    EXPECT_NE(make_alert_fingerprint({one}), make_alert_fingerprint({other}));
}

} // namespace
} // namespace korvane

// The life record's budgets: a drive-year of readings every 5 minutes in at most 200 KB; a check's readings added
// (and its trends read back) in at most 1 ms a drive; the line of any value over ten years of 8 drives read and laid
// out for the chart in at most 200 ms.
//   life_bench [benchmark flags]
//   life_bench --make-record PATH YEARS [sample]   writes a record of 8 drives, as the window's chart reads it;
//                                                  "sample": the drives bench/sample_state.py writes
#include "engine/judgement/assessment.h"
#include "engine/life/life_record.h"
#include "engine/life/trends.h"
#include "engine/platform/json_file.h"
#include "view/chart.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <random>

namespace {

using namespace korvane;
using std::chrono::days;
using std::chrono::minutes;

const LocalTime kNow = *parse_iso_local("2027-01-04T10:00:00");

// A drive of a real output, whose counters the simulation moves as use would: temperature wandering by a degree,
// an hour on every twelfth reading, some gigabytes written and read a day, wear a percent a season.
class SimulatedDrive {
public:
    SimulatedDrive(const char* fixture, int number) : random_(number) {
        const Json whole = load_json_file(std::filesystem::path(KORVANE_FIXTURE_DIR) / fixture);
        result_ = evaluate_device(whole, {});
        // The first two are the drives of those outputs themselves, as a check of them would find them.
        if (number >= 2) {
            result_.identity.serial += "-" + std::to_string(number);
            result_.identity.name += std::to_string(number);
        }
        // What the record reads of a report; the rest only costs copying.
        for (const char* member : {"ata_smart_attributes", "ata_smart_error_log", "nvme_smart_health_information_log"})
            if (whole.contains(member))
                report_[member] = whole[member];
    }

    void rename(std::string name, std::string serial, std::string model) {
        result_.identity.name = std::move(name);
        result_.identity.serial = std::move(serial);
        result_.identity.model = std::move(model);
    }

    const DeviceResult& step() {
        ++readings_;
        temperature_ = std::clamp(temperature_ + static_cast<int>(random_() % 3) - 1, 28, 55);
        const bool hour = readings_ % 12 == 0;
        written_ += random_() % 400'000;
        read_ += random_() % 800'000;
        if (readings_ % 26'000 == 0)
            ++used_;
        result_.temperature_c = temperature_;
        if (hour)
            result_.power_on_hours = result_.power_on_hours.value_or(0) + 1;
        result_.percentage_used = used_;
        result_.life_left_percent = 100 - used_;
        result_.host_writes_bytes = written_ * 512;
        result_.host_reads_bytes = read_ * 512;
        if (Json* health = member("nvme_smart_health_information_log")) {
            // NVMe counts thousands of sectors, and the judged bytes are those units.
            result_.host_writes_bytes = written_ / 1000 * 512'000;
            result_.host_reads_bytes = read_ / 1000 * 512'000;
            (*health)["temperature"] = temperature_;
            (*health)["data_units_written"] = written_ / 1000;
            (*health)["data_units_read"] = read_ / 1000;
            (*health)["host_writes"] = written_ / 40;
            (*health)["host_reads"] = read_ / 60;
            (*health)["controller_busy_time"] = readings_ / 20;
            (*health)["power_on_hours"] = *result_.power_on_hours;
            (*health)["percentage_used"] = used_;
            (*health)["temperature_sensors"] = Json::array({temperature_, temperature_ + 4});
        }
        if (Json* table = member("ata_smart_attributes")) {
            for (Json& attribute : (*table)["table"]) {
                const std::string name = attribute.value("name", "");
                if (name == "Temperature_Celsius" || name == "Airflow_Temperature_Cel") {
                    attribute["raw"]["value"] = temperature_;
                    attribute["value"] = 100 - temperature_;
                } else if (name == "Power_On_Hours") {
                    attribute["raw"]["value"] = *result_.power_on_hours;
                } else if (name == "Total_LBAs_Written") {
                    attribute["raw"]["value"] = written_;
                } else if (name == "Total_LBAs_Read") {
                    attribute["raw"]["value"] = read_;
                } else if (name == "Wear_Leveling_Count") {
                    attribute["raw"]["value"] = used_ * 30;
                    attribute["value"] = 100 - used_;
                }
            }
        }
        result_.smartctl_report = std::make_shared<const Json>(report_);
        return result_;
    }

private:
    Json* member(const char* name) { return report_.contains(name) ? &report_[name] : nullptr; }

    std::mt19937 random_;
    DeviceResult result_;
    Json report_ = Json::object();
    std::int64_t readings_ = 0, written_ = 40'000'000'000, read_ = 60'000'000'000;
    int temperature_ = 38, used_ = 3;
};

std::vector<SimulatedDrive> fleet(int count, bool sample = false) {
    std::vector<SimulatedDrive> drives;
    for (int i = 0; i < count; ++i) {
        drives.emplace_back(
            i % 2 && !sample ? "sata-ssd-samsung-860-evo-500gb-xall.json" : "nvme-samsung-970-evo-500gb-media-errors.json", i);
        if (sample)
            drives.back().rename(fmt::format("/dev/nvme{}", i), fmt::format("S{:07d}", i), fmt::format("Sample SSD {}", i));
    }
    return drives;
}

std::vector<DeviceResult> step_all(std::vector<SimulatedDrive>& drives) {
    std::vector<DeviceResult> results;
    for (SimulatedDrive& drive : drives)
        results.push_back(drive.step());
    return results;
}

// `years` of record: one reading a day until the last five weeks, then one every 5 minutes, as the record keeps them.
void make_record(const std::filesystem::path& path, int drive_count, int years, bool sample = false) {
    std::filesystem::remove(path);
    const auto record = LifeRecord::open(path, true);
    std::vector<SimulatedDrive> drives = fleet(drive_count, sample);
    const LocalTime detail_from = kNow - days(kLifeDetailDays + 1);
    for (LocalTime at = kNow - days(365 * years); at < detail_from; at += days(1))
        record->add(step_all(drives), at);
    for (LocalTime at = detail_from; at <= kNow; at += minutes(5))
        record->add(step_all(drives), at);
}

std::uintmax_t record_bytes(const std::filesystem::path& path) {
    std::uintmax_t bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
        std::filesystem::path file = path;
        file += suffix;
        std::error_code missing;
        bytes += std::filesystem::exists(file, missing) ? std::filesystem::file_size(file) : 0;
    }
    return bytes;
}

// A year of one drive read every 5 minutes, each reading its own run: the file's size when the year is over.
void BM_DriveYearSize(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "korvane-life-bench-year.db";
    for (auto _ : state) {
        std::filesystem::remove(path);
        std::vector<SimulatedDrive> drive;
        drive.emplace_back(
            state.range(0) ? "sata-ssd-samsung-860-evo-500gb-xall.json" : "nvme-samsung-970-evo-500gb-media-errors.json", 1);
        {
            const auto record = LifeRecord::open(path, true);
            for (LocalTime at = kNow - days(365); at <= kNow; at += minutes(5))
                record->add(step_all(drive), at);
        }
        state.counters["KB_per_drive_year"] = static_cast<double>(record_bytes(path)) / 1024;
    }
}
BENCHMARK(BM_DriveYearSize)->Arg(0)->Arg(1)->ArgName("sata")->Iterations(1)->Unit(benchmark::kSecond);

// What a check adds to its run for the record, per drive: open it, add this check's readings, and read each drive's
// daily points back for its trends; 8 drives over five weeks of readings every 5 minutes.
void BM_CheckAddsAndReadsTrends(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "korvane-life-bench-check.db";
    make_record(path, 8, 1);
    std::vector<SimulatedDrive> drives = fleet(8);
    LocalTime at = kNow;
    for (auto _ : state) {
        at += minutes(5);
        const std::vector<DeviceResult> results = step_all(drives);
        const auto record = LifeRecord::open(path, true);
        record->add(results, at);
        for (const LifeDrive& drive : record->drives())
            benchmark::DoNotOptimize(find_trends(record->daily(drive.id, at - days(127)), at, {}));
    }
    state.SetItemsProcessed(state.iterations() * 8);
    std::filesystem::remove(path);
}
BENCHMARK(BM_CheckAddsAndReadsTrends)->Unit(benchmark::kMillisecond);

// The chart at "전체": one value of one drive over ten years of 8 drives, read and laid out on a 600 px canvas.
void BM_ChartOfTenYears(benchmark::State& state) {
    static const auto path = [] {
        const auto made = std::filesystem::temp_directory_path() / "korvane-life-bench-10y.db";
        make_record(made, 8, 10);
        return made;
    }();
    const char* value = state.range(0) ? "Reallocated_Sector_Ct" : "temperature_c";
    for (auto _ : state) {
        const auto record = LifeRecord::open(path, false);
        const std::int64_t drive = record->drives()[1].id;
        std::vector<std::pair<LocalTime, double>> points;
        for (const auto& [at, reading] : record->series(drive, value))
            points.emplace_back(at, static_cast<double>(reading));
        const TemperatureChart chart =
            compute_value_chart("drive", chart_value(value), ChartRange::All, std::move(points), {}, kNow, 600, 162);
        benchmark::DoNotOptimize(chart.points.data());
        state.counters["points_drawn"] = static_cast<double>(chart.points.size());
    }
}
BENCHMARK(BM_ChartOfTenYears)->Arg(0)->Arg(1)->ArgName("counter")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--make-record") {
        make_record(argv[2], 8, std::stoi(argv[3]), argc == 5 && std::string(argv[4]) == "sample");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

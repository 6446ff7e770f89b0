#pragma once

#include "engine/config/settings.h"
#include "engine/drive/device_result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::test {

/// A fresh folder removed again at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// A real smartctl output: a copy in the repository, or one read in place from the shared fixture folder.
/// Empty when neither exists (the caller skips).
std::filesystem::path fixture_path(std::string_view name);
/// The real output `name` (fixture_path) judged as a check judges it, keeping the output as a check does for the
/// SMART view.
DeviceResult judged_fixture(std::string_view name, const Thresholds& thresholds = {});
/// Whether the shared fixture folder is here at all (a fixture missing from it is a fault, not a skip).
bool shared_fixtures_present();

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, std::string_view text);

/// Runs `step` with files limited to `bytes` (a full disk: writes past it fail with EFBIG, no signal),
/// then lifts the limit again.
void with_file_size_limit(std::uintmax_t bytes, const std::function<void()>& step);

/// The fake smartctl with its own output folder (see fake_smartctl.cpp), made current for child processes.
/// A judged SATA drive named `name` (its serial "SN-" + name), as the window's tests need one.
inline DeviceResult sample_drive(const std::string& name, std::optional<std::int64_t> temperature = 40,
                                 const std::string& severity = "ok") {
    DeviceResult item;
    item.identity = {name, name, "sat", "ATA", "Test SSD " + name, "SN-" + name, "1.0"};
    item.temperature_c = temperature;
    item.severity = severity_from_word(severity).value_or(Severity::Ok);
    return item;
}

class FakeSmartctl {
public:
    FakeSmartctl();
    std::string executable() const;
    const std::filesystem::path& dir() const { return dir_.path(); }
    /// Makes the drive `device_name` (or "scan") print `output`.
    void add_output(std::string_view device_name, std::string_view output);
    /// Makes the drive print `output` when read as `type` (`--device type`).
    void add_typed_output(std::string_view device_name, std::string_view type, std::string_view output);
    /// Makes the drive answer a self-test command ("test" for --test=..., "abort" for --abort) with
    /// `output` and exit status `code`.
    void add_command_output(std::string_view device_name, std::string_view command, std::string_view output, int code);
    /// Makes the drive `device_name` (or "scan") print a fixture; false when the fixture is absent.
    bool add_fixture(std::string_view device_name, std::string_view fixture);
    void set_stderr(std::string_view device_name, std::string_view text);
    /// The drive is a disk in standby: read with --nocheck=standby it answers so (exit status 2); read
    /// without, it wakes and gives its report. Any other command is answered as before.
    /// `mode` "SLEEP": as smartctl answers for a drive in sleep, or one whose power check got no answer.
    void set_standby(std::string_view device_name, bool standby = true, std::string_view mode = "STANDBY");
    void set_exit_code(std::string_view device_name, int code);
    void set_delay_seconds(std::string_view device_name, double seconds);
    /// The call writes without end after its output.
    void set_endless(std::string_view device_name);
    /// The call ends by raising `signal_number` after writing its output.
    void set_signal(std::string_view device_name, int signal_number);
    /// The argument lines of every call so far.
    std::string calls() const;
    /// How many calls of this fake are running now (found by their environment).
    int running() const;

private:
    std::filesystem::path file_for(std::string_view device_name, std::string_view suffix) const;
    TempDir dir_;
};

} // namespace korvane::test

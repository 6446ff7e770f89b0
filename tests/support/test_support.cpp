/*
 * Gives tests temporary directories, fixtures, a file size limit and control over the fake
 * smartctl. FakeSmartctl never speaks to the fake directly: it writes files whose names join a
 * device key and a suffix, and the fake looks them up on its next run through FAKE_SMARTCTL_DIR.
 * Answers must therefore be in place before the program under test makes its call.
 */
#include "tests/support/test_support.h"

#include "engine/judgement/assessment.h"
#include "engine/platform/json_file.h"

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace korvane::test {

TempDir::TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("korvane-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path fixture_path(std::string_view name) {
    // The first directory wins when both hold the name; an empty path means neither does.
    for (const char* dir : {KORVANE_FIXTURE_DIR, KORVANE_SHARED_FIXTURE_DIR}) {
        const auto candidate = std::filesystem::path(dir) / name;
        if (std::filesystem::is_regular_file(candidate))
            return candidate;
    }
    return {};
}

DeviceResult judged_fixture(std::string_view name, const Thresholds& thresholds) {
    auto document = std::make_shared<const Json>(load_json_file(fixture_path(name)));
    DeviceResult result = evaluate_device(*document, thresholds);
    // Moved only after evaluate_device has read it; the result then keeps the document it was
    // judged from.
    result.smartctl_report = std::move(document);
    return result;
}

bool shared_fixtures_present() { return std::filesystem::is_directory(KORVANE_SHARED_FIXTURE_DIR); }

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    // The temporary stream closes at the end of this statement, so a process started next sees the
    // whole text.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The variable is process-wide, so the most recently built object decides which directory the
// fakes use.
FakeSmartctl::FakeSmartctl() { ::setenv("FAKE_SMARTCTL_DIR", dir_.path().c_str(), 1); }

int FakeSmartctl::running() const {
    const std::string wanted = "FAKE_SMARTCTL_DIR=" + dir_.path().string();
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        // A process whose link can't be read yields an empty path and is passed over like any
        // other program.
        if (std::error_code link_ec; std::filesystem::read_symlink(entry.path() / "exe", link_ec) != KORVANE_FAKE_SMARTCTL)
            continue; // the program under test inherits the variable too
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        // Entries in environ are separated by NUL bytes, not newlines.
        for (std::string variable; std::getline(in, variable, '\0');)
            if (variable == wanted) {
                ++count;
                break;
            }
    }
    return count;
}

std::string FakeSmartctl::executable() const { return KORVANE_FAKE_SMARTCTL; }

// Must build the key just as the fake does, or the file is never found: "/dev/sda" becomes
// "_dev_sda", then "dev_sda", and with ".json" the name is dev_sda.json. The suffix is added
// afterwards, so its '@' or '~' stays as it is.
std::filesystem::path FakeSmartctl::file_for(std::string_view device_name, std::string_view suffix) const {
    std::string key;
    for (char c : device_name)
        key += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    key.erase(0, key.find_first_not_of('_'));
    return dir_.path() / (key + std::string(suffix));
}

void FakeSmartctl::add_output(std::string_view device_name, std::string_view output) {
    write_text(file_for(device_name, ".json"), output);
}

void FakeSmartctl::add_typed_output(std::string_view device_name, std::string_view type, std::string_view output) {
    std::string suffix = "@";
    for (char c : type)
        suffix += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    write_text(file_for(device_name, suffix + ".json"), output);
}

void FakeSmartctl::add_command_output(std::string_view device_name, std::string_view command, std::string_view output, int code) {
    const std::string suffix = "~" + std::string(command);
    write_text(file_for(device_name, suffix + ".json"), output);
    // The fake switches to the KEY~command name for all its lookups, so the exit status needs a
    // file under that name too.
    write_text(file_for(device_name, suffix + ".rc"), std::to_string(code));
}

bool FakeSmartctl::add_fixture(std::string_view device_name, std::string_view fixture) {
    const auto source = fixture_path(fixture);
    // Nothing is written when the fixture is absent, and the caller learns it from false.
    if (source.empty())
        return false;
    add_output(device_name, read_text(source));
    return true;
}

void FakeSmartctl::set_standby(std::string_view device_name, bool standby, std::string_view mode) {
    if (!standby) {
        // With these gone the fake falls back to the ordinary output; removing a file that doesn't
        // exist is no error.
        std::filesystem::remove(file_for(device_name, "~standby.json"));
        std::filesystem::remove(file_for(device_name, "~standby.rc"));
        return;
    }
    add_command_output(
        device_name, "standby",
        Json{{"smartctl",
              {{"messages", {{{"string", "Device is in " + std::string(mode) + " mode, exit(2)"}, {"severity", "information"}}}},
               {"exit_status", 2}}},
             {"device",
              {{"name", device_name}, {"info_name", std::string(device_name) + " [SAT]"}, {"type", "sat"}, {"protocol", "ATA"}}}}
            .dump(),
        2);
}

void FakeSmartctl::set_stderr(std::string_view device_name, std::string_view text) {
    write_text(file_for(device_name, ".stderr"), text);
}

// Takes precedence over the output's own "exit_status": with 4 here and 0 in the JSON, the fake
// exits with 4.
void FakeSmartctl::set_exit_code(std::string_view device_name, int code) {
    write_text(file_for(device_name, ".rc"), std::to_string(code));
}

void FakeSmartctl::set_delay_seconds(std::string_view device_name, double seconds) {
    write_text(file_for(device_name, ".sleep"), std::to_string(seconds));
}

void with_file_size_limit(std::uintmax_t bytes, const std::function<void()>& step) {
    rlimit previous{};
    if (::getrlimit(RLIMIT_FSIZE, &previous) != 0)
        throw std::runtime_error("getrlimit");
    // By default SIGXFSZ kills the process; ignored, it lets a write past the limit fail with an
    // error that the code under test can handle.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit drops. The hard limit stays, so the old soft value can be set again
    // without privileges.
    small.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
        throw std::runtime_error("setrlimit");
    step();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, old_handler);
}

// The file's presence is enough. The fake then writes until a write fails, so its reader must
// close the pipe or kill it, and a signal set as well is never reached.
void FakeSmartctl::set_endless(std::string_view device_name) { write_text(file_for(device_name, ".endless"), ""); }

void FakeSmartctl::set_signal(std::string_view device_name, int signal_number) {
    write_text(file_for(device_name, ".signal"), std::to_string(signal_number));
}

// One line per call, oldest first; empty text before the first call.
std::string FakeSmartctl::calls() const { return read_text(dir_.path() / "calls.log"); }

} // namespace korvane::test

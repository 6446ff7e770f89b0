// A stand-in for smartctl that prints prepared outputs, chosen by its arguments, from the folder named
// by FAKE_SMARTCTL_DIR:
//   --scan-open            -> scan.json
//   --scan                 -> scan-plain.json when it exists, else scan.json
//   --all [--log=L ...] NAME [--device T] -> NAME (the first argument that is not an option) with every
//                              character other than a letter or digit turned into '_' and leading '_'
//                              dropped, plus ".json" (/dev/sda -> dev_sda.json); with --device T, KEY@T.json
//                              when it exists (T likewise made safe: dev_sdb@sntasmedia.json), so a drive can
//                              answer each type in its own way
//   --test=T / --abort NAME -> KEY~test.json / KEY~abort.json when it exists (a self-test command's own
//                              answer), else as the read above
//   --nocheck=standby ...  -> KEY~standby.json when it exists (a disk in standby, which this leaves so)
// Beside KEY.json: KEY.stderr is written to standard error, KEY.rc holds the exit status (otherwise the
// output's own "exit_status" is used), KEY.sleep holds seconds to wait first, KEY.signal a signal the
// process raises on itself after writing (a crash part-way through a truncated output), KEY.endless makes it
// write without end after the output. Every call is appended to
// calls.log, one line of arguments joined by blanks.
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string read_file(const std::string& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream text;
    if (found)
        text << in.rdbuf();
    return text.str();
}

int exit_status_of(const std::string& output) {
    const auto at = output.find("\"exit_status\"");
    if (at == std::string::npos)
        return 0;
    auto i = output.find(':', at);
    while (i != std::string::npos && i < output.size() && !std::isdigit(static_cast<unsigned char>(output[i])))
        ++i;
    return i == std::string::npos ? 0 : std::atoi(output.c_str() + i);
}

} // namespace

int main(int argc, char** argv) {
    const char* dir_env = std::getenv("FAKE_SMARTCTL_DIR");
    if (!dir_env) {
        std::cerr << "FAKE_SMARTCTL_DIR is not set\n";
        return 64;
    }
    const std::string dir = dir_env;
    std::string key;
    std::string type;
    std::string call;
    std::string command;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        call += (i > 1 ? " " : "") + arg;
        if (arg.starts_with("--test="))
            command = "test";
        if (arg == "--abort")
            command = "abort";
        if (arg == "--nocheck=standby" && command.empty())
            command = "standby";
        if (arg == "--scan-open")
            key = "scan";
        if (arg == "--scan")
            key = "scan-plain";
        if (arg == "--device" && i + 1 < argc) {
            type = argv[++i];
            call += " " + type;
            continue;
        }
        if (key.empty() && !arg.starts_with("-")) {
            for (char c : arg)
                key += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
            key.erase(0, key.find_first_not_of('_'));
        }
    }
    std::ofstream(dir + "/calls.log", std::ios::app) << call << '\n';

    bool found = false;
    if (!type.empty()) {
        std::string typed = key + "@";
        for (char c : type)
            typed += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        if (read_file(dir + "/" + typed + ".json", found); found)
            key = typed;
    }
    if (!command.empty())
        if (read_file(dir + "/" + key + "~" + command + ".json", found); found)
            key += "~" + command;
    if (const std::string pause = read_file(dir + "/" + key + ".sleep", found); found)
        std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(pause.c_str())));
    if (key == "scan-plain" && (read_file(dir + "/scan-plain.json", found), !found))
        key = "scan";
    const std::string output = read_file(dir + "/" + key + ".json", found);
    std::fwrite(output.data(), 1, output.size(), stdout);
    bool has_stderr = false;
    const std::string errors = read_file(dir + "/" + key + ".stderr", has_stderr);
    std::fwrite(errors.data(), 1, errors.size(), stderr);
    if (read_file(dir + "/" + key + ".endless", found); found) {
        const std::string filler(65536, 'x');
        while (std::fwrite(filler.data(), 1, filler.size(), stdout) == filler.size()) {
        }
        return 0;
    }
    bool has_signal = false;
    if (const std::string signal = read_file(dir + "/" + key + ".signal", has_signal); has_signal) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::signal(std::atoi(signal.c_str()), SIG_DFL);
        std::raise(std::atoi(signal.c_str()));
    }
    bool has_rc = false;
    const std::string rc = read_file(dir + "/" + key + ".rc", has_rc);
    return has_rc ? std::atoi(rc.c_str()) : exit_status_of(output);
}

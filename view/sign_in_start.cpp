#include "view/sign_in_start.h"

#include "engine/base/error.h"
#include "engine/base/text.h"
#include "engine/log/log.h"
#include "engine/platform/platform.h"
#include "pipeline/drive_check.h"
#include "view/history_file.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvane {
namespace {

std::string xml_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string_view folder_of(std::string_view windows_path) {
    const auto slash = windows_path.find_last_of("\\/");
    return slash == std::string_view::npos ? std::string_view() : windows_path.substr(0, slash);
}

std::string task_xml(std::string_view description, std::string_view triggers, std::string_view principal,
                     std::string_view time_limit, std::string_view program, std::string_view arguments) {
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo>
    <Author>Korvane</Author>
    <Description>{}</Description>
  </RegistrationInfo>
  <Triggers>
{}  </Triggers>
  <Principals>
    <Principal id="Author">
{}      <RunLevel>HighestAvailable</RunLevel>
    </Principal>
  </Principals>
  <Settings>
    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>
    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>
    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>
    <StartWhenAvailable>true</StartWhenAvailable>
    <ExecutionTimeLimit>{}</ExecutionTimeLimit>
    <AllowStartOnDemand>true</AllowStartOnDemand>
    <Enabled>true</Enabled>
  </Settings>
  <Actions Context="Author">
    <Exec>
      <Command>"{}"</Command>
      <Arguments>{}</Arguments>
      <WorkingDirectory>{}</WorkingDirectory>
    </Exec>
  </Actions>
</Task>
)",
                       xml_text(description), triggers, principal, time_limit, xml_text(program), xml_text(arguments),
                       xml_text(folder_of(program)));
}

} // namespace

std::string sign_in_task_xml(std::string_view program, std::string_view user) {
    return task_xml(
        "로그인할 때 Korvane을 알림 영역에서 시작해 SSD를 감시합니다.",
        fmt::format("    <LogonTrigger>\n      <Enabled>true</Enabled>\n      <UserId>{}</UserId>\n    </LogonTrigger>\n",
                    xml_text(user)),
        fmt::format("      <UserId>{}</UserId>\n      <LogonType>InteractiveToken</LogonType>\n", xml_text(user)), "PT0S",
        program, "--tray");
}

std::string system_check_task_xml(std::string_view check_program, std::string_view config) {
    constexpr std::string_view every_five_minutes =
        "      <Repetition>\n        <Interval>PT5M</Interval>\n      </Repetition>\n";
    return task_xml("로그인하지 않아도 5분마다 SSD를 점검합니다.",
                    fmt::format("    <BootTrigger>\n{0}      <Enabled>true</Enabled>\n    </BootTrigger>\n"
                                "    <RegistrationTrigger>\n{0}      <Enabled>true</Enabled>\n    </RegistrationTrigger>\n",
                                every_five_minutes),
                    "      <UserId>S-1-5-18</UserId>\n", "PT30M", check_program, fmt::format("--config \"{}\"", config));
}

std::string autostart_desktop_entry(std::string_view program) {
    // A line break would end the key (and a second Exec= could follow): no escape puts one in a program's path.
    if (std::any_of(program.begin(), program.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        throw KorvaneError(fmt::format("프로그램 폴더 이름에 줄바꿈 같은 제어 문자가 있어 자동 시작 항목을 만들 수 없습니다: {}. "
                                       "Korvane을 다른 이름의 폴더로 옮긴 뒤 다시 켜 주세요.",
                                       escape_control_characters(program)));
    // Inside the quotes of an Exec key, ", `, $ and \ are escaped with a backslash, and % is doubled; the value's
    // own escape rule comes first, so each of those backslashes is written twice ("\\\\" for a backslash).
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '\\')
            quoted += "\\\\\\";
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    quoted += '"';
    return fmt::format(
        "[Desktop Entry]\nType=Application\nName=Korvane\nComment=로그인할 때 알림 영역에서 SSD 감시를 시작합니다\n"
        "Exec={} --tray\nIcon=korvane\nTerminal=false\nX-GNOME-Autostart-enabled=true\n",
        quoted);
}

std::vector<std::filesystem::path> data_files(const Settings& settings, const std::filesystem::path& config_path) {
    std::vector<std::filesystem::path> files = StatePaths::of(settings, config_path).files();
    const auto history = get_history_store_path(utf8_text(config_path), config_path);
    files.insert(files.end(), {log_file_path(settings.logging, config_path.parent_path()), history, get_last_check_path(history),
                               program_dir() / "korvane_startup_error.log"});
    return files;
}

} // namespace korvane

#include "engine/base/error.h"
#include "engine/platform/folder_rights.h"
#include "view/sign_in_start.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The definition handed to the Task Scheduler, as text: the Task Scheduler of the test machine (Wine's) reads
// none of it, so what it says is pinned here.
TEST(SignInTask, StartsTheTrayWithTheHighestRightsAtThisUsersSignInWithoutATimeLimit) {
    EXPECT_EQ(sign_in_task_xml(R"(C:\Program Files\Korvane & Co\korvane.exe)", R"(PC\홍길동)"),
              R"(<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo>
    <Author>Korvane</Author>
    <Description>로그인할 때 Korvane을 알림 영역에서 시작해 SSD를 감시합니다.</Description>
  </RegistrationInfo>
  <Triggers>
    <LogonTrigger>
      <Enabled>true</Enabled>
      <UserId>PC\홍길동</UserId>
    </LogonTrigger>
  </Triggers>
  <Principals>
    <Principal id="Author">
      <UserId>PC\홍길동</UserId>
      <LogonType>InteractiveToken</LogonType>
      <RunLevel>HighestAvailable</RunLevel>
    </Principal>
  </Principals>
  <Settings>
    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>
    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>
    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>
    <StartWhenAvailable>true</StartWhenAvailable>
    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>
    <AllowStartOnDemand>true</AllowStartOnDemand>
    <Enabled>true</Enabled>
  </Settings>
  <Actions Context="Author">
    <Exec>
      <Command>"C:\Program Files\Korvane &amp; Co\korvane.exe"</Command>
      <Arguments>--tray</Arguments>
      <WorkingDirectory>C:\Program Files\Korvane &amp; Co</WorkingDirectory>
    </Exec>
  </Actions>
</Task>
)");
}

TEST(SystemCheckTask, RunsTheCheckAsSystemEveryFiveMinutesFromBootAndFromRegistration) {
    const std::string xml =
        system_check_task_xml(R"(C:\Program Files\Korvane\korvane-check.exe)", R"(C:\Program Files\Korvane\config.json)");
    for (const char* part :
         {"    <BootTrigger>\n      <Repetition>\n        <Interval>PT5M</Interval>\n      </Repetition>\n",
          "    <RegistrationTrigger>\n      <Repetition>\n        <Interval>PT5M</Interval>\n      </Repetition>\n",
          "      <UserId>S-1-5-18</UserId>\n      <RunLevel>HighestAvailable</RunLevel>\n",
          "<ExecutionTimeLimit>PT30M</ExecutionTimeLimit>", R"(<Command>"C:\Program Files\Korvane\korvane-check.exe"</Command>)",
          R"(<Arguments>--config &quot;C:\Program Files\Korvane\config.json&quot;</Arguments>)",
          R"(<WorkingDirectory>C:\Program Files\Korvane</WorkingDirectory>)"})
        EXPECT_NE(xml.find(part), std::string::npos) << part << "\n---\n" << xml;
    EXPECT_EQ(xml.find("LogonType"), std::string::npos) << "SYSTEM needs no one signed in";
}

TEST(AutostartEntry, QuotesTheProgramAsTheDesktopEntryRulesSay) {
    EXPECT_EQ(autostart_desktop_entry("/home/u/내 프로그램/$x 100%/korvane"),
              "[Desktop Entry]\nType=Application\nName=Korvane\nComment=로그인할 때 알림 영역에서 SSD 감시를 시작합니다\n"
              "Exec=\"/home/u/내 프로그램/\\\\$x 100%%/korvane\" --tray\nIcon=korvane\nTerminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // A backslash is four, a quote escaped twice; a line break cannot be written and is refused.
    const std::string entry = autostart_desktop_entry(R"(/opt/a\b "c"/korvane)");
    EXPECT_NE(entry.find(R"(Exec="/opt/a\\\\b \\"c\\"/korvane" --tray)"
                         "\n"),
              std::string::npos)
        << entry;
    EXPECT_THROW(autostart_desktop_entry("/opt/a\nExec=/bin/evil/korvane"), KorvaneError);
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// The files the program folder's guard leaves the user's are the ones the settings name, wherever they put them.
TEST(DataFiles, NamedByTheSettings) {
    const std::filesystem::path config = "/opt/korvane/config.json";
    const auto files = data_files(
        read_settings(Json{{"logging", {{"log_file", "logs/disk.log"}}}, {"dedupe", {{"state_file", "state/alerts.json"}}}}),
        config);
    for (const char* expected : {"/opt/korvane/config.json", "/opt/korvane/logs/disk.log", "/opt/korvane/state/alerts.json",
                                 "/opt/korvane/state/korvane_muted.json", "/opt/korvane/korvane_baseline.json",
                                 "/opt/korvane/ssd_temperature_history.json", "/opt/korvane/ssd_last_check.json"})
        EXPECT_NE(std::find(files.begin(), files.end(), std::filesystem::path(expected)), files.end()) << expected;
    EXPECT_TRUE(is_data_file("/opt/korvane/logs/disk.log.3", files)) << "a log's older parts";
    EXPECT_TRUE(is_data_file("/opt/korvane/state/alerts.json.lock", files));
    EXPECT_FALSE(is_data_file("/opt/korvane/smartctl.exe", files));
    EXPECT_FALSE(is_data_file("/opt/korvane/config.jsonx", files));
}

} // namespace
} // namespace korvane

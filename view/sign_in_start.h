#pragma once

#include "engine/config/settings.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// The Task Scheduler's names of the two tasks: the window at sign-in, and the check without anyone signed in.
inline constexpr std::string_view kSignInTaskName = "Korvane";
inline constexpr std::string_view kSystemCheckTaskName = "Korvane SSD check";

/// The task that starts `program` (korvane.exe, a Windows path) with --tray in its own folder when `user`
/// ("DOMAIN\\name") signs in, with the highest rights that user has: how a program that needs administrator
/// rights starts without a prompt at every sign-in. No time limit (it watches until sign-out); started late
/// when the sign-in was missed; a second start while it runs is not made.
std::string sign_in_task_xml(std::string_view program, std::string_view user);

/// The task that runs `check_program` (korvane-check.exe) on `config` as SYSTEM every 5 minutes from boot and
/// from its registration, for PCs nobody signs in to.
std::string system_check_task_xml(std::string_view check_program, std::string_view config);

/// Every file the window and the checks of the configuration at `config_path` keep their settings, state, history and
/// log in, as `settings` name them: what the program folder's guard leaves the signed-in user's.
std::vector<std::filesystem::path> data_files(const Settings& settings, const std::filesystem::path& config_path);

/// The freedesktop autostart entry that starts `program` in the tray at sign-in.
std::string autostart_desktop_entry(std::string_view program);

} // namespace korvane

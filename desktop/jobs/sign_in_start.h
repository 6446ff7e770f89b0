#pragma once

#include <QString>

namespace korvane {

/// Starting the window in the tray at sign-in: a Task Scheduler task on Windows (so the administrator
/// rights the window asks for need no prompt at every sign-in), an autostart entry elsewhere.
namespace sign_in_start {

/// The settings page's words for it.
QString label();

/// Whether it is registered now.
bool registered();

/// Registers or removes it; fails with a KorvaneError in Korean that says what to do.
void set(bool on);

/// The check every 5 minutes as SYSTEM with nobody signed in (Windows; the installer offers it).
void set_system_check(bool on);

} // namespace sign_in_start
} // namespace korvane

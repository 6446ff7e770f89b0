#pragma once

#include "desktop/kit/startup_values.h"

#include <QCoreApplication>
#include <QString>

#include <exception>
#include <filesystem>
#include <functional>

namespace korvane {

class SingleInstance;

/// The folder of the running executable (links resolved), or the working directory when that fails.
std::filesystem::path get_runtime_base_dir();

/// Values fixed at start; the tray flags need the application object to exist.
StartupValues make_startup_values(const std::filesystem::path& base_dir);

/// The text of the start-up error box and log.
QString build_startup_error_text(const std::exception& error, const std::filesystem::path& error_log_path);

/// Writes the whole start-up error log; a failure to write is ignored.
void write_error_log(const std::filesystem::path& path, const QString& message);

/// The native box on Windows, the toolkit's elsewhere; never fails.
void show_error_dialog(const QString& message);

/// Builds the window and runs the event loop. A failure on the way is written to the start-up error log
/// and then shown through `show_error`; returns 0 after a normal close, 1 after a failure. The window comes
/// forward when `instance` says another start asked for it.
int run_window(const StartupValues& startup, const std::function<void(const QString&)>& show_error,
               SingleInstance* instance = nullptr);

/// Qt's own Korean texts for the standard buttons and dialogs, from Qt's translation folder or a
/// "translations" folder beside the program; false when neither has them.
bool install_korean_translations(QCoreApplication& app);

/// The whole application: the toolkit, the start-up values, the window; with --tray, hidden in the tray.
/// `--sign-in-start on|off` and `--system-check on|off` (the installer's) register or remove the Task
/// Scheduler's tasks and end without a window: 0 when done, 1 with the reason on standard error.
int run_application(int argc, char** argv);

} // namespace korvane

#pragma once

#include <ostream>

namespace korvane {

/// The command-line check: options, configuration, log, drives, verdicts. Returns the exit code.
int run_check_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace korvane

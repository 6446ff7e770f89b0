#include "desktop/shell/launcher.h"
#include "engine/platform/process.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    korvane::end_children_on_termination_signals();
    const int exit_code = korvane::run_application(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    // A monitoring job or a tray loop may still run; the process ends now without waiting for them, and a
    // smartctl the job started ends with it.
    korvane::end_child_processes();
    std::_Exit(exit_code);
}

#include "desktop/launcher.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int exit_code = korvane::run_application(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    // A monitoring job or a tray loop may still run; the process ends now without waiting for them.
    std::_Exit(exit_code);
}

#include "cli/check_run.h"
#include "engine/platform/platform.h"
#include "engine/platform/process.h"

#include <iostream>

int main(int argc, char** argv) {
    korvane::end_children_on_termination_signals();
    // A Windows console is written in UTF-16, which shows Korean at any code page; elsewhere the streams as they are.
    const auto console_out = korvane::console_buffer(false);
    const auto console_err = korvane::console_buffer(true);
    std::ostream out(console_out ? console_out.get() : std::cout.rdbuf());
    std::ostream err(console_err ? console_err.get() : std::cerr.rdbuf());
    err.setf(std::ios::unitbuf);
    const int status = korvane::run_check_command(argc, argv, out, err);
    out.flush();
    err.flush();
    return status;
}

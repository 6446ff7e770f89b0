#include "cli/check_run.h"
#include "engine/platform/process.h"

#include <iostream>

int main(int argc, char** argv) {
    korvane::end_children_on_termination_signals();
    return korvane::run_check_command(argc, argv, std::cout, std::cerr);
}

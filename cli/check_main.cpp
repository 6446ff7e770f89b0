#include "cli/check_run.h"

#include <iostream>

int main(int argc, char** argv) { return korvane::run_check(argc, argv, std::cout, std::cerr); }

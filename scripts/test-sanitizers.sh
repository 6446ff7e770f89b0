#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (gcc) in build-asan/ and runs
# the whole test suite there. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The sanitizers preset (CMakePresets.json) leaves out what it does not run: the Windows build (not
# instrumented) and the Debian package (the plain suite checks it). ccache keeps what an earlier run
# compiled; paths inside the checkout are hashed relative to it, so another clone hits the same cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset sanitizers >/dev/null
cmake --build --preset sanitizers
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --preset sanitizers -j "$(nproc)" "$@"

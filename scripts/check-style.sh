#!/usr/bin/env bash
# The tree keeps its style: every source as .clang-format writes it, and no finding of .clang-tidy's checks
# in the program's own sources. Needs the compile commands of a build (scripts/test.sh makes build/).
#   scripts/check-style.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
failed=0

if ! git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run -Werror; then
    echo "check-style: the files above differ from .clang-format; run: git ls-files '*.h' '*.cpp' | xargs clang-format -i"
    failed=1
fi

# The Windows-only sources are compiled by the cross build alone, so they have no entry in these commands.
mapfile -t sources < <(git ls-files 'engine/*.cpp' 'notify/*.cpp' 'pipeline/*.cpp' 'cli/*.cpp' 'view/*.cpp' 'desktop/*.cpp' |
                       grep -v '_win\.cpp$')
# The compile commands carry GCC's own warning options, which clang does not know.
if ! printf '%s\0' "${sources[@]}" |
    xargs -0 -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option 2>/dev/null; then
    echo "check-style: clang-tidy found the faults above"
    failed=1
fi
exit $failed

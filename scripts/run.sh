#!/usr/bin/env bash
# Installs what is missing, builds, and runs one check. Arguments go to korvane-check, for example
#   scripts/run.sh --config /etc/korvane/config.json --dry-run
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target korvane-check
exec build/bin/korvane-check "$@"

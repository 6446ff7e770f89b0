#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop window. With arguments it runs one
# command-line check instead, for example:  scripts/run.sh --config /etc/korvane/config.json --dry-run
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset plain
cmake --build --preset plain --target korvane korvane-check
if [ $# -gt 0 ]; then
    exec build/bin/korvane-check "$@"
fi
exec build/bin/korvane

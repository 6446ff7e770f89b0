#!/usr/bin/env bash
# Runs RUNS monitoring jobs (default 5000) in one process against the fake smartctl, a real SMTP server
# and the Kakao mock, and reports memory, descriptors and threads at the start and the end.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target korvane_soak
build/bin/korvane_soak "${1:-5000}"

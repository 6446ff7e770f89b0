#!/usr/bin/env bash
# The shipped alert rules: Prometheus's checker accepts them and their unit tests pass.
set -euo pipefail
if ! command -v promtool >/dev/null; then
    echo "SKIP: promtool is not installed (Debian package prometheus)"
    exit 77
fi
cd "$(dirname "$0")/../../packaging/prometheus"
promtool check rules korvane-rules.yml
promtool test rules korvane-rules.test.yml

#!/usr/bin/env bash
# Start-up of the window under Xvfb: milliseconds from launch until the main window is mapped, and the
# resident memory three seconds later. Compares with another program when its command is given:
#   bench/startup_timing.sh [build-dir] [other-command...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
work="$(mktemp -d)"
display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; cat "$work/stderr.log" >&2; rm -rf "$work"' EXIT
export DISPLAY="$display"
sleep 1

measure() {
    local name="$1" pattern="$2"
    shift 2
    local start end pid rss
    start=$(date +%s%N)
    "$@" >/dev/null 2>>"$work/stderr.log" &
    pid=$!
    # xdotool's own --sync waits in half-second steps; poll instead.
    until xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1; do sleep 0.005; done
    end=$(date +%s%N)
    sleep 3
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    printf '%-40s mapped after %5d ms, resident %6.1f MB\n' "$name" $(((end - start) / 1000000)) "$(echo "$rss / 1024" | bc -l)"
}

cp "$build/bin/korvane" "$work/"
for run in 1 2 3; do
    measure "korvane (default configuration)" '^Korvane$' "$work/korvane"
done
if [ $# -gt 0 ]; then
    for run in 1 2 3; do
        measure "$*" "$(basename "$1")|GSmartControl" "$@"
    done
fi

#!/usr/bin/env bash
# Start-up of the window under Xvfb: milliseconds from launch until the main window is mapped, and the
# resident memory three seconds later, without any saved state and with what a month of monitoring 8 drives
# leaves (history and last check), and with ten years of their life record besides, in interleaved runs. Compares with another program when its window
# title (an extended regular expression) and command are given (RUNS sets the number of rounds, 7 by default):
#   bench/startup_timing.sh [build-dir] [title-pattern other-command...]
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
    printf '%-40s mapped after %5d ms, resident %6.1f MB\n' "$name" $(((end - start) / 1000000)) "$(echo "$rss / 1024" | bc -l)" |
        tee -a "$work/runs.txt"
}

mkdir "$work/empty" "$work/last" "$work/month" "$work/record"
for folder in empty last month record; do cp "$build/bin/korvane" "$work/$folder/"; done
"$root/bench/sample_state.py" "$work/month" 8
cp "$work/month/ssd_last_check.json" "$work/last/"
cp "$work/month/"*.json "$work/record/"
"$build/bin/life_bench" --make-record "$work/record/korvane_life.db" 10 sample
pattern="${1:-}"
shift || true
for run in $(seq "${RUNS:-7}"); do
    measure "korvane, nothing saved" '^Korvane$' "$work/empty/korvane"
    measure "korvane, last check of 8 drives" '^Korvane$' "$work/last/korvane"
    measure "korvane, and a month of their history" '^Korvane$' "$work/month/korvane"
    measure "korvane, and ten years of life record" '^Korvane$' "$work/record/korvane"
    if [ $# -gt 0 ]; then
        measure "$*" "$pattern" "$@"
    fi
done
echo "medians:"
sed -E 's/^(.{40}) mapped after +([0-9]+) ms, resident +([0-9.]+) MB$/\1|\2|\3/' "$work/runs.txt" |
    sort -t'|' -k1,1 -k2,2n |
    awk -F'|' '{ n[$1]++; t[$1, n[$1]] = $2; r[$1, n[$1]] = $3 }
        END { for (name in n) { mid = int((n[name] + 1) / 2); printf "%s  %5d ms, %6.1f MB\n", name, t[name, mid], r[name, mid] } }'

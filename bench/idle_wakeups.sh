#!/usr/bin/env bash
# How often the window wakes between monitoring runs: the voluntary context switches of all its threads (each
# one a return from sleep) over a minute, with monitoring on and the window hidden in the tray, then shown.
# Runs the window under Xvfb with a tray host; the drives come from the fake smartctl.
#   bench/idle_wakeups.sh [build-dir] [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-60}"
work="$(mktemp -d)"
display=":$((80 + RANDOM % 9))"
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb $tray 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY="$display" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config-home"
mkdir -p "$work/runtime" "$work/fake" && chmod 700 "$work/runtime"
sleep 1
trayer --edge bottom --widthtype request >/dev/null 2>&1 &
tray=$!
sleep 1

cp "$build/bin/korvane" "$work/"
cp "$root/tests/fixtures/smartctl/sata-ssd-micron-5300-960gb.json" "$work/fake/dev_sda.json"
echo '{"devices": [{"name": "/dev/sda", "type": "sat"}]}' >"$work/fake/scan.json"
cat >"$work/config.json" <<EOF
{"smartctl_path": "$build/bin/fake_smartctl", "desktop_notify": true, "monitor_interval_minutes": 5}
EOF
export FAKE_SMARTCTL_DIR="$work/fake"

# Per thread "tid count"; a thread that ended meanwhile (a job's) is left out of the difference.
switches() {
    for task in /proc/"$1"/task/*; do
        echo "${task##*/} $(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status" 2>/dev/null || echo 0)"
    done | sort
}
count() {
    local pid=$1 label=$2 woken
    switches "$pid" >"$work/before"
    sleep "$seconds"
    switches "$pid" >"$work/after"
    woken=$(join "$work/before" "$work/after" | awk '{sum += $3 - $2} END {print sum + 0}')
    printf '%-32s %6d wake-ups in %d s (%.2f a second)\n' "$label" "$woken" "$seconds" "$(echo "$woken / $seconds" | bc -l)"
}

# Started in the tray, the window monitors at once; its first run is over after a few seconds.
"$work/korvane" --tray >/dev/null 2>"$work/stderr.log" &
pid=$!
sleep 8
count "$pid" "monitoring, hidden in the tray"
# A second start hands over to the running window, which comes forward.
"$work/korvane" >/dev/null 2>&1 || true
sleep 3
xdotool search --onlyvisible --name '^Korvane$' >/dev/null || echo "the window did not come forward" >&2
count "$pid" "monitoring, window shown"
kill "$pid"
wait "$pid" 2>/dev/null || true

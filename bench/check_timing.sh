#!/usr/bin/env bash
# Whole-process timing: korvane-check over 8 drives found by a scan (the fake smartctl prints real
# outputs), against the same 9 fake smartctl invocations run by a shell loop; then the same drives taking
# 200 ms each to answer, as slow SATA drives do, against one such drive read alone.
# Usage: bench/check_timing.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
fixtures="$root/tests/fixtures/smartctl"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

drives=(
    "sda sata-ssd-micron-5300-960gb.json sat"
    "sdb sata-ssd-kingston-a400-m2-120gb-exit4.json sat"
    "sdc sata-ssd-samsung-860-evo-500gb-xall.json sat"
    "sdd sata-ssd-intel-dc-s3500-1600gb-wearout-15.json sat"
    "nvme0 nvme-sabrent-rocket4-1tb.json nvme"
    "nvme1 nvme-intel-p4510-2tb-75pct-used.json nvme"
    "nvme2 nvme-samsung-970-evo-500gb-media-errors.json nvme"
    "nvme3 nvme-wd-black-sn850x-1tb-smartctl75.json nvme"
)
scan='{"devices": ['
loop="$build/bin/fake_smartctl --json --scan-open >/dev/null 2>&1"
for entry in "${drives[@]}"; do
    read -r name fixture type <<<"$entry"
    cp "$fixtures/$fixture" "$work/dev_$name.json"
    scan+="{\"name\": \"/dev/$name\", \"type\": \"$type\"},"
    loop+="; $build/bin/fake_smartctl --json --all --get=all --log=devstat --log=scttempsts --log=directory /dev/$name --device $type >/dev/null 2>&1"
done
echo "${scan%,}]}" >"$work/scan.json"
cat >"$work/config.json" <<JSON
{"smartctl_path": "$build/bin/fake_smartctl", "logging": {"log_file": "$work/korvane.log"},
 "dedupe": {"state_file": "$work/korvane_state.json"},
 "thresholds": {"warn_temp_c": 60, "crit_temp_c": 70, "min_life_left_percent": 10, "max_media_errors": 0}}
JSON
# calls.log would grow without bound over hundreds of runs; point it at /dev/null.
ln -s /dev/null "$work/calls.log"

export FAKE_SMARTCTL_DIR="$work"
hyperfine --warmup 5 --min-runs 100 -N --ignore-failure \
    --command-name "korvane-check (8 drives)" "$build/bin/korvane-check --config $work/config.json" \
    --command-name "9 fake smartctl calls (shell loop)" "sh -c '$loop'"

for entry in "${drives[@]}"; do
    read -r name fixture type <<<"$entry"
    echo 0.2 >"$work/dev_$name.sleep"
done
hyperfine --warmup 2 --min-runs 20 -N --ignore-failure \
    --command-name "korvane-check (8 drives of 200 ms)" "$build/bin/korvane-check --config $work/config.json" \
    --command-name "one drive of 200 ms (fake smartctl)" \
    "$build/bin/fake_smartctl --json --all --get=all --log=devstat --log=scttempsts --log=directory /dev/sda --device sat"

#!/usr/bin/env bash
# Runs the scaling test on a 1366 x 768 and a 1920 x 1080 screen, each at 100, 125, 150 and 200 % display
# scaling (Qt's offscreen screen, sized like Xvfb's).
set -euo pipefail
test_binary=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for size in 1366x768 1920x1080; do
    printf '{"windowFrameMargins": false, "screens": [{"name": "main", "x": 0, "y": 0, "width": %s, "height": %s, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}\n' \
        "${size%x*}" "${size#*x}" >"$work/$size.json"
    for scale in 1 1.25 1.5 2; do
        echo "== ${size} at ${scale}x"
        QT_QPA_PLATFORM="offscreen:configfile=$work/$size.json" QT_SCALE_FACTOR=$scale "$test_binary" || failed=1
    done
done
exit $failed

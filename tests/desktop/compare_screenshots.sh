#!/usr/bin/env bash
# Renders every screenshot of the window with a fixed clock, time zone and work folder, and compares each
# with the stored picture pixel by pixel: any visual change fails, a missing or new picture too.
#   compare_screenshots.sh SCREENSHOT_TOOL EXPECTED_DIR OUT_DIR
# After an intended change, copy OUT_DIR's pictures over EXPECTED_DIR and look at each one.
set -euo pipefail
tool=$1 expected=$2 out=$3
faketime_lib=$(find /usr/lib -name libfaketime.so.1 -print -quit)
if [[ -z $faketime_lib ]]; then
    echo "SKIP: libfaketime is missing (scripts/install-deps.sh installs the faketime package)"
    exit 77
fi
rm -rf "$out"
mkdir -p "$out"
# The settings page shows the work folder, so it is one fixed path; the lock keeps two runs apart.
exec 9>/tmp/korvane-screenshots.lock
flock 9
# The sign-in start box shows whether an autostart entry exists: none in a configuration folder of its own.
export XDG_CONFIG_HOME=$out/config-home
TZ=Asia/Seoul LD_PRELOAD=$faketime_lib FAKETIME="2026-12-15 09:00:00" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    "$tool" "$out" /tmp/korvane-screenshots
# The window as it opens on a 1920 x 1080 screen at 150 % and 200 % display scaling.
for scale in 1.5 2; do
    mkdir -p "$out/scaled"
    QT_SCALE_FACTOR=$scale TZ=Asia/Seoul LD_PRELOAD=$faketime_lib FAKETIME="2026-12-15 09:00:00" \
        FAKETIME_DONT_FAKE_MONOTONIC=1 "$tool" "$out/scaled" /tmp/korvane-screenshots
    for page in dashboard settings; do
        mv "$out/scaled/page-$page.png" "$out/scale-$scale-$page.png"
    done
    rm -rf "$out/scaled"
done

failed=0
diff <(cd "$expected" && ls ./*.png) <(cd "$out" && ls ./*.png) || { echo "the set of pictures differs"; failed=1; }
for picture in "$expected"/*.png; do
    name=$(basename "$picture")
    [[ -f $out/$name ]] || continue
    # AE: the number of pixels that differ at all.
    differing=$(compare -metric AE "$picture" "$out/$name" null: 2>&1 || true)
    if [[ $differing != 0 ]]; then
        echo "$name: $differing pixels differ"
        failed=1
    fi
done
exit $failed

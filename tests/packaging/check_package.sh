#!/usr/bin/env bash
# Builds the Debian package from the build tree BUILD, checks its dependencies and files, unpacks it into
# a throwaway root and runs korvane-check from there.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb"), $(du -h "$deb" | cut -f1)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for need in smartmontools libcurl4 libssl3 libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins; do
    grep -q "\b$need\b" <<<"$depends" || { echo "the package does not depend on $need"; exit 1; }
done

dpkg -x "$deb" "$work/root"
for file in usr/bin/korvane-check usr/bin/korvane usr/share/applications/korvane.desktop \
    usr/share/icons/hicolor/scalable/apps/korvane.svg usr/share/doc/korvane/README.md \
    usr/share/doc/korvane/prometheus/korvane-rules.yml \
    usr/lib/systemd/system/korvane-check.service usr/lib/systemd/system/korvane-check.timer; do
    [ -e "$work/root/$file" ] || { echo "the package lacks /$file"; exit 1; }
done
# Installed but not enabled: nothing under /etc turns the timer on.
[ ! -e "$work/root/etc/systemd" ] || { echo "the package enables a unit"; exit 1; }
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$work/root/usr/share/applications/korvane.desktop"; fi

"$work/root/usr/bin/korvane-check" --help >"$work/help.txt"
grep -q -- "--config" "$work/help.txt" || { echo "korvane-check --help from the package printed:"; cat "$work/help.txt"; exit 1; }
echo "korvane-check --help from the unpacked package: ok"

#!/usr/bin/env bash
# Builds the Debian package from the build tree BUILD, checks its dependencies and files, runs lintian
# on it, renders its manual pages, checks its systemd units offline, unpacks it into a throwaway root and
# runs korvane-check from there.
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
# No libssl3: the hashes are the program's own, and TLS comes with libcurl4.
for need in smartmontools libcurl4 libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins; do
    grep -q "\b$need\b" <<<"$depends" || { echo "the package does not depend on $need"; exit 1; }
done

dpkg -x "$deb" "$work/root"
for file in usr/bin/korvane-check usr/bin/korvane usr/share/applications/korvane.desktop \
    usr/share/icons/hicolor/scalable/apps/korvane.svg usr/share/doc/korvane/README.md \
    usr/share/doc/korvane/prometheus/korvane-rules.yml \
    usr/lib/systemd/system/korvane-check.service usr/lib/systemd/system/korvane-check.timer \
    usr/share/man/man1/korvane-check.1.gz usr/share/man/man1/korvane.1.gz usr/share/doc/korvane/copyright \
    usr/share/doc/korvane/changelog.gz usr/share/doc/korvane/config.example.json; do
    [ -e "$work/root/$file" ] || { echo "the package lacks /$file"; exit 1; }
done
# Installed but not enabled: nothing under /etc turns the timer on.
[ ! -e "$work/root/etc/systemd" ] || { echo "the package enables a unit"; exit 1; }
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$work/root/usr/share/applications/korvane.desktop"; fi

"$work/root/usr/bin/korvane-check" --help >"$work/help.txt"
grep -q -- "--config" "$work/help.txt" || { echo "korvane-check --help from the package printed:"; cat "$work/help.txt"; exit 1; }
echo "korvane-check --help from the unpacked package: ok"

# The license travels in the copyright file; the example configuration keeps state and log under /var.
grep -q "Permission is hereby granted, free of charge" "$work/root/usr/share/doc/korvane/copyright" ||
    { echo "the copyright file lacks the license text"; exit 1; }
grep -q '"/var/lib/korvane/korvane_state.json"' "$work/root/usr/share/doc/korvane/config.example.json" &&
    grep -q '"/var/log/korvane/korvane.log"' "$work/root/usr/share/doc/korvane/config.example.json" ||
    { echo "the example configuration does not keep its state and log under /var"; exit 1; }

# lintian: no error and no warning. A maintainer address on the placeholder host is the one thing let
# through, and only while the placeholder is in use (set KORVANE_MAINTAINER for a real upload).
suppress=()
if dpkg-deb -f "$deb" Maintainer | grep -q '@localhost>'; then
    suppress=(--suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog)
fi
lintian "${suppress[@]}" "$deb" >"$work/lintian.txt" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.txt"; then
    echo "lintian found the faults above"
    exit 1
fi
echo "lintian: no errors, no warnings${suppress:+ (placeholder maintainer address let through)}"

for page in korvane-check korvane; do
    MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.warnings"
    if [ -s "$work/$page.warnings" ]; then
        cat "$work/$page.warnings"
        echo "$page(1) renders with warnings"
        exit 1
    fi
    grep -q "EXIT STATUS\|FILES" "$work/$page.txt" || { echo "$page(1) rendered empty"; exit 1; }
done
echo "manual pages render without warnings"

# The units offline: the service is checked against the packaged program, and its manual page is found.
mkdir "$work/units"
sed "s|/usr/bin/korvane-check|$work/root/usr/bin/korvane-check|" "$work/root/usr/lib/systemd/system/korvane-check.service" \
    >"$work/units/korvane-check.service"
cp "$work/root/usr/lib/systemd/system/korvane-check.timer" "$work/units/"
MANPATH="$work/root/usr/share/man" systemd-analyze verify "$work/units/korvane-check.service" "$work/units/korvane-check.timer"
systemd-analyze security --offline=true --threshold=45 "$work/root/usr/lib/systemd/system/korvane-check.service" \
    >"$work/security.txt" 2>&1 || { cat "$work/security.txt"; echo "the service is exposed beyond 4.5"; exit 1; }
grep "Overall exposure level" "$work/security.txt"

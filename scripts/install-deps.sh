#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need. Run as root (or via sudo).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    nlohmann-json3-dev libfmt-dev libcli11-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    smartmontools python3 python3-aiosmtpd hyperfine openssl strace prometheus
    g++-mingw-w64-x86-64-posix
    qt6-base-dev qt6-translations-l10n libgl-dev fonts-nanum xvfb xauth xdotool trayer x11-utils desktop-file-utils dpkg-dev
    faketime imagemagick lintian man-db wine64 ccache nsis unzip stress-ng clang clang-format clang-tidy
    dbus dunst at-spi2-core python3-pyatspi python3-gi prometheus-node-exporter
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${as_root[@]}" apt-get update
    "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

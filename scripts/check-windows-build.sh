#!/usr/bin/env bash
# Compiles the Qt-free sources with the MinGW-w64 cross compiler, so the Windows code paths keep building.
# Qt for MinGW is not packaged here, so the sources of korvane_core (Qt-free by design), as listed in the
# build tree's compile_commands.json, and the window's Windows-only files, which keep Qt out for this
# reason, are checked. Usage: check-windows-build.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || { echo "skipped: $compiler is not installed"; exit 0; }
include="$(mktemp -d)"
trap 'rm -rf "$include"' EXIT
# Only the libraries' own headers; the host's system headers must not leak into a Windows build.
for dir in nlohmann fmt CLI; do ln -s "/usr/include/$dir" "$include/$dir"; done
mkdir "$include/openssl"
ln -s /usr/include/openssl/* "$include/openssl/"
ln -sf /usr/include/x86_64-linux-gnu/openssl/* "$include/openssl/"
ln -s /usr/include/x86_64-linux-gnu/curl "$include/curl"

export compiler include root
{
    python3 -c 'import json, sys
for entry in json.load(open(sys.argv[1])):
    if "/korvane_core.dir/" in entry["command"]:
        print(entry["file"])' "$build/compile_commands.json"
    printf '%s\n' "$root/desktop/dpi_awareness.cpp" "$root/desktop/native_error_box.cpp"
} |
    xargs -P "$(nproc)" -I{} sh -c '"$compiler" -std=c++20 -fsyntax-only -Wall -DFMT_HEADER_ONLY \
        -DKORVANE_PRESET_SMTP_HOST="\"\"" -DKORVANE_PRESET_RECIPIENT="\"\"" -DKORVANE_KAKAO_AUTH_HOST_URL="\"\"" -DKORVANE_KAKAO_API_HOST_URL="\"\"" -I"$include" -I"$root" {}'

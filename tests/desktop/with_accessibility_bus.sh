#!/usr/bin/env bash
# Runs a command on a virtual X display with a session bus of its own and the accessibility bus on it,
# with Qt's bridge to it on, as a screen reader on a Linux desktop would find it.
set -euo pipefail
launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb dbus-run-session "$launcher"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"; exit 77; }
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "SKIP: python3-pyatspi is missing"; exit 77; }
XVFB_SCREEN=1920x1080x24 source "$(dirname "$0")/xvfb.sh"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 KORVANE_ATSPI=1
dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately 2>/dev/null &
    status=0
    "$@" || status=$?
    kill %1 2>/dev/null || true
    exit $status
' bash "$@"

#!/usr/bin/env bash
# Runs a command on a virtual X display of its own with a notification-area host (trayer) on it.
set -euo pipefail
work=$(mktemp -d)
xvfb_pid="" trayer_pid=""
cleanup() {
    [ -n "$trayer_pid" ] && kill "$trayer_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# No session bus: the tray icons must use the X11 embedding protocol that trayer speaks.
# A bus address that leads nowhere, so no bus is started on the display either.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/korvane-no-bus
trayer --edge top --align right --widthtype request --height 32 --SetDockType true 2>"$work/trayer.log" &
trayer_pid=$!
export QT_QPA_PLATFORM=xcb
"$@"

#!/usr/bin/env bash
# Runs a command on a virtual X display of its own with a notification-area host (trayer) on it.
set -euo pipefail
source "$(dirname "$0")/xvfb.sh"
trayer_pid=""
trap '[ -n "$trayer_pid" ] && kill "$trayer_pid" 2>/dev/null; stop_xvfb' EXIT

# No session bus, and an address that leads nowhere so none is started for the display either: the tray
# icons must use the X11 embedding protocol that trayer speaks.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/korvane-no-bus
trayer --edge top --align right --widthtype request --height 32 --SetDockType true 2>"$work/trayer.log" &
trayer_pid=$!
export QT_QPA_PLATFORM=xcb
"$@"

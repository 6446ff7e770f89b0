#!/usr/bin/env bash
# Runs a command on a virtual X display and a session bus of its own, with dunst as the desktop's
# notification service; every Notify call on the bus is recorded in $KORVANE_NOTIFY_RECORD. With
# KORVANE_NOTIFY_SERVICE=silent the service is one that takes every call and never answers.
set -euo pipefail
for tool in Xvfb dbus-run-session dbus-monitor dunst dunstctl; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"; exit 77; }
done
source "$(dirname "$0")/xvfb.sh"
export QT_QPA_PLATFORM=xcb KORVANE_NOTIFY_RECORD="$work/notify.log"

# Inside the bus session: the service and the recorder start, the test runs, and the session's end stops them.
dbus-run-session -- bash -c '
    if [ "${KORVANE_NOTIFY_SERVICE:-}" = silent ]; then
        /usr/bin/python3 "$1/../support/silent_notification_service.py" 600 2>"$0/service.log" &
    else
        dunst -config /dev/null 2>"$0/service.log" &
    fi
    dbus-monitor "type=method_call,interface=org.freedesktop.Notifications,member=Notify" >"$KORVANE_NOTIFY_RECORD" 2>&1 &
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.Notifications 2>/dev/null | grep -q "boolean true" && break
        sleep 0.05
    done
    status=0
    shift
    "$@" || status=$?
    kill %1 %2 2>/dev/null || true
    exit $status
' "$work" "$(cd "$(dirname "$0")" && pwd)" "$@"

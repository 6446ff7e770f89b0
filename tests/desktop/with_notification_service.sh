#!/usr/bin/env bash
# Runs a command on a virtual X display and a session bus of its own, with dunst as the desktop's
# notification service; every Notify call on the bus is recorded in $KORVANE_NOTIFY_RECORD. With
# KORVANE_NOTIFY_SERVICE=none no service starts, and the bus starts none on demand: the test starts the
# ones it needs itself.
set -euo pipefail
for tool in Xvfb dbus-run-session dbus-monitor dunst dunstctl; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"; exit 77; }
done
source "$(dirname "$0")/xvfb.sh"
export QT_QPA_PLATFORM=xcb KORVANE_NOTIFY_RECORD="$work/notify.log"

# Inside the bus session: the service and the recorder start, the test runs, and the session's end stops them.
bus_config=()
[ "${KORVANE_NOTIFY_SERVICE:-}" = none ] && bus_config=(--config-file="$(dirname "$0")/session-bus-without-services.conf")
dbus-run-session "${bus_config[@]}" -- bash -c '
    if [ "${KORVANE_NOTIFY_SERVICE:-}" = none ]; then
        sleep 600 &
    else
        dunst -config /dev/null 2>"$0/service.log" &
    fi
    dbus-monitor "type=method_call,interface=org.freedesktop.Notifications,member=Notify" >"$KORVANE_NOTIFY_RECORD" 2>&1 &
    for _ in $(seq 100); do
        [ "${KORVANE_NOTIFY_SERVICE:-}" = none ] && break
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

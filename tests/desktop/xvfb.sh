# Sourced by the test wrappers: starts Xvfb on a display of its own (screen $XVFB_SCREEN, 1280x800x24 unless
# set), exports DISPLAY, and at exit stops it and removes the scratch folder $work. A wrapper with more to
# stop at exit sets its own trap and calls stop_xvfb last.
work=$(mktemp -d)
xvfb_pid=""
stop_xvfb() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap stop_xvfb EXIT
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x800x24}" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

#!/usr/bin/env bash
# A window of the UI suite driven with real pointer events (xdotool on the
# virtual display): press on a text, move, release (the system's move loop
# must end on the release), then a click on a button. Everything under a time
# limit.
#   ui_pointer.sh BUILD WINE_RUNNER
set -uo pipefail
build=$1 wine_run=$2
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; cat "$work/out" 2>/dev/null | tail -n 30; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"

FERNCREST_POINTER_HANDSHAKE="Z:${work//\//\\}\\ready" \
  timeout 90 "$wine_run" "$build/tests/unit_ui.exe" --gtest_filter='PointerDrag.*' >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  [ -f "$work/ready" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -f "$work/ready" ] || fail "the test window did not come up"

timeout 20 xdotool mousemove 30 20 sleep 0.3 mousedown 1 sleep 0.3 mousemove 45 30 sleep 0.2 \
  mousemove 60 42 sleep 0.2 mousemove 70 50 sleep 0.3 mouseup 1 sleep 0.5 \
  mousemove 140 55 sleep 0.3 mousedown 1 sleep 0.2 mouseup 1 || fail "xdotool failed"

wait "$pid"
code=$?
pid=""
grep -q '\[  PASSED  \] 1 test' "$work/out" || fail "the pointer test did not pass (exit $code)"
echo "pointer: drag by a text and a click on a button behave"

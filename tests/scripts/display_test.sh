#!/usr/bin/env bash
# ensure_display (scripts/display.sh) must give a run a display of its own even
# when another run on the machine (another developer's test.sh, a second
# checkout's) already holds the number it happens to pick: otherwise this run
# draws on the other run's screen and loses it when that run ends.
# The other run is played by an Xvfb started on the very number the shell's
# random sequence gives ensure_display next.
#   display_test.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/display.sh"

command -v Xvfb >/dev/null || { echo "display_test: FAIL (Xvfb is missing: scripts/setup.sh --tests installs it)"; exit 1; }

# A seed whose first number no X server on the machine holds yet.
for seed in $(seq 4242 4342); do
    RANDOM=$seed
    number=$((90 + RANDOM % 200))
    [ -e "/tmp/.X$number-lock" ] || break
done
taken=:$number

# The other run: its own Xvfb on that number, as ensure_display would start it.
Xvfb "$taken" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
other=$!
xvfb_pid=
trap 'kill "$other" 2>/dev/null || true; stop_display' EXIT
sleep 1
kill -0 "$other" 2>/dev/null || { echo "display_test: FAIL (could not start the other run's Xvfb on $taken)"; exit 1; }

# This run, whose random sequence leads to the same number.
unset DISPLAY
RANDOM=$seed
ensure_display

failures=()
[ "$DISPLAY" != "$taken" ] || failures+=("DISPLAY is $DISPLAY, the other run's display")
if [ -z "${xvfb_pid:-}" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    failures+=("this run's Xvfb (pid ${xvfb_pid:-none}) is not running")
fi

if [ "${#failures[@]}" -eq 0 ]; then
    echo "display_test: PASS (display $DISPLAY is this run's own)"
else
    echo "display_test: FAIL ($(IFS=';'; echo "${failures[*]}"))"
    exit 1
fi

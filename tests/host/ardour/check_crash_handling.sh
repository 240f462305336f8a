#!/usr/bin/env bash
# The Ardour driver's crash handling, on crashes caused on purpose: at 48 kHz,
# Ardour crashes in its own code in the first attempt of the 'create' step,
# then in our module in the 'active' step. The first must be retried with its
# backtrace shown, the second must fail the run at once, backtrace shown and
# no attempt after it.
#   check_crash_handling.sh BUNDLE RENDERER
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
output=$(mktemp)
trap 'rm -f "$output"' EXIT

status=0
TAVRIK_ARDOUR_CRASH=host:create,module:active "$here/run_ardour_tests.sh" "$1" 48000 "$2" >"$output" 2>&1 || status=$?
cat "$output"
echo "== the driver exited with status $status"

failed=0
check() {
    printf '%-58s %s\n' "$1" "$([ "$2" = 0 ] && echo PASS || echo FAIL)"
    [ "$2" = 0 ] || failed=$((failed + 1))
}
line_of() { { grep -n -m 1 -e "$1" "$output" || true; } | cut -d: -f1; }
after() { [ -n "$1" ] && [ -n "$2" ] && [ "$2" -gt "$1" ]; }

host_crash=$(line_of '^ardour: crash: #.*ARDOUR::AudioEngine::set_backend')
host_verdict=$(line_of '^ardour: crash-frames-in-module 0$')
retried=$(line_of "^ardour: note: Ardour died (status [0-9]*) in the 'create' step, attempt 1 of 5$")
created=$(line_of '^ardour: done create$')
module_crash=$(line_of '^ardour: crash: #.*rnnoise_process_frame.*TavrikNoiseRemoval.so')
module_verdict=$(line_of '^ardour: crash-frames-in-module [1-9]')
failed_at_once=$(line_of "^ardour: FAILED Ardour crashed in our module (TavrikNoiseRemoval.so) in the 'active' step")

check "Ardour's crash: backtrace shown" "$(after 0 "$host_crash"; echo $?)"
check "Ardour's crash: no frame in our module" "$(after "$host_crash" "$host_verdict"; echo $?)"
check "Ardour's crash: the step is retried and done" \
    "$(after "$host_verdict" "$retried" && after "$retried" "$created"; echo $?)"
check "crash in our module: backtrace shown" "$(after "$created" "$module_crash"; echo $?)"
check "crash in our module: frames found there" "$(after "$module_crash" "$module_verdict"; echo $?)"
check "crash in our module: the run fails at once" \
    "$(after "$module_verdict" "$failed_at_once" && [ "$status" -ne 0 ] \
        && [ "$(tail -n +"$module_verdict" "$output" | grep -c -e 'Ardour died' -e '^ardour: done' || true)" = 0 ]; echo $?)"

if [ "$failed" -eq 0 ]; then
    echo "== Ardour crash handling: PASS"
else
    echo "== Ardour crash handling: FAIL ($failed failed checks)"
    exit 1
fi

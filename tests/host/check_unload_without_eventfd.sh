#!/usr/bin/env bash
# A host at its descriptor limit loads and closes the module: the module's
# message thread cannot make its wake-up descriptor (eventfd fails, as it does
# with EMFILE), and closing the instance must still end that thread instead of
# waiting for it for ever.
#   check_unload_without_eventfd.sh BUNDLE RENDERER
set -euo pipefail

bundle=$1 renderer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/no_eventfd.c" <<'C'
#include <errno.h>
int eventfd (unsigned int initval, int flags) { (void) initval; (void) flags; errno = EMFILE; return -1; }
C
cc -shared -fPIC -o "$work/no_eventfd.so" "$work/no_eventfd.c"

status=0
LD_PRELOAD="$work/no_eventfd.so" timeout 60 "$renderer" --describe --plugin "$bundle" >"$work/out" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
    echo "== unload without a wake-up descriptor: PASS"
else
    tail -5 "$work/out"
    echo "== unload without a wake-up descriptor: FAIL (status $status; 124 is a hang)"
    exit 1
fi

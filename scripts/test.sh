#!/usr/bin/env bash
# Builds everything and runs the whole test suite, then the in-process suite
# again under AddressSanitizer + UBSan and under ThreadSanitizer, then the
# support library's tests built for Windows and the Windows module's smoke
# test, both under Wine, and last a release: packaged, checked, installed and
# packaged again (scripts/test-package.sh). Installs what it needs on a fresh
# Debian 12 machine, and starts a virtual X display of its own.
#   test.sh [--quick] [ctest arguments...]   (--quick: the plain build only)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRIK_BUILD_DIR:-$root/build}

quick=false
if [ "${1:-}" = "--quick" ]; then
    quick=true
    shift
fi

"$root/scripts/setup.sh" --tests
"$root/scripts/configure.sh" "$build" -DTAVRIK_BUILD_TESTS=ON
cmake --build "$build" -j "$(nproc)"

# A display of our own, whatever the session has: pictures the tests compare
# depend on the screen's size, depth and scale.
. "$root/scripts/display.sh"
unset DISPLAY WAYLAND_DISPLAY
ensure_display

# The builds below (sanitizers, Windows, the release) keep using the user's
# compiler cache and its settings (its size limit among them), not a cache in
# the throwaway HOME.
if command -v ccache >/dev/null; then
    if cache_dir=$(ccache -k cache_dir) && [ -n "$cache_dir" ]; then
        config=$(ccache -sv | sed -n 's/^Config file: *//p' || true)
        export CCACHE_DIR=$cache_dir ${config:+CCACHE_CONFIGPATH=$config}
    fi
fi

# Tests never touch the real user's log or settings.
home=$(mktemp -d)
trap 'rm -rf "$home"; stop_display' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config

# Under a language whose decimal separator is a comma: nothing the suite
# writes, reads or compares may depend on the machine's locale.
LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"

if ! $quick; then
    "$root/scripts/sanitize.sh" address "$@"
    "$root/scripts/sanitize.sh" thread "$@"
    "$root/scripts/test-windows-support.sh"
    "$root/scripts/build-windows"
    "$root/scripts/test-package.sh"
fi

#!/usr/bin/env bash
# Builds everything and runs the whole test suite, then the in-process suite
# again under AddressSanitizer + UBSan and under ThreadSanitizer, then the
# support library's tests built for Windows, the Windows module's smoke test
# and the Windows installer's test, all under Wine. Installs what it needs on
# a fresh Debian 12 machine, and starts a virtual X display of its own.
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

    # The installer made from that build, installed, used, upgraded and
    # removed under Wine. Until the repository has its LICENSE, the licence
    # page shows a placeholder.
    wbuild=${TAVRIK_WINDOWS_BUILD_DIR:-$root/build-windows}
    version=$(cat "$root/VERSION")
    license=$root/LICENSE
    [ -f "$license" ] || { license=$home/LICENSE.txt; echo "Licence placeholder for the installer test." > "$license"; }
    setup=$wbuild/installer/TavrikNoiseRemoval-$version-windows-x64-setup.exe
    "$root/scripts/installer/make-installer.sh" "$version" "$(cat "$wbuild/plugin-bundle-path.txt")" "$license" "$setup"
    "$root/scripts/test-installer-windows.sh" "$setup"
fi

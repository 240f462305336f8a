#!/usr/bin/env bash
# Tests a release as users get it: packages the commit (scripts/package.sh),
# checks the archives and the bundles in them, runs Ardour on the module
# unpacked from the Linux tarball on a system without Debian's rlottie, runs
# the LV2 unpacked from its tarball in lilv's lv2apply, installs, runs,
# upgrades and removes the Debian package in a clean Debian 12 root
# (scripts/test-deb.sh),
# installs, upgrades and uninstalls the Windows installer under Wine, and
# packages the same commit again from a clone elsewhere with builds of its
# own: both releases must be the same bytes.
#   test-package.sh [--no-rebuild]   (--no-rebuild: skip the second packaging)
# Ends with "test-package: PASS" or "test-package: FAIL (...)".
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
lbuild=${TAVRIK_BUILD_DIR:-$root/build}
version=$(cat "$root/VERSION")
name=TavrikNoiseRemoval-$version
dist=$root/dist
export LC_ALL=C.UTF-8

failures=()
fail() { failures+=("$1"); echo "test-package: FAILED: $1"; }

"$root/scripts/install-packages.sh" test-package python3-jsonschema bubblewrap binutils git unzip

# The release is of a commit: changes not committed would not be in it.
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "test-package: FAIL (uncommitted changes: commit them first, the release is made from the commit)"
    exit 1
fi

"$root/scripts/package.sh"
cmake --build "$lbuild" --target tavrik-render -j "$(nproc)" > /dev/null

echo "== the archives"
class_id=$("$lbuild/tavrik-moduleinfo" --class-id "$(cat "$lbuild/plugin-bundle-path.txt")")
python3 "$root/tools/release/check_release.py" "$dist" "$version" "$class_id" "$root" || fail "the archives"

echo "== Ardour 7 with the module from the tarball, without Debian's rlottie"
# Debian's rlottie library files are masked in a mount namespace of the test's own.
hide=()
for f in /usr/lib/x86_64-linux-gnu/librlottie.so*; do
    [ -f "$f" ] && [ ! -L "$f" ] && hide+=(--ro-bind /dev/null "$f")
done
sandbox=(bwrap --dev-bind / / "${hide[@]}")
if "${sandbox[@]}" python3 -c 'import ctypes; ctypes.CDLL("librlottie.so.0-1")' 2>/dev/null; then
    fail "Debian's rlottie could still be loaded in the test's sandbox"
fi
"${sandbox[@]}" "$root/tests/host/ardour/run_ardour_tests.sh" "$dist/$name-linux-x86_64.tar.gz" 48000 "$lbuild/tavrik-render" \
    || fail "Ardour with the module from the tarball"

echo "== the LV2 from its tarball, in lv2apply"
. "$root/scripts/levels.sh"
# Unpacked where a user unpacks it, and run by a host that shares no code with
# ours: it plays what the LV2 of the build plays.
lv2_home=$(mktemp -d)
tar -xzf "$dist/$name-linux-x86_64-lv2.tar.gz" -C "$lv2_home"
"$root/scripts/install-packages.sh" test-package lilv-utils sox
sox -n -r 48000 -c 2 -e floating-point -b 32 "$lv2_home/noisy.wav" synth 3 pinknoise vol 0.05 synth 3 sine mix 220 vol 0.3
for from in release build; do
    path=$lv2_home
    [ "$from" = build ] && path=$(dirname "$(cat "$lbuild/lv2-bundle-path.txt")")
    LV2_PATH=$path lv2apply -i "$lv2_home/noisy.wav" -o "$lv2_home/$from.wav" urn:tavrik:noise-removal > "$lv2_home/$from.log" 2>&1 \
        || { cat "$lv2_home/$from.log"; fail "lv2apply could not run the LV2 from the $from"; }
done
peak=$(difference_peak "$lv2_home/release.wav" "$lv2_home/build.wav")
[ "$peak" = 0.000000 ] || fail "the LV2 from the tarball does not play what the build's plays (difference peaks at $peak)"
LV2_PATH=$lv2_home lv2info urn:tavrik:noise-removal > /dev/null 2>&1 || fail "lv2info cannot read the LV2 from the tarball"
rm -rf "$lv2_home"

echo "== the Debian package in a clean Debian 12"
"$root/scripts/test-deb.sh" "$dist/tavrik-noise-removal_${version}_amd64.deb" || fail "the Debian package"

echo "== the Windows installer under Wine"
# The bundle the setup holds is the zip's: the built one completed by package.sh.
unzipped=$(mktemp -d)
TZ=UTC unzip -q "$dist/$name-windows-x64.zip" -d "$unzipped"
"$root/scripts/test-installer-windows.sh" "$dist/$name-windows-x64-setup.exe" "$unzipped/TavrikNoiseRemoval.vst3" \
    || fail "the Windows installer"
rm -rf "$unzipped"

if [ "${1:-}" != "--no-rebuild" ]; then
    echo "== the same commit, packaged again elsewhere"
    again=$(mktemp -d)
    trap 'rm -rf "$again"' EXIT
    git clone -q --no-hardlinks "$root" "$again/checkout"
    git -C "$again/checkout" checkout -q "$(git -C "$root" rev-parse HEAD)"
    if TAVRIK_DIST_DIR="$again/dist" "$again/checkout/scripts/package.sh" > "$again/package.log" 2>&1; then
        if cmp -s "$dist/SHA256SUMS" "$again/dist/SHA256SUMS"; then
            echo "identical:"
            cat "$dist/SHA256SUMS"
        else
            diff "$dist/SHA256SUMS" "$again/dist/SHA256SUMS" || true
            fail "packaging the same commit twice gave different files"
        fi
    else
        tail -20 "$again/package.log"
        fail "packaging again from a clone"
    fi
fi

if [ ${#failures[@]} -eq 0 ]; then
    echo "test-package: PASS"
else
    echo "test-package: FAIL (${failures[*]})"
    exit 1
fi

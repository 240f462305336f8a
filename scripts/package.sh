#!/usr/bin/env bash
# Makes a release of the checked-out commit in dist/: the Windows installer,
# the Windows zip, the Linux VST3 and LV2 tarballs, the PipeWire drop-in file
# for a noise-free microphone, the Debian package with both modules and that
# file (scripts/release/make-deb.sh) and SHA256SUMS. Builds both modules when
# they are not built yet, completes their bundles (licences, moduleinfo.json,
# snapshots) and packs them so that the same commit always gives the same
# bytes. Installs what it needs on a fresh Debian 12 machine.
#   package.sh
# TAVRIK_BUILD_DIR, TAVRIK_WINDOWS_BUILD_DIR and TAVRIK_DIST_DIR choose the
# folders (build, build-windows and dist under the checkout unless told).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
lbuild=${TAVRIK_BUILD_DIR:-$root/build}
wbuild=${TAVRIK_WINDOWS_BUILD_DIR:-$root/build-windows}
dist=${TAVRIK_DIST_DIR:-$root/dist}
version=$(cat "$root/VERSION")
name=TavrikNoiseRemoval-$version
export LC_ALL=C.UTF-8 TZ=UTC

fail() { echo "package: FAIL ($1)"; exit 1; }

"$root/scripts/install-packages.sh" package binutils zip xvfb xauth imagemagick fonts-dejavu-core fonts-inter git
"$root/scripts/setup.sh"

# Every date inside the archives and the installer is the commit's.
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || fail "not a git checkout: the release takes its dates from the commit"
export SOURCE_DATE_EPOCH

echo "== building the Linux module"
[ -f "$lbuild/CMakeCache.txt" ] || "$root/scripts/configure.sh" "$lbuild" -DTAVRIK_BUILD_TESTS=OFF
cmake --build "$lbuild" --target TavrikNoiseRemoval_VST3 TavrikNoiseRemoval_LV2 tavrik-moduleinfo tavrik-screenshot -j "$(nproc)" > "$lbuild/package-build.log" \
    || { tail -30 "$lbuild/package-build.log"; fail "the Linux build failed"; }

echo "== building the Windows module"
mkdir -p "$wbuild"
TAVRIK_WINDOWS_BUILD_DIR=$wbuild TAVRIK_BUILD_DIR=$lbuild "$root/scripts/build-windows" --no-smoke > "$wbuild/package-build.log" 2>&1 \
    || { tail -30 "$wbuild/package-build.log"; fail "the Windows build failed"; }

work=$(mktemp -d)
. "$root/scripts/display.sh"
trap 'rm -rf "$work"; stop_display; /usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT

mkdir -p "$work/linux" "$work/windows" "$work/lv2"
cp -a "$(cat "$lbuild/plugin-bundle-path.txt")" "$work/linux/"
cp -a "$(cat "$lbuild/lv2-bundle-path.txt")" "$work/lv2/"
lv2_bundle=$work/lv2/TavrikNoiseRemoval.lv2
cp -a "$(cat "$wbuild/plugin-bundle-path.txt")" "$work/windows/"
linux_bundle=$work/linux/TavrikNoiseRemoval.vst3
windows_bundle=$work/windows/TavrikNoiseRemoval.vst3
# The Linux modules as Debian ships shared objects (dh_strip's options, and no
# execute bit: policy 10.9), in the Debian package and the tarballs alike.
# Nothing is lost: the build of the same commit is the same code at the same
# addresses, with its symbols, and the build ID names it.
linux_modules=("$linux_bundle/Contents/x86_64-linux/TavrikNoiseRemoval.so" "$lv2_bundle/libTavrikNoiseRemoval.so")
strip --remove-section=.comment --remove-section=.note --strip-unneeded "${linux_modules[@]}"
chmod 0644 "${linux_modules[@]}"

echo "== licences"
python3 "$root/tools/release/third_party_notices.py" linux "$work/notices-linux.txt" \
    --rnnoise "$root/third_party/rnnoise" --deps "$root/third_party/rlottie/work"
python3 "$root/tools/release/third_party_notices.py" windows "$work/notices-windows.txt" \
    --rnnoise "$root/third_party/rnnoise" --deps "$wbuild/deps/work" \
    --mingw-root "$(dirname "$("$root/scripts/mingw-root.sh")")/root"
for platform in linux windows; do
    resources=$work/$platform/TavrikNoiseRemoval.vst3/Contents/Resources
    mkdir -p "$resources"
    cp "$root/LICENSE" "$resources/LICENSE.txt"
    cp "$work/notices-$platform.txt" "$resources/THIRD-PARTY-NOTICES.txt"
done
# An LV2 bundle is one folder that hosts read only the Turtle files of.
cp "$root/LICENSE" "$lv2_bundle/LICENSE.txt"
cp "$work/notices-linux.txt" "$lv2_bundle/THIRD-PARTY-NOTICES.txt"

echo "== snapshots"
# The editor as it first opens, drawn with the fonts the tests use, on a
# screen that holds it at twice its size.
class_id=$("$lbuild/tavrik-moduleinfo" --class-id "$linux_bundle") || fail "the Linux module's factory could not be read"
mkdir -p "$work/fonts"
ln -s /usr/share/fonts/truetype/dejavu/*.ttf "$work/fonts/"
unset DISPLAY WAYLAND_DISPLAY
TAVRIK_SCREEN=2400x1600x24 ensure_display
JUCE_FONT_PATH=$work/fonts "$lbuild/tavrik-screenshot" --snapshots "$work/snapshots" "$class_id" 2> "$work/snapshots.log" \
    || { cat "$work/snapshots.log"; fail "the snapshots could not be drawn"; }
for platform in linux windows; do
    cp -r "$work/snapshots" "$work/$platform/TavrikNoiseRemoval.vst3/Contents/Resources/Snapshots"
done

echo "== moduleinfo.json"
"$lbuild/tavrik-moduleinfo" "$linux_bundle" > "$work/moduleinfo-linux.json" || fail "the Linux module's factory could not be read"
mv "$work/moduleinfo-linux.json" "$linux_bundle/Contents/Resources/moduleinfo.json"
export WINEPREFIX="$wbuild/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || timeout 300 /usr/lib/wine/wine64 wineboot --init > /dev/null 2>&1
# Debian's wine64 has no winepath command of its own: Wine's builtin one.
windows_bundle_win=$(timeout 300 /usr/lib/wine/wine64 winepath -w "$windows_bundle" 2> /dev/null | tr -d '\r')
[ -n "$windows_bundle_win" ] || fail "Wine could not name $windows_bundle"
timeout 300 /usr/lib/wine/wine64 "$wbuild/tavrik-moduleinfo.exe" "$windows_bundle_win" 2> "$work/moduleinfo-windows.err" \
    | tr -d '\r' > "$work/moduleinfo-windows.json" || { cat "$work/moduleinfo-windows.err"; fail "the Windows module's factory could not be read"; }
mv "$work/moduleinfo-windows.json" "$windows_bundle/Contents/Resources/moduleinfo.json"

install_text() {
    cat "$root/scripts/release/INSTALL-$1.txt"
    printf '\nVersion %s. Licence: GNU GPL version 3 or later (LICENSE.txt); the software\nbuilt into the module and its licences: THIRD-PARTY-NOTICES.txt.\n' "$version"
}
install_text linux > "$linux_bundle/Contents/Resources/INSTALL.txt"
install_text lv2 > "$lv2_bundle/INSTALL.txt"

echo "== archives"
rm -rf "$dist"
mkdir -p "$dist"
# Same files, same bytes: modes, owners and dates fixed, members sorted.
chmod -R u+rwX,go+rX,go-w,ug-s "$work/linux" "$work/windows" "$work/lv2"
find "$work/linux" "$work/windows" "$work/lv2" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

pack() {
    (cd "$1" && find "$2" -print0 | LC_ALL=C sort -z \
        | tar -c -f - --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --no-recursion --null -T -) \
        | gzip -9 -n > "$3"
}
pack "$work/linux" TavrikNoiseRemoval.vst3 "$dist/$name-linux-x86_64.tar.gz"
pack "$work/lv2" TavrikNoiseRemoval.lv2 "$dist/$name-linux-x86_64-lv2.tar.gz"

echo "== Debian package"
# The same two bundles, for apt, and the PipeWire drop-in file as its example.
deb=tavrik-noise-removal_${version}_amd64.deb
"$root/scripts/release/make-deb.sh" --example "$root/scripts/release/pipewire/tavrik-noise-free-microphone.conf" \
    "$linux_bundle" "$lv2_bundle" "$dist/$deb" > "$work/deb.log" 2>&1 \
    || { cat "$work/deb.log"; fail "the Debian package could not be made"; }

# The zip: the bundle to copy into the VST3 folder, the licences and how to install, with Windows line ends.
mkdir -p "$work/zip"
cp -a "$windows_bundle" "$work/zip/"
install_text windows | sed 's/$/\r/' > "$work/zip/INSTALL.txt"
sed 's/$/\r/' "$root/LICENSE" > "$work/zip/LICENSE.txt"
sed 's/$/\r/' "$work/notices-windows.txt" > "$work/zip/THIRD-PARTY-NOTICES.txt"
find "$work/zip" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
chmod -R u+rwX,go+rX,go-w,ug-s "$work/zip"
(cd "$work/zip" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | zip -q -X -9 -@ "$dist/$name-windows-x64.zip")

echo "== installer"
"$root/scripts/installer/make-installer.sh" "$version" "$windows_bundle" "$work/zip/LICENSE.txt" \
    "$dist/$name-windows-x64-setup.exe" > "$work/installer.log" 2>&1 \
    || { cat "$work/installer.log"; fail "the installer could not be made"; }

# Named as users copy it into ~/.config/pipewire/pipewire.conf.d/, without
# the version: a newer one replaces it there instead of loading beside it.
cp "$root/scripts/release/pipewire/tavrik-noise-free-microphone.conf" "$dist/"

(cd "$dist" && sha256sum "$name-windows-x64-setup.exe" "$name-windows-x64.zip" "$name-linux-x86_64.tar.gz" \
    "$name-linux-x86_64-lv2.tar.gz" tavrik-noise-free-microphone.conf "$deb" > SHA256SUMS)
echo "== $dist"
(cd "$dist" && ls -l --time-style=+ | awk 'NR > 1 { print $5, $NF }' && cat SHA256SUMS)
echo "package: PASS"

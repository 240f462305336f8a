#!/usr/bin/env bash
# Tests the Debian package as it reaches a clean Debian 12: lintian first,
# then in a bookworm root that mmdebstrap makes from Debian's archive (the
# essential packages and apt, nothing else), apt installs it with what its
# Depends pull in; both modules find every library they need; lv2ls lists
# the LV2 and lv2apply plays noise through it; tavrik-render plays the same
# noise through the VST3 in /usr/lib/vst3; both play exactly what the build's
# bundles play on this machine, 20 dB quieter than the noise at least;
# removing it leaves none of its files; an older package upgrades to it,
# leaving exactly its files, and purging that leaves none.
#   test-deb.sh DEB [OLDER_DEB]
# Without OLDER_DEB, make-deb.sh packs DEB's own bundles as version 1.0.0,
# with a file and an example that DEB has not. TAVRIK_BUILD_DIR: the build
# whose tavrik-render and bundles it runs (build/ unless told).
# Ends with "test-deb: PASS" or "test-deb: FAIL (...)".
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
package=tavrik-noise-removal
uri=urn:tavrik:noise-removal
vst3_module=/usr/lib/vst3/TavrikNoiseRemoval.vst3/Contents/x86_64-linux/TavrikNoiseRemoval.so
lv2_module=/usr/lib/lv2/TavrikNoiseRemoval.lv2/libTavrikNoiseRemoval.so
export LC_ALL=C.UTF-8

# Paths a package holds, from its data archive: one absolute path a line, sorted.
deb_paths() {
    dpkg-deb --fsys-tarfile "$1" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$' | LC_ALL=C sort
}

# Runs in the root as mmdebstrap's customize hook, which mounts /proc, /sys
# and /dev there for it and takes them down after. Says what it finds in
# $work/report; the output of the commands goes to the root's log.
in_root() {
    local r=$1
    local t=/tmp/deb-test
    local render_needs
    read -r -a render_needs <<< "$render_needs_list"
    # Every step is checked and the next one tried: the report says which failed.
    set +e
    check() {
        if [ "$1" = 0 ]; then echo "ok      $2"; else echo "FAILED  $2"; fi >> "$work/report"
    }
    run() { chroot "$r" env DEBIAN_FRONTEND=noninteractive HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
    status() { run dpkg-query -W -f='${db:Status-Status} ${Version}' "$package" 2>/dev/null || true; }
    # What of PATHS (a file) is still there and belongs to no installed package.
    leftovers() {
        local p
        while read -r p; do
            [ -e "$r$p" ] || [ -L "$r$p" ] || continue
            run dpkg-query -S "$p" > /dev/null 2>&1 || echo "$p"
        done < "$1"
    }

    mkdir -p "$r$t"
    cp "$deb" "$r$t/new.deb"
    cp "$older" "$r$t/old.deb"
    cp "$work/noisy.wav" "$lbuild/tavrik-render" "$r$t/"

    echo "== apt-get install ./$(basename "$deb")"
    run apt-get install -y --no-install-recommends "$t/new.deb"
    check $? "apt-get installs the package with its dependencies from Debian's archive"
    [ "$(status)" = "installed $new_version" ]; check $? "dpkg has $package $new_version installed (has: $(status))"
    [ -z "$(run dpkg --verify "$package")" ]; check $? "every file it installed is as the package has it (dpkg --verify)"

    # Before anything else is installed, so that what the Depends miss shows.
    for m in "$vst3_module" "$lv2_module"; do
        missing=$(run ldd "$m" 2>&1 | grep 'not found' || true)
        [ -z "$missing" ] && run ldd "$m" > /dev/null; check $? "ldd finds every library $(basename "$m") needs${missing:+ (not: $missing)}"
    done

    echo "== the LV2 in lilv's lv2ls and lv2apply"
    run apt-get install -y --no-install-recommends lilv-utils
    run lv2ls | grep -qx "$uri"; check $? "lv2ls lists $uri"
    run lv2apply -i "$t/noisy.wav" -o "$t/lv2.wav" "$uri" && cp "$r$t/lv2.wav" "$work/"
    check $? "lv2apply plays noise through it"

    echo "== the VST3 in tavrik-render"
    # What the renderer needs, not what the module needs: checked above.
    run apt-get install -y --no-install-recommends "${render_needs[@]}"
    run "$t/tavrik-render" --plugin /usr/lib/vst3/TavrikNoiseRemoval.vst3 "$t/noisy.wav" "$t/vst3.wav" && cp "$r$t/vst3.wav" "$work/"
    check $? "tavrik-render plays noise through /usr/lib/vst3/TavrikNoiseRemoval.vst3"

    echo "== apt-get remove"
    run apt-get remove -y "$package"; check $? "apt-get remove $package"
    left=$(leftovers "$work/new.paths")
    [ -z "$left" ]; check $? "nothing of the package is left after remove${left:+ (left: $(echo $left))}"

    echo "== upgrade from $old_version"
    run apt-get install -y --no-install-recommends "$t/old.deb"
    [ "$(status)" = "installed $old_version" ]; check $? "the older package ($old_version) installs"
    run apt-get install -y --no-install-recommends "$t/new.deb"
    [ "$(status)" = "installed $new_version" ]; check $? "apt-get install ./$(basename "$deb") upgrades it to $new_version (has: $(status))"
    [ -z "$(run dpkg --verify "$package")" ]; check $? "every file is the new package's (dpkg --verify)"
    run dpkg-query -L "$package" | grep -vx '/\.' | LC_ALL=C sort > "$work/upgraded.paths"
    cmp -s "$work/upgraded.paths" "$work/new.paths"; check $? "dpkg lists exactly the new package's paths"
    comm -23 "$work/old.paths" "$work/new.paths" > "$work/old-only.paths"
    left=$(leftovers "$work/old-only.paths")
    [ -z "$left" ]; check $? "none of the $(wc -l < "$work/old-only.paths") paths only the older package had is left${left:+ (left: $(echo $left))}"

    echo "== apt-get purge"
    run apt-get purge -y "$package"; check $? "apt-get purge $package"
    [ -z "$(status)" ] || [ "$(status)" = "not-installed " ]; check $? "dpkg knows nothing of it after purge (has: $(status))"
    left=$(leftovers "$work/new.paths")
    [ -z "$left" ]; check $? "nothing of the package is left after purge${left:+ (left: $(echo $left))}"
    return 0
}

if [ "${1:-}" = --in-root ]; then
    in_root "$2"
    exit 0
fi

[ $# -ge 1 ] && [ $# -le 2 ] || { sed -n '2,16p' "$0" >&2; exit 2; }
deb=$(realpath "$1")
older=${2:+$(realpath "$2")}
lbuild=${TAVRIK_BUILD_DIR:-$root/build}
fail() { echo "test-deb: FAIL ($1)"; exit 1; }
[ -f "$deb" ] || fail "no package $deb"
[ -x "$lbuild/tavrik-render" ] || fail "no $lbuild/tavrik-render: build it (cmake --build build --target tavrik-render)"

"$root/scripts/install-packages.sh" test-deb mmdebstrap lintian lilv-utils sox dpkg-dev
start=$(date +%s)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=()
failed() { failures+=("$1"); echo "FAILED  $1"; }

echo "== lintian"
# Errors and warnings fail; what it only notes is shown.
if lintian --fail-on error,warning --info "$deb" > "$work/lintian.log" 2>&1; then
    echo "ok      lintian: no error or warning"
else
    failed "lintian"
fi
grep -v 'running with root privileges' "$work/lintian.log" || true

new_version=$(dpkg-deb -f "$deb" Version)
[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb is not $package"
deb_paths "$deb" > "$work/new.paths"

if [ -z "$older" ]; then
    echo "== an older package of the same bundles"
    dpkg-deb -x "$deb" "$work/new"
    mkdir -p "$work/old/examples"
    cp -a "$work/new/usr/lib/vst3/TavrikNoiseRemoval.vst3" "$work/new/usr/lib/lv2/TavrikNoiseRemoval.lv2" "$work/old/"
    echo "Only in the older package." > "$work/old/TavrikNoiseRemoval.vst3/Contents/Resources/OLDER.txt"
    echo "# Only in the older package." > "$work/old/examples/older.conf"
    examples=(--example "$work/old/examples/older.conf")
    for f in "$work/new/usr/share/doc/$package/examples/"*; do
        [ -f "$f" ] && examples+=(--example "$f")
    done
    printf '%s (1.0.0) bookworm; urgency=medium\n\n  * An older package, to upgrade from.\n\n -- %s  %s\n' \
        "$package" "$(dpkg-deb -f "$deb" Maintainer)" "$(date -R -u -d @0)" > "$work/old/changelog"
    older=$work/old.deb
    "$root/scripts/release/make-deb.sh" --version 1.0.0 --changelog "$work/old/changelog" "${examples[@]}" \
        "$work/old/TavrikNoiseRemoval.vst3" "$work/old/TavrikNoiseRemoval.lv2" "$older" > "$work/old.log" 2>&1 \
        || { cat "$work/old.log"; fail "make-deb.sh could not make the older package"; }
fi
old_version=$(dpkg-deb -f "$older" Version)
dpkg --compare-versions "$old_version" lt "$new_version" || fail "the older package's $old_version is not older than $new_version"
deb_paths "$older" > "$work/old.paths"

echo "== what the build's bundles play on this machine"
# The same noise each time (-R): how much of it goes depends on the noise.
sox -R -n -r 48000 -c 2 -e floating-point -b 32 "$work/noisy.wav" synth 4 pinknoise vol 0.1
"$lbuild/tavrik-render" --plugin "$(cat "$lbuild/plugin-bundle-path.txt")" "$work/noisy.wav" "$work/build-vst3.wav" > "$work/render.log" 2>&1 \
    || { cat "$work/render.log"; fail "tavrik-render could not play the build's VST3"; }
LV2_PATH=$(dirname "$(cat "$lbuild/lv2-bundle-path.txt")") lv2apply -i "$work/noisy.wav" -o "$work/build-lv2.wav" "$uri" > "$work/render.log" 2>&1 \
    || { cat "$work/render.log"; fail "lv2apply could not play the build's LV2"; }

# The packages that hold the libraries tavrik-render needs, to install in the root.
mkdir -p "$work/shlibs/debian"
touch "$work/shlibs/debian/control"
needs=$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$lbuild/tavrik-render" 2> /dev/null) || fail "dpkg-shlibdeps could not read tavrik-render"
read -r -a render_needs <<< "$(echo "${needs#shlibs:Depends=}" | sed -e 's/([^)]*)//g' -e 's/,/ /g')"

echo "== a clean Debian 12 root (mmdebstrap)"
export deb older work lbuild new_version old_version render_needs_list="${render_needs[*]}"
touch "$work/report"
# The hook is this script again, under sh with the root as $1.
if ! mmdebstrap --variant=apt --customize-hook="\"$root/scripts/test-deb.sh\" --in-root \"\$1\"" \
        bookworm /dev/null < /dev/null > "$work/root.log" 2>&1; then
    tail -40 "$work/root.log"
    failed "mmdebstrap could not make the root, or the steps in it stopped"
fi
cat "$work/report"
if grep -q '^FAILED' "$work/report"; then
    tail -60 "$work/root.log"
    failed "in the clean root"
fi

echo "== what the package's modules played in the root"
. "$root/scripts/levels.sh"
rms() { SOX_OPTS=-V1 sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'; }
noise=$(rms "$work/noisy.wav")
for format in vst3 lv2; do
    if [ ! -f "$work/$format.wav" ]; then
        failed "the root's $format render is missing"
        continue
    fi
    if [ "$(difference_peak "$work/$format.wav" "$work/build-$format.wav")" = 0.000000 ]; then
        echo "ok      the $format plays in the root what the build's plays here, sample for sample"
    else
        failed "the $format in the root plays other samples than the build's"
    fi
    left=$(rms "$work/$format.wav")
    if awk -v a="$noise" -v b="$left" 'BEGIN { exit !(b ~ /^[0-9]+\.[0-9]+$/ && b * 10 <= a) }'; then
        echo "ok      the $format takes pink noise from RMS $noise to $left"
    else
        failed "the $format leaves noise at RMS $left of $noise"
    fi
done

took=$(($(date +%s) - start))
if [ ${#failures[@]} -eq 0 ]; then
    echo "test-deb: PASS ($package $new_version, upgraded from $old_version, ${took} s)"
else
    echo "test-deb: FAIL ($(printf '%s; ' "${failures[@]}" | sed 's/; $//'))"
    exit 1
fi

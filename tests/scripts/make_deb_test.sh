#!/usr/bin/env bash
# make-deb.sh gives the same bytes from the same bundles whatever the umask,
# the folder it runs in and the locale, and builds under umask 027 and 077 as
# some CI runners and hardened machines set it. The bundles are stand-ins: a
# small library of the system as each module, notices naming a source
# package, so that no build is needed.
#   make_deb_test.sh
# Ends with "make_deb_test: PASS" or "make_deb_test: FAIL (...)".
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=()
check() { if [ "$1" = 0 ]; then echo "ok      $2"; else echo "FAILED  $2"; failures+=("$2"); fi; }

lib=$(ldconfig -p | awk '$1 == "libz.so.1" && /x86-64/ && !found { print $NF; found = 1 }')
[ -n "$lib" ] || { echo "make_deb_test: FAIL (no libz.so.1 to stand in for a module)"; exit 1; }
mkdir -p "$work/in/TavrikNoiseRemoval.vst3/Contents/x86_64-linux" "$work/in/TavrikNoiseRemoval.vst3/Contents/Resources" \
    "$work/in/TavrikNoiseRemoval.lv2"
cp "$lib" "$work/in/TavrikNoiseRemoval.vst3/Contents/x86_64-linux/TavrikNoiseRemoval.so"
cp "$lib" "$work/in/TavrikNoiseRemoval.lv2/libTavrikNoiseRemoval.so"
rule=$(printf '=%.0s' $(seq 78))
printf 'Notices.\n%s\nzlib\n%s\nFrom: Debian source package zlib 1:1.2.13.dfsg-1\n\nThe licence.\n' "$rule" "$rule" \
    > "$work/in/TavrikNoiseRemoval.vst3/Contents/Resources/THIRD-PARTY-NOTICES.txt"
cp "$work/in/TavrikNoiseRemoval.vst3/Contents/Resources/THIRD-PARTY-NOTICES.txt" "$work/in/TavrikNoiseRemoval.lv2/"
echo '@prefix lv2: <http://lv2plug.in/ns/lv2core#> .' > "$work/in/TavrikNoiseRemoval.lv2/manifest.ttl"
echo '# An example.' > "$work/in/example.conf"
export SOURCE_DATE_EPOCH=1700000000

build() { # UMASK FOLDER OUTPUT [LOCALE]
    mkdir -p "$2"
    cp -a "$work/in/." "$2/"
    (umask "$1"; cd "$2" && env ${4:+LANG=$4 LC_ALL=} "$root/scripts/release/make-deb.sh" --example example.conf \
        TavrikNoiseRemoval.vst3 TavrikNoiseRemoval.lv2 "$3") > "$work/make-deb.log" 2>&1
}

status=0
build 022 "$work/a" "$work/a.deb" || status=$?
check $status "make-deb.sh builds under umask 022"
for mask in 027 077; do
    status=0
    build "$mask" "$work/umask $mask/ü" "$work/$mask.deb" de_DE.UTF-8 || status=$?
    check $status "make-deb.sh builds under umask $mask$([ $status = 0 ] || echo ": $(grep -m1 -i 'error\|FAIL' "$work/make-deb.log")")"
    if [ $status = 0 ]; then
        same=0
        cmp -s "$work/a.deb" "$work/$mask.deb" || same=1
        check $same "umask $mask, another folder and locale give the same bytes"
    fi
done

if [ ${#failures[@]} -eq 0 ]; then
    echo "make_deb_test: PASS"
else
    echo "make_deb_test: FAIL ($(printf '%s; ' "${failures[@]}" | sed 's/; $//'))"
    exit 1
fi

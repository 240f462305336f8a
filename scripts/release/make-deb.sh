#!/usr/bin/env bash
# Makes the Debian package from the completed bundles (package.sh's): the
# VST3 in /usr/lib/vst3, the LV2 in /usr/lib/lv2, the copyright file and the
# changelog, each EXAMPLE in the package's examples folder. Its Depends are
# what dpkg-shlibdeps finds the two modules need, and the X libraries JUCE
# opens at run time, which no linker sees: the editor needs libX11 and
# libXext; the cursors, screen list and screen-saver control it takes when
# there are only recommended (scripts/release/deb/control). The same bundles, examples
# and SOURCE_DATE_EPOCH always give the same bytes.
#   make-deb.sh [--version V] [--changelog FILE] [--example FILE]... VST3_BUNDLE LV2_BUNDLE OUTPUT
# --version: the package's version (VERSION's unless told); --changelog: the
# Debian changelog (scripts/release/deb/changelog unless told), whose newest
# entry must be that version. SOURCE_DATE_EPOCH: the changelog's date unless set.
# Ends with "make-deb: PASS" or "make-deb: FAIL (...)".
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/scripts/release/deb
package=tavrik-noise-removal
version=$(cat "$root/VERSION")
changelog=$here/changelog
examples=()
export LC_ALL=C.UTF-8 TZ=UTC

fail() { echo "make-deb: FAIL ($1)"; exit 1; }

while [ $# -gt 0 ]; do
    case $1 in
        --version) version=$2; shift 2 ;;
        --changelog) changelog=$2; shift 2 ;;
        --example) examples+=("$2"); shift 2 ;;
        -*) fail "unknown option $1" ;;
        *) break ;;
    esac
done
[ $# -eq 3 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
vst3=$1
lv2=$2
output=$3

"$root/scripts/install-packages.sh" make-deb dpkg-dev python3

vst3_module=$vst3/Contents/x86_64-linux/TavrikNoiseRemoval.so
lv2_module=$lv2/libTavrikNoiseRemoval.so
notices=$vst3/Contents/Resources/THIRD-PARTY-NOTICES.txt
for f in "$vst3_module" "$lv2_module" "$notices" "$lv2/manifest.ttl" "$lv2/THIRD-PARTY-NOTICES.txt"; do
    [ -f "$f" ] || fail "$f is missing: make-deb takes the bundles package.sh completed"
done
for f in "${examples[@]}"; do
    [ -f "$f" ] || fail "the example $f is missing"
done
# The copyright file is written from the VST3's notices: the LV2's must say the same.
cmp -s "$notices" "$lv2/THIRD-PARTY-NOTICES.txt" || fail "the two bundles' THIRD-PARTY-NOTICES.txt differ"
newest=$(dpkg-parsechangelog -l "$changelog" -S Version)
[ "$newest" = "$version" ] || fail "the changelog's newest entry is $newest, not $version: add an entry to $changelog"
: "${SOURCE_DATE_EPOCH:=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)}"
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
doc=$tree/usr/share/doc/$package
mkdir -p "$tree/usr/lib/vst3" "$tree/usr/lib/lv2" "$doc" "$work/debian"
cp -a "$vst3" "$tree/usr/lib/vst3/TavrikNoiseRemoval.vst3"
cp -a "$lv2" "$tree/usr/lib/lv2/TavrikNoiseRemoval.lv2"

python3 "$root/tools/release/debian_package.py" copyright "$notices" "$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)" "$doc/copyright"
# A package that is its own upstream keeps one changelog, under the plain name.
gzip -9 -n -c "$changelog" > "$doc/changelog.gz"
if [ ${#examples[@]} -gt 0 ]; then
    mkdir -p "$doc/examples"
    cp "${examples[@]}" "$doc/examples/"
fi
if [ -s "$here/lintian-overrides" ]; then
    mkdir -p "$tree/usr/share/lintian/overrides"
    cp "$here/lintian-overrides" "$tree/usr/share/lintian/overrides/$package"
fi

# The bundles' modes as in the tarballs; everything else plain files.
chmod -R u+rwX,go+rX,go-w,ug-s "$tree"
find "$tree/usr/share" -type f -exec chmod 0644 {} +

cp "$here/control" "$work/debian/control"
cp "$changelog" "$work/debian/changelog"
(cd "$work" && dpkg-shlibdeps -Tdebian/substvars -e "$tree/usr/lib/vst3/TavrikNoiseRemoval.vst3/Contents/x86_64-linux/TavrikNoiseRemoval.so" \
    -e "$tree/usr/lib/lv2/TavrikNoiseRemoval.lv2/libTavrikNoiseRemoval.so") 2> "$work/shlibdeps.log" \
    || { cat "$work/shlibdeps.log"; fail "dpkg-shlibdeps could not tell what the modules need"; }
grep -q '^shlibs:Depends=.*libc6' "$work/debian/substvars" || fail "dpkg-shlibdeps found no dependencies"
built_using=$(python3 "$root/tools/release/debian_package.py" built-using "$notices") || fail "the notices name a package that is not installed as they say"
echo "tavrik:Built-Using=$built_using" >> "$work/debian/substvars"

# dpkg-deb takes only 0755 to 0775 here, whatever the umask.
mkdir -p -m 0755 "$tree/DEBIAN"
(cd "$work" && dpkg-gencontrol -p"$package" -v"$version" -P"$tree" -f"$work/files") \
    || fail "dpkg-gencontrol could not write the control file"
(cd "$tree" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$tree/DEBIAN/md5sums"
chmod 0644 "$tree/DEBIAN/control" "$tree/DEBIAN/md5sums"
find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# One thread: xz's output depends on how it splits the work.
mkdir -p "$(dirname "$output")"
dpkg-deb --root-owner-group --threads-max=1 -Zxz --build "$tree" "$output" > /dev/null \
    || fail "dpkg-deb could not build the package"
echo "make-deb: $(dpkg-deb -f "$output" Package Version | paste -sd' ') -> $output"
echo "make-deb: PASS"

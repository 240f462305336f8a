#!/usr/bin/env bash
# Builds the Windows installer from a built TavrikNoiseRemoval.vst3 bundle
# folder with Debian's NSIS (installed first if missing). The same inputs,
# file times included, give the same bytes.
#   make-installer.sh VERSION BUNDLE LICENSE OUTFILE
# e.g. make-installer.sh 1.0.0 build-windows/.../TavrikNoiseRemoval.vst3 LICENSE \
#        dist/TavrikNoiseRemoval-1.0.0-windows-x64-setup.exe
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ $# -ne 4 ]; then
    echo "usage: make-installer.sh VERSION BUNDLE LICENSE OUTFILE" >&2
    echo "make-installer: FAIL (wrong arguments)"
    exit 2
fi
version=$1 bundle=$2 license=$3 outfile=$4
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-installer: FAIL (version $version is not x.y.z)"; exit 1; }
[ -d "$bundle" ] || { echo "make-installer: FAIL (no bundle folder $bundle)"; exit 1; }
[ -f "$bundle/Contents/x86_64-win/TavrikNoiseRemoval.vst3" ] \
    || { echo "make-installer: FAIL ($bundle has no 64-bit Windows module in Contents/x86_64-win)"; exit 1; }
[ -f "$license" ] || { echo "make-installer: FAIL (no licence file $license)"; exit 1; }

"$root/scripts/install-packages.sh" make-installer nsis

mkdir -p "$(dirname "$outfile")"
# makensis reads paths relative to the script's folder: hand it absolute ones.
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
if ! makensis -V2 -DVERSION="$version" -DBUNDLE="$(absolute "$bundle")" -DLICENSE_FILE="$(absolute "$license")" \
        -DOUTFILE="$(absolute "$outfile")" "$here/TavrikNoiseRemoval.nsi"; then
    echo "make-installer: FAIL (makensis)"
    exit 1
fi
echo "make-installer: PASS ($outfile, $(stat -c %s "$outfile") bytes)"

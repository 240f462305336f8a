#!/usr/bin/env bash
# Writes, for TavrikNoiseRemoval.nsi, the NSIS macros that install and remove
# exactly the files of a bundle folder, whatever it holds: one File command
# per file, in a fixed (byte) order so that the installer's bytes depend only
# on the files, and the matching Delete and RMDir commands, deepest first.
# The NSIS script runs it while it compiles (!system).
#   bundle-files.sh BUNDLE_FOLDER
set -euo pipefail
export LC_ALL=C

bundle=${1:?usage: bundle-files.sh BUNDLE_FOLDER}
[ -d "$bundle" ] || { echo "bundle-files: FAIL (no folder $bundle)" >&2; exit 1; }
bundle=$(cd "$bundle" && pwd)

windows_path() { printf '%s' "${1//\//\\}"; }

mapfile -t dirs < <(cd "$bundle" && find . -mindepth 1 -type d -printf '%P\n' | sort)
mapfile -t files < <(cd "$bundle" && find . -type f -printf '%P\n' | sort)
others=$(cd "$bundle" && find . -mindepth 1 ! -type d ! -type f -printf '%P\n')
[ -z "$others" ] || { echo "bundle-files: FAIL (neither file nor folder: $others)" >&2; exit 1; }
[ ${#files[@]} -gt 0 ] || { echo "bundle-files: FAIL ($bundle is empty)" >&2; exit 1; }
# Names go into NSIS strings as they are: those that NSIS would read as a
# variable, a quote or an escape are refused rather than escaped.
for name in "$bundle" "${dirs[@]}" "${files[@]}"; do
    case $name in *'$'* | *'"'* | *'`'* | *'\'* | *[[:cntrl:]]*)
        echo "bundle-files: FAIL (unusable file name: $name)" >&2; exit 1 ;;
    esac
done

echo '!macro InstallBundleFiles DIR'
echo '    SetOutPath "${DIR}"'
for f in "${files[@]}"; do
    case $f in */*) ;; *) echo "    File \"$bundle/$f\"" ;; esac
done
for d in "${dirs[@]}"; do
    echo "    SetOutPath \"\${DIR}\\$(windows_path "$d")\""
    for f in "${files[@]}"; do
        if [ "${f%/*}" = "$d" ]; then echo "    File \"$bundle/$f\""; fi
    done
done
echo '!macroend'

echo '!macro RemoveBundleFiles DIR'
for f in "${files[@]}"; do
    echo "    Delete \"\${DIR}\\$(windows_path "$f")\""
done
# Only folders left empty go: anything the user put there stays.
for (( i = ${#dirs[@]} - 1; i >= 0; i-- )); do
    echo "    RMDir \"\${DIR}\\$(windows_path "${dirs[i]}")\""
done
echo '    RMDir "${DIR}"'
echo '!macroend'

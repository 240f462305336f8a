#!/usr/bin/env bash
# Tests the Windows installer under Wine, in a fresh Wine prefix each run, as
# a user gets it:
#  - a silent install puts the bundle, and nothing else, into the 64-bit
#    C:\Program Files\Common Files\VST3, with the bundle's files and file
#    times, desktop.ini and PlugIn.ico hidden system files;
#  - the uninstall entry is in the 64-bit registry view, with its values;
#  - the Windows renderer loads the module from the installed folder and
#    renders the demo sample as the Linux module does;
#  - installing the same setup again, then a setup of a higher version,
#    leaves one copy and one entry, at the new version;
#  - the quiet uninstall command from the registry removes the bundle, the
#    uninstaller and the entry, and leaves the user's log folder alone.
# Ends with one line: "test-installer-windows: PASS" or "... FAIL (...)".
#   test-installer-windows.sh SETUP_EXE [BUNDLE]
# BUNDLE is the TavrikNoiseRemoval.vst3 folder the setup was made from
# (default: the Windows build's); the version expected is the one in VERSION.
set -Eeuo pipefail
export LC_ALL=C.UTF-8
# A step that cannot go on still ends the run with the FAIL line.
trap 'echo "test-installer-windows: FAIL (line $LINENO: $BASH_COMMAND)"' ERR

root=$(cd "$(dirname "$0")/.." && pwd)
wbuild=${TAVRIK_WINDOWS_BUILD_DIR:-$root/build-windows}
lbuild=${TAVRIK_BUILD_DIR:-$root/build}
setup=$(realpath "${1:?usage: test-installer-windows.sh SETUP_EXE [BUNDLE]}")
bundle=$(realpath "${2:-$(cat "$wbuild/plugin-bundle-path.txt")}")
version=$(cat "$root/VERSION")
work="$wbuild/installer-test"
wine=(timeout 300 /usr/lib/wine/wine64)
started=$(date +%s)

failures=()
fail() { failures+=("$1"); echo "test-installer-windows: FAILED: $1"; }
ok() { echo "ok: $1"; }

"$root/scripts/install-packages.sh" test-installer-windows wine64 xvfb xauth sox espeak-ng nsis

# The Linux build to compare with: the module and the renderer only.
[ -f "$lbuild/CMakeCache.txt" ] || "$root/scripts/configure.sh" "$lbuild" -DTAVRIK_BUILD_TESTS=OFF
cmake --build "$lbuild" --target TavrikNoiseRemoval_VST3 tavrik-render -j "$(nproc)" > /dev/null

rm -rf "$work"
mkdir -p "$work"

# A setup of the next patch version from the same bundle, to install over the first.
next=$(awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }' <<< "$version")
license=$root/LICENSE
[ -f "$license" ] || { license=$work/LICENSE.txt; echo "Licence placeholder for the installer test." > "$license"; }
"$root/scripts/installer/make-installer.sh" "$next" "$bundle" "$license" "$work/setup-$next.exe" > "$work/make-$next.log" 2>&1 \
    || { cat "$work/make-$next.log"; fail "could not make a $next setup"; }

. "$root/scripts/display.sh"
ensure_display
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'stop_display; /usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
echo "== a fresh Wine prefix"
"${wine[@]}" wineboot --init > /dev/null 2>&1
/usr/lib/wine/wineserver64 -w

drive_c=$WINEPREFIX/drive_c
installed_win='C:\Program Files\Common Files\VST3\TavrikNoiseRemoval.vst3'
installed="$drive_c/Program Files/Common Files/VST3/TavrikNoiseRemoval.vst3"
uninstaller_win='C:\Program Files\Tavrik\Tavrik Noise Removal\uninstall.exe'
uninstaller="$drive_c/Program Files/Tavrik/Tavrik Noise Removal/uninstall.exe"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TavrikNoiseRemoval'

# Runs a Windows program and waits for every process it started (an NSIS
# uninstaller runs on from a copy of itself in the temporary folder).
run_windows() {
    local status=0
    "${wine[@]}" "$@" || status=$?
    timeout 300 /usr/lib/wine/wineserver64 -w
    return $status
}

# name|type|value of each value under the key, in one registry view (64 or 32).
registry_values() {
    { "${wine[@]}" reg query "$key" "/reg:$1" 2> /dev/null || true; } | tr -d '\r' \
        | awk -F'    ' 'NF >= 4 { v = $4; for (i = 5; i <= NF; i++) v = v "    " $i; print $2 "|" $3 "|" v }'
}

# Names of the files and folders under a folder, with each file's size and
# modification time (folders: neither).
listing() {
    (cd "$1" && find . -mindepth 1 -printf '%P|%y|%s|%Ts\n') \
        | awk -F'|' '$2 == "d" { print $1 "|d|0|0"; next } { print }' | LC_ALL=C sort -t '|' -k1,1
}

# Whether folder $2 holds what folder $1 holds: the same names, kinds and
# sizes, and each file dated at most two seconds before its original. NSIS on
# Linux keeps file times as MS-DOS does, to two seconds, rounding down; a time
# already even may come out two seconds lower. Prints what differs.
same_listing() {
    LC_ALL=C join -t '|' -a 1 -a 2 -e missing -o 0,1.2,1.3,1.4,2.2,2.3,2.4 <(listing "$1") <(listing "$2") \
        | awk -F'|' '$2 != $5 || $3 != $6 || $4 - $7 < 0 || $4 - $7 > 2 { print; different = 1 } END { exit different }'
}

# The checks made after each install of a setup of version $1.
check_installed() {
    local label=$1 expected_version=$2
    if [ -d "$installed" ]; then ok "$label: the bundle is at $installed_win"
    else fail "$label: no bundle at $installed_win"; return; fi

    local copies
    copies=$(find "$drive_c" -type d -name TavrikNoiseRemoval.vst3 | wc -l)
    [ "$copies" -eq 1 ] && ok "$label: one copy of the bundle in drive C:" \
        || fail "$label: $copies copies of the bundle in drive C:"
    [ ! -e "$drive_c/Program Files (x86)/Common Files/VST3/TavrikNoiseRemoval.vst3" ] \
        && [ ! -e "$drive_c/Program Files (x86)/Tavrik" ] && ok "$label: nothing in Program Files (x86)" \
        || fail "$label: files in Program Files (x86)"

    if same_listing "$bundle" "$installed" > "$work/listing.diff" && diff -r "$bundle" "$installed" > /dev/null; then
        ok "$label: the installed files are the bundle's, with its file times ($(find "$installed" -type f | wc -l) files)"
    else
        cat "$work/listing.diff"
        fail "$label: the installed files differ from the bundle's"
    fi

    if [ -f "$bundle/desktop.ini" ]; then
        local attributes
        attributes=$("${wine[@]}" cmd /c attrib "$installed_win\\*" 2> /dev/null | tr -d '\r')
        for name in desktop.ini PlugIn.ico; do
            grep -E "^[A-Z ]*S[A-Z ]*H[A-Z ]* +C:.*\\\\$name\$" <<< "$attributes" > /dev/null \
                && ok "$label: $name is a hidden system file" \
                || fail "$label: $name is not a hidden system file ($(grep "$name" <<< "$attributes"))"
        done
    fi

    [ -f "$uninstaller" ] && ok "$label: the uninstaller is at $uninstaller_win" \
        || fail "$label: no uninstaller at $uninstaller_win"

    registry_values 64 > "$work/registry.txt"
    if [ ! -s "$work/registry.txt" ]; then
        fail "$label: no uninstall entry in the 64-bit registry view"
        return
    fi
    local size kib
    size=$(( $(find "$installed" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }') + $(stat -c %s "$uninstaller" 2> /dev/null || echo 0) ))
    kib=$(( (size + 1023) / 1024 ))
    local expected=(
        "DisplayName|REG_SZ|Tavrik Noise Removal"
        "DisplayVersion|REG_SZ|$expected_version"
        "Publisher|REG_SZ|Tavrik"
        "InstallLocation|REG_SZ|$installed_win"
        "UninstallString|REG_SZ|\"$uninstaller_win\""
        "QuietUninstallString|REG_SZ|\"$uninstaller_win\" /S"
        "EstimatedSize|REG_DWORD|$(printf '0x%x' "$kib")"
        "NoModify|REG_DWORD|0x1"
        "NoRepair|REG_DWORD|0x1"
    )
    local entry_ok=true line
    for line in "${expected[@]}"; do
        grep -qxF "$line" "$work/registry.txt" || { entry_ok=false; fail "$label: the uninstall entry lacks $line"; }
    done
    local icon
    icon=$(awk -F'|' '$1 == "DisplayIcon" { print $3 }' "$work/registry.txt")
    [ -n "$icon" ] && [ -f "$("${wine[@]}" winepath -u "$icon" 2> /dev/null | tr -d '\r')" ] \
        || { entry_ok=false; fail "$label: the uninstall entry's DisplayIcon ($icon) is no file"; }
    $entry_ok && ok "$label: the uninstall entry in the 64-bit view: version $expected_version, $kib KiB, icon $icon"
    [ -z "$(registry_values 32)" ] && ok "$label: no entry in the 32-bit view" \
        || fail "$label: an uninstall entry in the 32-bit registry view"
    local entries
    entries=$("${wine[@]}" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64 2> /dev/null \
              | tr -d '\r' | grep -c 'DisplayName    REG_SZ    Tavrik Noise Removal$' || true)
    [ "$entries" -eq 1 ] && ok "$label: one uninstall entry named Tavrik Noise Removal" \
        || fail "$label: $entries uninstall entries named Tavrik Noise Removal"
}

echo "== silent install of $(basename "$setup")"
run_windows "$setup" /S && ok "the setup ran silently and succeeded" || fail "the silent setup failed (exit status $?)"
check_installed "first install" "$version"

. "$root/scripts/levels.sh"

echo "== the module from the installed folder"
"$lbuild/tavrik-render" --describe > "$work/describe-linux.txt" 2> /dev/null
"${wine[@]}" "$wbuild/tavrik-render.exe" --describe --plugin "$installed_win" 2> "$work/describe-windows.err" \
    | tr -d '\r' > "$work/describe-windows.txt" || true
diff -u "$work/describe-linux.txt" "$work/describe-windows.txt" > /dev/null \
    && ok "the installed module describes itself as the Linux module does ($(head -1 "$work/describe-windows.txt"))" \
    || fail "the installed module does not describe itself as the Linux module does (see $work/describe-windows.*)"
rate=44100
"$root/tools/demo/make-demo-voice.sh" "$work/noisy-16.wav" "$rate"
sox "$work/noisy-16.wav" -e floating-point -b 32 "$work/noisy.wav"
"$lbuild/tavrik-render" "$work/noisy.wav" "$work/linux.wav" 2> /dev/null
if "${wine[@]}" "$wbuild/tavrik-render.exe" --plugin "$installed_win" "$work/noisy.wav" "$work/windows.wav" \
       2> "$work/render-windows.err" && [ -s "$work/windows.wav" ]; then
    before=$(rms_db "$work/noisy.wav" 0 0.9)
    after=$(rms_db "$work/windows.wav" 0 0.9)
    sox -V1 -m -v 1 "$work/linux.wav" -v -1 "$work/windows.wav" "$work/difference.wav"
    difference=$(rms_db "$work/difference.wav" 0)
    same=$(cmp -s "$work/linux.wav" "$work/windows.wav" && echo ", identical files" || true)
    if [ "$(soxi -V1 -s "$work/linux.wav")" = "$(soxi -V1 -s "$work/windows.wav")" ] \
       && awk -v b="$before" -v a="$after" -v d="$difference" 'BEGIN { exit !(a <= b - 20 && d <= -100) }'; then
        ok "the demo at $rate Hz through the installed module: noise floor $before -> $after dBFS, Linux - Windows $difference dBFS$same"
    else
        fail "the demo through the installed module: noise floor $before -> $after dBFS, Linux - Windows $difference dBFS"
    fi
else
    fail "the Windows renderer could not render through the installed module (see $work/render-windows.err)"
fi

echo "== the same setup again"
run_windows "$setup" /S && ok "the setup ran again and succeeded" || fail "the second run of the setup failed"
check_installed "same version again" "$version"

echo "== version $next over it"
if [ -f "$work/setup-$next.exe" ]; then
    # A file the earlier version had and this one has not must go.
    [ ! -d "$installed/Contents" ] || touch "$installed/Contents/stray-from-the-old-version.txt"
    run_windows "$work/setup-$next.exe" /S && ok "the $next setup succeeded" || fail "the $next setup failed"
    check_installed "upgrade to $next" "$next"
fi

echo "== silent uninstall"
appdata=$("${wine[@]}" winepath -u "$("${wine[@]}" cmd /c echo %APPDATA% 2> /dev/null | tr -d '\r')" 2> /dev/null | tr -d '\r')
log="$appdata/Tavrik/VSTs/TavrikRNNDenoiser.log"
mkdir -p "$(dirname "$log")"
echo "a log line the user may still want" > "$log"
quiet=$(registry_values 64 | awk -F'|' '$1 == "QuietUninstallString" { print $3 }')
if [[ $quiet =~ ^\"([^\"]+)\"\ (.*)$ ]]; then
    # shellcheck disable=SC2086  # the arguments are words, as Windows splits them
    run_windows "${BASH_REMATCH[1]}" ${BASH_REMATCH[2]} && ok "ran $quiet" || fail "$quiet failed"
else
    fail "no usable QuietUninstallString ($quiet)"
fi
[ ! -e "$installed" ] && ok "the bundle folder is gone" || fail "the bundle folder is still there: $(listing "$installed" | tr '\n' ' ')"
left=$(find "$drive_c" -type d -name TavrikNoiseRemoval.vst3)
[ -z "$left" ] && ok "no copy of the bundle anywhere in drive C:" || fail "copies of the bundle left: $left"
[ ! -e "$drive_c/Program Files/Tavrik" ] && ok "the uninstaller and its folder are gone" \
    || fail "left behind: $(find "$drive_c/Program Files/Tavrik" | tr '\n' ' ')"
[ -z "$(registry_values 64)$(registry_values 32)" ] && ok "the uninstall entry is gone" || fail "the uninstall entry is still there"
[ "$(cat "$log" 2> /dev/null)" = "a log line the user may still want" ] && ok "the user's log file is still in %APPDATA%\\Tavrik\\VSTs" \
    || fail "the user's log file is gone"
"${wine[@]}" "$wbuild/tavrik-render.exe" --describe --plugin "$installed_win" > /dev/null 2>&1 \
    && fail "the renderer still loads a module from $installed_win" \
    || ok "the renderer finds no module at $installed_win any more (so it loaded the installed one before)"

echo "took $(( $(date +%s) - started )) s"
if [ ${#failures[@]} -eq 0 ]; then
    echo "test-installer-windows: PASS"
else
    echo "test-installer-windows: FAIL (${#failures[@]}: $(IFS=';'; echo "${failures[*]}"))"
    exit 1
fi

#!/usr/bin/env bash
# Smoke test of the Windows build under Wine, against the Linux build:
#  - the module file: entry points, version resource, only Windows' own DLLs;
#  - the Windows renderer loads the Windows module through JUCE's VST3 hosting
#    and reports the same identity, buses and latencies as the Linux build;
#  - it removes the demo sample's noise at 44.1 kHz and 48 kHz as the Linux
#    build does, sample for sample within a small tolerance;
#  - the plug-in's window opens, paints and closes, and the host then exits;
#  - the log file appears in the Wine user's roaming application data;
#  - loading and unloading the module 50 times, as hosts that scan plug-ins
#    do, with or without an instance each time, leaves the host with no more
#    kernel handles than before.
#  - the engine's RNNoise keeps to Debian's untouched RNNoise on Windows too,
#    over ten minutes of speech and noise, and its output there is the Linux
#    build's bit for bit.
# Ends with one line: "smoke-windows: PASS" or "smoke-windows: FAIL (...)".
#   smoke-windows.sh [WINDOWS_BUILD_DIR]
set -euo pipefail
# Numbers are read and printed with a decimal point, whatever the user's language.
export LC_ALL=C.UTF-8

root=$(cd "$(dirname "$0")/.." && pwd)
wbuild=${1:-$root/build-windows}
lbuild=${TAVRIK_BUILD_DIR:-$root/build}
version=$(cat "$root/VERSION")
work="$wbuild/smoke"
# Every Windows program gets a deadline: a hang is a failure, not a stuck run.
wine=(timeout 300 /usr/lib/wine/wine64)

failures=()
fail() { failures+=("$1"); echo "smoke-windows: FAILED: $1"; }

# The Linux build to compare with: the module and the renderer only.
[ -f "$lbuild/CMakeCache.txt" ] || "$root/scripts/configure.sh" "$lbuild" -DTAVRIK_BUILD_TESTS=OFF
cmake --build "$lbuild" --target TavrikNoiseRemoval_VST3 tavrik-render tavrik-rnnoise-compare -j "$(nproc)" > /dev/null

module=$(cat "$wbuild/plugin-bundle-path.txt")/Contents/x86_64-win/TavrikNoiseRemoval.vst3
echo "== module file: $module"
/usr/bin/python3 "$root/tools/smoke/check_windows_module.py" "$module" "$version" || fail "module file"

. "$root/scripts/display.sh"
ensure_display
export WINEPREFIX="$wbuild/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'stop_display; /usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
[ -f "$WINEPREFIX/system.reg" ] || { echo "== creating the Wine prefix"; "${wine[@]}" wineboot --init > /dev/null 2>&1; }

rm -rf "$work"
mkdir -p "$work"
logs=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/Tavrik/VSTs' -type d 2>/dev/null || true)
[ -z "$logs" ] || rm -rf "$logs"

echo "== identity, buses and latency"
"$lbuild/tavrik-render" --describe > "$work/describe-linux.txt" 2> "$work/describe-linux.err"
"${wine[@]}" "$wbuild/tavrik-render.exe" --describe 2> "$work/describe-windows.err" | tr -d '\r' > "$work/describe-windows.txt" \
    || fail "the Windows renderer could not describe the module (see $work/describe-windows.err)"
cat "$work/describe-windows.txt"
diff -u "$work/describe-linux.txt" "$work/describe-windows.txt" || fail "Windows and Linux describe the module differently"
for expected in "name: Tavrik Noise Removal" "vendor: Tavrik" "version: $version" "category: Fx" "instrument: no" \
                "buses 48000 Hz: 1 in (Mono), 1 out (Mono)" "buses 48000 Hz: 1 in (Stereo), 1 out (Stereo)" \
                "latency 44100 Hz, block 512: 945" "latency 48000 Hz, block 512: 959" "editor: yes"; do
    grep -qxF "$expected" "$work/describe-windows.txt" || fail "expected \"$expected\""
done

. "$root/scripts/levels.sh"

for rate in 44100 48000; do
    echo "== the demo sample at $rate Hz"
    # In 32-bit float, so that the outputs are written in float too and the
    # comparison sees any difference, not just those above 16-bit steps.
    "$root/tools/demo/make-demo-voice.sh" "$work/noisy-$rate-16.wav" "$rate"
    noisy="$work/noisy-$rate.wav"
    sox "$work/noisy-$rate-16.wav" -e floating-point -b 32 "$noisy"
    "$lbuild/tavrik-render" "$noisy" "$work/linux-$rate.wav" 2> "$work/render-linux-$rate.err"
    if ! "${wine[@]}" "$wbuild/tavrik-render.exe" "$noisy" "$work/windows-$rate.wav" 2> "$work/render-windows-$rate.err" \
         || [ ! -s "$work/windows-$rate.wav" ]; then
        fail "the Windows renderer failed at $rate Hz (see $work/render-windows-$rate.err)"
        continue
    fi

    before=$(rms_db "$noisy" 0 0.9)
    linux=$(rms_db "$work/linux-$rate.wav" 0 0.9)
    windows=$(rms_db "$work/windows-$rate.wav" 0 0.9)
    voice=$(rms_db "$work/windows-$rate.wav" 1.2)
    sox -m -v 1 "$work/linux-$rate.wav" -v -1 "$work/windows-$rate.wav" "$work/difference-$rate.wav"
    difference=$(rms_db "$work/difference-$rate.wav" 0)
    linux_length=$(soxi -s "$work/linux-$rate.wav")
    windows_length=$(soxi -s "$work/windows-$rate.wav")
    same=$(cmp -s "$work/linux-$rate.wav" "$work/windows-$rate.wav" && echo ", identical files" || true)
    echo "noise floor: $before dBFS before, $linux after on Linux, $windows after on Windows;" \
         "voice $voice dBFS; Linux - Windows: $difference dBFS$same; lengths $linux_length / $windows_length"

    [ "$linux_length" = "$windows_length" ] || fail "$rate Hz: output lengths differ"
    awk -v b="$before" -v w="$windows" 'BEGIN { exit !(w <= b - 20) }' \
        || fail "$rate Hz: the noise floor fell by less than 20 dB"
    awk -v l="$linux" -v w="$windows" 'BEGIN { d = l - w; exit !(d < 1 && d > -1) }' \
        || fail "$rate Hz: the noise floors differ by 1 dB or more"
    # The same code and compiler family on the same instruction set: today the
    # outputs are identical; a different maths library may move the last bits.
    awk -v d="$difference" 'BEGIN { exit !(d <= -100) }' \
        || fail "$rate Hz: Windows and Linux outputs differ by more than -100 dBFS RMS"
done

echo "== the editor"
"${wine[@]}" "$wbuild/tavrik-render.exe" --show-editor 6 2> "$work/editor.err" | tr -d '\r' > "$work/editor.txt" &
editor=$!
sleep 5
import -window root "$work/desktop.png"
if ! wait "$editor"; then
    fail "the editor run failed or did not exit (see $work/editor.err)"
fi
cat "$work/editor.txt"
grep -qxF "editor: 750 x 600, fixed size" "$work/editor.txt" || fail "expected a fixed 750 x 600 editor"
# The window sits at the desktop's top left; a painted one has thousands of colours, a blank one a few.
convert "$work/desktop.png" -crop 750x600+0+0 +repage "$work/editor-windows.png"
colours=$(identify -format %k "$work/editor-windows.png")
echo "screenshot: $work/editor-windows.png, $colours colours"
[ "$colours" -ge 1000 ] || fail "the editor's window looks blank"

echo "== the log file"
log=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/Tavrik/VSTs/TavrikRNNDenoiser.log' 2>/dev/null | head -1)
if [ -z "$log" ]; then
    fail "no log file under the Wine user's AppData/Roaming/Tavrik/VSTs"
else
    echo "$log"
    tr -d '\r\0' < "$log" | head -5
    # The last instance was the one whose window opened.
    for line in "Initialized Tavrik RNNDenoiser audio processor" "Opened editor" "Closed editor"; do
        grep -q "$line" "$log" || fail "the log file lacks \"$line\""
    done
fi

# Each cycle: LoadLibraryW, InitDll, GetPluginFactory, ExitDll, FreeLibrary;
# the second run also makes an instance in each, as hosts do to read its buses,
# and the third opens its editor too (fewer times: each opening takes a while).
# Then 1,000 times with an instance, while three threads of the host raise
# exceptions all the while, and 10 times in a host that has already taken
# every fibre-local storage slot.
for use in "module 50" "instance 50" "editor 10" "instance 1000 --host-exceptions" "instance 10 --no-fls"; do
    read -r what cycles host <<< "$use"
    option=
    [ "$what" = module ] || option=--$what
    echo "== loading and unloading the module $cycles times${option:+, with an $what each time}${host:+ ($host)}"
    out="$work/cycles-$what$host.txt"
    "${wine[@]}" "$wbuild/tavrik-module-cycles.exe" $option $host "$module" "$cycles" 2> "$out.err" | tr -d '\r' > "$out" \
        || fail "$cycles loads${option:+ with an $what each}${host:+ ($host)}: $(tail -1 "$out") (see $out.err)"
    # Wine may report a crash on a thread of its own and still exit with 0.
    ! grep -q "Unhandled \(page fault\|exception\)" "$out.err" \
        || fail "$cycles loads${host:+ ($host)}: Wine reported a crash (see $out.err)"
    cat "$out"
done

echo "== the engine's RNNoise against Debian's"
"$root/tools/quality/make-speech-and-noise.sh" "$work/speech-and-noise.wav"
sox "$work/speech-and-noise.wav" -t f32 "$work/speech-and-noise.f32"
"$lbuild/tavrik-rnnoise-compare" "$work/speech-and-noise.f32" "$work/engine-linux.f32" > "$work/compare-linux.txt" \
    || fail "on Linux the engine's RNNoise strays from Debian's (see $work/compare-linux.txt)"
if "${wine[@]}" "$wbuild/tavrik-rnnoise-compare.exe" "$work/speech-and-noise.f32" "$work/engine-windows.f32" \
       2> "$work/compare-windows.err" | tr -d '\r' > "$work/compare-windows.txt"; then
    cat "$work/compare-windows.txt"
    cmp -s "$work/engine-linux.f32" "$work/engine-windows.f32" \
        && echo "Windows and Linux: identical output" \
        || fail "the engine's RNNoise gives different output on Windows and on Linux"
else
    cat "$work/compare-windows.txt"
    fail "on Windows the engine's RNNoise strays from Debian's (see $work/compare-windows.txt)"
fi

if [ ${#failures[@]} -eq 0 ]; then
    echo "smoke-windows: PASS"
else
    echo "smoke-windows: FAIL (${#failures[@]}: $(IFS=';'; echo "${failures[*]}"))"
    exit 1
fi

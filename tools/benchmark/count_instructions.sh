#!/usr/bin/env bash
# Instructions the plug-in spends on 10 s of stereo speech and noise, counted
# by callgrind, which counts the same on a busy machine as on an idle one:
# the whole render of 20 s less the whole render of 10 s, so that loading the
# module and the host's start-up cancel out. Each line is one module at one
# setting; the last column is its ratio to the first line.
#   count_instructions.sh [--rate HZ] [--plugin OTHER.vst3] ...
#     --rate HZ        the files' sample rate (default 48000)
#     --plugin PATH    also count this module (an older build), at its defaults
set -euo pipefail
export LC_ALL=C.UTF-8 SOX_OPTS=-V1

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVRIK_BUILD_DIR:-$root/build}
"$root/scripts/install-packages.sh" count_instructions valgrind sox espeak-ng

rate=48000
others=()
while [ $# -gt 0 ]; do
    case $1 in
        --rate) rate=$2; shift 2 ;;
        --plugin) others+=("$2"); shift 2 ;;
        *) echo "usage: count_instructions.sh [--rate HZ] [--plugin OTHER.vst3] ..." >&2; exit 2 ;;
    esac
done

renderer=$build/tavrik-render
ours=$build/TavrikNoiseRemoval_artefacts/Release/VST3/TavrikNoiseRemoval.vst3
[ -x "$renderer" ] && [ -d "$ours" ] || { echo "count_instructions: build first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/tools/demo/make-demo-voice.sh" "$work/demo.wav" "$rate" > /dev/null
# Two different channels, so that each channel on its own has work of its own.
sox "$work/demo.wav" -c 2 -e floating-point -b 32 "$work/long.wav" remix 1 1v0.4 repeat 3 trim 0 20
sox "$work/long.wav" "$work/short.wav" trim 0 10

count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$renderer" "$@" 2>&1 \
        | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

first=
report() {
    local label=$1 plugin=$2
    shift 2
    local short long
    short=$(count --plugin "$plugin" "$@" "$work/short.wav" "$work/out.wav")
    long=$(count --plugin "$plugin" "$@" "$work/long.wav" "$work/out.wav")
    local n=$((long - short))
    first=${first:-$n}
    printf '%-34s %14d %8.4f\n' "$label" "$n" "$(awk -v a="$n" -v b="$first" 'BEGIN { print a / b }')"
}

printf '%-34s %14s %8s\n' "$rate Hz, 10 s of stereo" "instructions" "ratio"
for other in "${others[@]}"; do
    echo "other module: $other"
    report "other module, defaults" "$other"
done
report "defaults" "$ours"
report "strength 70 %" "$ours" --set strength=70
report "voice gate 90 %" "$ours" --set "voice gate=90"
report "each channel on its own" "$ours" --set "channels=each on its own"
report "all three" "$ours" --set strength=70 --set "voice gate=90" --set "channels=each on its own"

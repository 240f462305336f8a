#!/usr/bin/env bash
# The noisy demo through the LV2 with lilv's lv2apply (Debian's lilv-utils, a
# host that shares no code with ours and gives the plug-in no features at
# all, one sample per block), and through the VST3 with tavrik-render, at
# 44.1 and 48 kHz: the noise floor falls as far, the LV2's output, lined up
# by the latency the LV2 reports, is the VST3's, and with the host's switch
# off (the port "enabled" at 0) it is the input, delayed by that latency; and
# with the controls set through their ports, it is the VST3's output with the
# same settings.
#   lv2apply_against_vst3.sh LV2_BUNDLE URI RENDERER DESCRIBER
set -euo pipefail
export LC_ALL=C.UTF-8
# lv2apply writes WAV headers that sox warns about, harmlessly.
export SOX_OPTS=-V1

bundle=$1
uri=$2
renderer=$3
describer=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-packages.sh" lv2apply lilv-utils sox espeak-ng

failures=()
fail() { failures+=("$*"); echo "lv2apply: failed: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"

. "$root/scripts/levels.sh"

level() { [ "$1" = -200 ] && echo "none (identical samples)" || echo "$1 dBFS RMS"; }

for rate in 44100 48000; do
    echo "== the demo sample at $rate Hz"
    "$root/tools/demo/make-demo-voice.sh" "$work/noisy-16.wav" "$rate" > /dev/null
    # Stereo, as the plug-in's ports are, and in 32-bit float so that the
    # comparison sees every difference, not only those above 16-bit steps.
    noisy=$work/noisy-$rate.wav
    sox "$work/noisy-16.wav" -c 2 -e floating-point -b 32 "$noisy"
    frames=$(soxi -s "$noisy")

    latency=$("$describer" "$rate" | sed -n "s/^latency $rate Hz, block [0-9]*: \([0-9]*\)$/\1/p")
    [ -n "$latency" ] || { fail "$rate Hz: the LV2 reported no latency"; continue; }

    "$renderer" "$noisy" "$work/vst3.wav" 2> "$work/render.err" || { cat "$work/render.err"; fail "$rate Hz: tavrik-render"; continue; }
    vst3_latency=$(sed -n 's/.*latency \([0-9]*\) samples.*/\1/p' "$work/render.err")
    for state in active bypassed; do
        controls=()
        [ "$state" = active ] || controls=(-c enabled 0)
        if ! LV2_PATH=$(dirname "$bundle") lv2apply -i "$noisy" -o "$work/lv2-$state-raw.wav" "${controls[@]}" "$uri" \
                > "$work/lv2apply.log" 2>&1; then
            cat "$work/lv2apply.log"
            fail "$rate Hz: lv2apply could not run the plug-in ($state)"
            continue 2
        fi
        # Lined up by the reported latency: the first samples out are the
        # latency's silence, and the last ones of the input are still inside.
        sox "$work/lv2-$state-raw.wav" -e floating-point -b 32 "$work/lv2-$state.wav" trim "${latency}s" 2> /dev/null
    done
    compared=$(soxi -s "$work/lv2-active.wav")
    sox "$work/vst3.wav" "$work/vst3-cut.wav" trim 0 "${compared}s"
    sox "$noisy" "$work/noisy-cut.wav" trim 0 "${compared}s"

    before=$(rms_db "$noisy" 0 0.9)
    vst3=$(rms_db "$work/vst3.wav" 0 0.9)
    lv2=$(rms_db "$work/lv2-active.wav" 0 0.9)
    sox -m -v 1 "$work/vst3-cut.wav" -v -1 "$work/lv2-active.wav" "$work/difference.wav"
    difference=$(rms_db "$work/difference.wav" 0)
    sox -m -v 1 "$work/noisy-cut.wav" -v -1 "$work/lv2-bypassed.wav" "$work/bypass-difference.wav"
    bypass_difference=$(rms_db "$work/bypass-difference.wav" 0)
    bypass_peak=$(sox "$work/bypass-difference.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
    echo "latency: LV2 $latency, VST3 $vst3_latency samples; noise floor: $before dBFS before," \
         "$vst3 after the VST3, $lv2 after the LV2; LV2 - VST3: $(level "$difference") over $compared of $frames frames;" \
         "bypassed LV2 - input: $(level "$bypass_difference")"

    [ "$latency" = "$vst3_latency" ] || fail "$rate Hz: the LV2 reports $latency samples, the VST3 $vst3_latency"
    [ "$compared" -eq $((frames - latency)) ] || fail "$rate Hz: lv2apply wrote $((compared + latency)) frames of $frames"
    awk -v b="$before" -v l="$lv2" 'BEGIN { exit !(l <= b - 20) }' || fail "$rate Hz: the noise floor fell by less than 20 dB"
    awk -v v="$vst3" -v l="$lv2" 'BEGIN { d = v - l; exit !(d < 0.5 && d > -0.5) }' \
        || fail "$rate Hz: the noise floors differ by 0.5 dB or more"
    awk -v d="$difference" 'BEGIN { exit !(d <= -100) }' || fail "$rate Hz: the LV2 and the VST3 differ by more than -100 dBFS RMS"
    [ "$bypass_peak" = 0.000000 ] || fail "$rate Hz: bypassed, the LV2 does not play the input delayed by its latency"

    # The controls away from their defaults, as ports and as the VST3's
    # parameters, on two channels that differ: the same output again.
    sox "$work/noisy-16.wav" -e floating-point -b 32 "$work/two-$rate.wav" remix 1 1v0.4
    "$renderer" "$work/two-$rate.wav" "$work/vst3-plain.wav" 2> /dev/null || { fail "$rate Hz: tavrik-render"; continue; }
    "$renderer" --set strength=60 --set "voice gate=80" --set "gate hold=300" --set "channels=each on its own" \
        "$work/two-$rate.wav" "$work/vst3-controls.wav" 2> /dev/null || { fail "$rate Hz: tavrik-render with controls"; continue; }
    if ! LV2_PATH=$(dirname "$bundle") lv2apply -i "$work/two-$rate.wav" -o "$work/lv2-controls-raw.wav" \
            -c strength 60 -c voiceGate 80 -c gateHold 300 -c channels 1 "$uri" > "$work/lv2apply.log" 2>&1; then
        cat "$work/lv2apply.log"
        fail "$rate Hz: lv2apply could not run the plug-in with its controls set"
        continue
    fi
    sox "$work/lv2-controls-raw.wav" -e floating-point -b 32 "$work/lv2-controls.wav" trim "${latency}s" 2> /dev/null
    sox "$work/vst3-controls.wav" "$work/vst3-controls-cut.wav" trim 0 "$(soxi -s "$work/lv2-controls.wav")s"
    sox -m -v 1 "$work/vst3-controls-cut.wav" -v -1 "$work/lv2-controls.wav" "$work/controls-difference.wav"
    controls_difference=$(rms_db "$work/controls-difference.wav" 0)
    sox -m -v 1 "$work/vst3-controls.wav" -v -1 "$work/vst3-plain.wav" "$work/controls-effect.wav"
    controls_effect=$(rms_db "$work/controls-effect.wav" 0)
    echo "controls set (strength 60 %, voice gate 80 %, hold 300 ms, each channel on its own): LV2 - VST3:" \
         "$(level "$controls_difference"); their effect on the VST3's output: $(level "$controls_effect")"
    awk -v d="$controls_difference" 'BEGIN { exit !(d <= -100) }' \
        || fail "$rate Hz: with the controls set, the LV2 and the VST3 differ by more than -100 dBFS RMS"
    awk -v d="$controls_effect" 'BEGIN { exit !(d > -60) }' || fail "$rate Hz: the controls changed nothing"
done

if [ ${#failures[@]} -eq 0 ]; then
    echo "lv2apply: PASS (the LV2 in lv2apply plays the VST3's output, with its controls set too, and, bypassed, the delayed input at 44.1 and 48 kHz)"
else
    echo "lv2apply: FAIL (${#failures[@]}: ${failures[0]}${failures[1]:+; ...})"
    exit 1
fi

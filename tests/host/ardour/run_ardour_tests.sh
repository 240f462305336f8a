#!/usr/bin/env bash
# End-to-end test through Ardour 7, a host that shares no code with the
# plug-in: a headless session at RATE with our noisy voice clip on a stereo
# track and the freshly built plug-in on it, exported with the effect on, with
# the host's bypass switch on, and once more after the session was saved
# bypassed and opened again. check_ardour_exports.py judges the files.
#   run_ardour_tests.sh BUNDLE RATE RENDERER
# BUNDLE is the built TavrikNoiseRemoval.vst3, or a release's Linux tarball,
# unpacked into the test's ~/.vst3 as a user would; RENDERER is the build's
# tavrik-render, whose JUCE hosting tells the latency the module reports. Or
# BUNDLE is the built TavrikNoiseRemoval.lv2, RENDERER the build's
# tavrik-lv2-describe, which tells the latency the LV2 reports through lilv,
# and Ardour loads the LV2 by its URI from a throwaway LV2_PATH.
# Set TAVRIK_ARDOUR_KEEP=1 to keep the work folder (session, clip, exports).
#
# Ardour runs under gdb: a crash prints its backtrace. One with a frame in our
# module fails the run at once; another is Ardour's own, and the step runs
# again. A restartComponent call that our module hands Ardour from a thread of
# its own fails the run at once too: Ardour answers it on that thread, which
# can corrupt memory long before anything crashes. To see both kinds of crash
# on purpose, TAVRIK_ARDOUR_CRASH lists crashes to cause, as WHERE:STEP[,...]:
# "host:STEP" crashes Ardour's own code in the first attempt of STEP,
# "module:STEP" crashes our module in every attempt of STEP (crash_report.py
# does it, with a null pointer; nothing in the module).
set -euo pipefail

bundle=$1
rate=$2
renderer=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
ardour_lib=/usr/lib/ardour7
python=/usr/bin/python3

case "$bundle" in
    *.lv2) format=LV2 module=$bundle/libTavrikNoiseRemoval.so ;;
    *.tar.gz) format=VST3 module="" ;;
    *) format=VST3 module=$bundle/Contents/x86_64-linux/TavrikNoiseRemoval.so ;;
esac

for tool in ardour7-lua "$ardour_lib/ardour-vst3-scanner" gdb sox soxi espeak-ng "$python"; do
    command -v "$tool" >/dev/null || { echo "ardour: FAILED $tool is missing (scripts/setup.sh --tests installs it)"; exit 1; }
done
if [ -n "$module" ]; then
    [ -f "$module" ]
else
    tar -tzf "$bundle" | grep -qx 'TavrikNoiseRemoval.vst3/Contents/x86_64-linux/TavrikNoiseRemoval.so'
fi || { echo "ardour: FAILED no module in $bundle"; exit 1; }

# A throwaway HOME: Ardour's configuration, scan cache and plug-in folder, and
# the plug-in's log, never the user's.
work=$(mktemp -d)
if [ "${TAVRIK_ARDOUR_KEEP:-0}" = 1 ]; then
    echo "ardour: work folder $work"
else
    trap 'rm -rf "$work"' EXIT
fi
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$XDG_CONFIG_HOME/ardour7/export" "$work/exports"

if [ "$format" = VST3 ]; then
    # Ardour trusts its scan cache only when it is newer than the module, and a
    # headless session never rescans: copy the bundle, date the module an hour
    # back, and scan it now.
    case "$bundle" in
        *.tar.gz) tar -xzf "$bundle" -C "$HOME/.vst3" ;;
        *) cp -a "$bundle" "$HOME/.vst3/" ;;
    esac
    installed=$HOME/.vst3/TavrikNoiseRemoval.vst3
    touch -d '-1 hour' "$installed/Contents/x86_64-linux/TavrikNoiseRemoval.so"
    LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
        "$ardour_lib/ardour-vst3-scanner" -q -f "$installed" \
        || { echo "ardour: FAILED Ardour's VST3 scanner rejected the module"; exit 1; }
    export TAVRIK_PLUGIN_FORMAT=VST3 TAVRIK_PLUGIN_ID="Tavrik Noise Removal"
else
    # Ardour finds LV2 bundles through lilv, along LV2_PATH, at every start;
    # it finds ours by the URI its manifest gives, as a saved session does.
    cp -a "$bundle" "$HOME/.lv2/"
    uri=$(sed -n 's/^<\([^>]*\)>$/\1/p' "$bundle/manifest.ttl" | head -n 1)
    [ -n "$uri" ] || { echo "ardour: FAILED no plug-in URI in $bundle/manifest.ttl"; exit 1; }
    export LV2_PATH=$HOME/.lv2 TAVRIK_PLUGIN_FORMAT=LV2 TAVRIK_PLUGIN_ID=$uri
fi

# 16-bit WAV without dither, so a bypassed export can equal the clip exactly.
cp "$here/export-wav16-no-dither.format" "$here/export-wav16-no-dither.preset" "$XDG_CONFIG_HOME/ardour7/export/"

# The clip: our own synthetic noisy voice, mono 16-bit, on both channels.
"$root/tools/demo/make-demo-voice.sh" "$work/voice.wav" "$rate"
frames=$(soxi -s "$work/voice.wav")
cp "$work/voice.wav" "$work/voice-L.wav"
cp "$work/voice.wav" "$work/voice-R.wav"

# The latency the module reports to JUCE's VST3 hosting, or the LV2 through
# lilv, at this rate.
if [ "$format" = VST3 ]; then
    expected_latency=$("$renderer" --plugin "$installed" "$work/voice.wav" "$work/juce.wav" 2>&1 \
        | sed -n 's/.*latency \([0-9]*\) samples.*/\1/p')
    reporter="JUCE's hosting"
else
    expected_latency=$("$renderer" "$rate" | sed -n "s/^latency $rate Hz, block [0-9]*: \([0-9]*\)$/\1/p")
    reporter="lilv"
fi
[ -n "$expected_latency" ] || { echo "ardour: FAILED $renderer did not report a latency"; exit 1; }

session=$work/session
failed=0

# One Ardour run of a step, under gdb, into LOG: Debian's ardour7-lua is a
# script that sets Ardour's environment and then execs its session tool, which
# gdb follows. crash_report.py prints a crash's backtrace into the log.
run_ardour() {
    local log=$1 attempt=$2 step=$3 cause=()
    case ",${TAVRIK_ARDOUR_CRASH:-}," in
        *",module:$step,"*) cause=(-ex 'set $tavrik_crash = "module"') ;;
        *",host:$step,"*) [ "$attempt" -gt 1 ] || cause=(-ex 'set $tavrik_crash = "host"') ;;
    esac
    shift 2
    timeout 300 gdb -batch -nx -q "${cause[@]}" -x "$here/crash_report.py" \
        --args /bin/sh "$(command -v ardour7-lua)" "$here/ardour_session.lua" "$@" >"$log" 2>&1
}

# A step has done its work when it printed "ardour: done"; Ardour 7.3's
# session tool may still crash while it exits, which is then only noted. A
# crash with a frame of the crashing thread in our module is ours, whenever it
# happens: the run fails at once and shows every thread's backtrace. Any other
# crash before that line is taken as Ardour's (most happen without any plug-in
# in the session: an export followed by a save crashed 6 runs in 15 on a
# loaded machine with no plug-in at all; see docs/known-problems.md for the one that is
# not accounted for): the step runs again on the session as it was before, up
# to five attempts in all. A step that fails still leaves the exports made
# before it to be judged.
run_step() {
    local step=$1 log=$work/$1.log attempt attempts=5 status
    rm -rf "$session.before"
    [ ! -d "$session" ] || cp -a "$session" "$session.before"
    for attempt in $(seq "$attempts"); do
        status=0
        run_ardour "$log" "$attempt" "$@" || status=$?
        grep '^ardour: ' "$log"
        if grep -q '^ardour: crash-frames-in-module [1-9]' "$log"; then
            sed -n '/^crash_report: every thread/,$p' "$log"
            echo "ardour: FAILED Ardour crashed in our module ($(basename "$module")) in the '$step' step, attempt $attempt"
            echo "== Ardour 7 at $rate Hz: FAIL (a crash in our module)"
            exit 1
        fi
        if grep -q '^ardour: module-thread-call ' "$log"; then
            echo "ardour: FAILED our module called Ardour from a thread of its own in the '$step' step, attempt $attempt"
            echo "== Ardour 7 at $rate Hz: FAIL (a call from our module's thread)"
            exit 1
        fi
        if grep -q "^ardour: done $step\$" "$log"; then
            [ "$status" -eq 0 ] || echo "ardour: note: Ardour exited with status $status after the '$step' step had finished"
            return 0
        fi
        grep -q '^ardour: FAILED' "$log" && break
        echo "ardour: note: Ardour died (status $status) in the '$step' step, attempt $attempt of $attempts"
        rm -rf "$session"
        [ ! -d "$session.before" ] || cp -a "$session.before" "$session"
    done
    grep -v -e '^\[ERROR\]: Ignored format' -e '^ardour: ' "$log" | tail -n 20
    echo "ardour: FAILED the '$step' step (exit status $status, log: $log)"
    failed=$((failed + 1))
    return 1
}
figure() { sed -n "s/^ardour: $2 //p" "$work/$1.log" 2>/dev/null | head -n 1; }

echo "== Ardour 7 at $rate Hz, clip of $frames frames, $format ${bundle}${uri:+ ($uri)}"
run_step create "$session" voice "$rate" || exit 1
"$python" "$here/place_clip_in_session.py" "$session/voice.ardour" \
    "$session/interchange/$(basename "$session")/audiofiles" "$work/voice-L.wav" "$work/voice-R.wav" "$frames" "$rate"
run_step active "$session" voice "$rate" "$work/exports" "$frames" || true
# Only a session saved bypassed is worth reloading.
run_step bypass "$session" voice "$rate" "$work/exports" "$frames" \
    && run_step reload "$session" voice "$rate" "$work/exports" "$frames" || true

check() {
    printf '%-34s %s  %s\n' "$1" "$([ "$2" = 0 ] && echo PASS || echo FAIL)" "$3"
    [ "$2" = 0 ] || failed=$((failed + 1))
}
latency=$(figure active latency)
check "session rate" "$([ "$(figure active sample-rate)" = "$rate" ]; echo $?)" "$(figure active sample-rate) Hz"
check "latency as Ardour reports it" "$([ "$latency" = "$expected_latency" ]; echo $?)" \
    "$latency samples (the module reports $expected_latency to $reporter)"
# Read before and after, so that a reading that never changes cannot pass.
check "bypass switch sets the parameter" \
    "$([ "$(figure bypass bypass-parameter)" = 0.0 ] && [ "$(figure bypass bypass-parameter-set)" = 1.0 ]; echo $?)" \
    "Bypass = $(figure bypass bypass-parameter) -> $(figure bypass bypass-parameter-set)"
check "reloaded session is bypassed" \
    "$([ "$(figure reload bypass-parameter)" = 1.0 ] && [ "$(figure reload host-bypass)" = 1 ]; echo $?)" \
    "Bypass = $(figure reload bypass-parameter), Ardour's switch: $(figure reload host-bypass)"

"$python" "$here/check_ardour_exports.py" "$work/voice.wav" "$work/exports" || failed=$((failed + $?))

if [ "$failed" -eq 0 ]; then
    echo "== Ardour 7 at $rate Hz ($format): PASS"
else
    echo "== Ardour 7 at $rate Hz ($format): FAIL ($failed failed checks)"
    exit 1
fi

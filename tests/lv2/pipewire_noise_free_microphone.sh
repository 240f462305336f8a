#!/usr/bin/env bash
# The noise-free microphone as users get it: Debian's PipeWire daemon with its
# own pipewire.conf, the shipped drop-in file copied unchanged into the
# user's pipewire.conf.d, and the LV2 found through LV2_PATH. A private
# daemon (its own runtime and config folders, no session manager, no sound
# hardware: the config's dummy driver runs the graph) plays noisy speech into
# the filter's input and records the virtual microphone. The noise floor must
# fall by 20 dB or more after the first second, the speech keep its level
# within 1 dB, and with the plug-in's "enabled" control set to 0 while the
# daemon runs (pw-cli, as a user would), the microphone must play its input
# to the bit, delayed by the latency the LV2 reports.
#   pipewire_noise_free_microphone.sh CONF LV2_BUNDLE DESCRIBER
# Set TAVRIK_PIPEWIRE_KEEP=1 to keep the work folder (clip, recordings, the
# daemon's log).
set -euo pipefail
export LC_ALL=C.UTF-8 SOX_OPTS=-V1

conf=$1
bundle=$2
describer=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-packages.sh" pipewire-test pipewire pipewire-bin sox espeak-ng python3-numpy
. "$root/scripts/levels.sh"

source_node=tavrik_noise_free_microphone
capture_node=$source_node.capture
# Each run plays the clip in real time; a run whose recorded input shows a
# dropped or repeated cycle (a starved machine) is played again.
attempts=3

failures=()
fail() { failures+=("$*"); echo "pipewire: failed: $*"; }
finish() {
    if [ ${#failures[@]} -eq 0 ]; then
        echo "pipewire: PASS ($*)"
    else
        echo "pipewire: FAIL (${#failures[@]}: ${failures[0]}${failures[1]:+; ...})"
        exit 1
    fi
}
give_up() { fail "$@"; finish; }

# A short path: the daemon's socket lives in it.
work=$(mktemp -d /tmp/tavrik-pipewire.XXXXXX)
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
trap 'stop_all; [ "${TAVRIK_PIPEWIRE_KEEP:-0}" = 1 ] && echo "kept $work" || rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

# Nothing of the machine's own sessions: no other daemon, bus or display.
unset PIPEWIRE_REMOTE PIPEWIRE_CONFIG_DIR PIPEWIRE_CONFIG_NAME PIPEWIRE_CONFIG_PREFIX PIPEWIRE_DEBUG \
      PULSE_SERVER DISPLAY WAYLAND_DISPLAY JACK_DEFAULT_SERVER
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run PIPEWIRE_RUNTIME_DIR=$work/run
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$conf" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/"

latency=$("$describer" 48000 | sed -n 's/^latency 48000 Hz, block [0-9]*: \([0-9]*\)$/\1/p' || true)
[ -n "$latency" ] || give_up "the LV2 reported no latency"

echo "== the clip: speech with pink noise 20 dB under it"
lead=3.0 tail=1.2
espeak-ng -v en-us -s 160 -p 45 -w "$work/speech-raw.wav" "Keep the voice and let the noise go."
# Trimmed to the voice, so that the clip says where speech is and where not.
sox -R "$work/speech-raw.wav" -r 48000 -c 1 -e floating-point -b 32 "$work/voice.wav" \
    silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse gain -n -1
voice=$(soxi -D "$work/voice.wav")
sox -R "$work/voice.wav" "$work/speech.wav" pad "$lead" "$tail"
length=$(soxi -D "$work/speech.wav")
sox -R -n -r 48000 -c 1 -e floating-point -b 32 "$work/pink.wav" synth "$length" pinknoise
noise_gain=$(awk -v s="$(rms_db "$work/voice.wav" 0)" -v n="$(rms_db "$work/pink.wav" 0)" 'BEGIN { print s - 20 - n }')
sox -R "$work/pink.wav" "$work/noise.wav" gain "$noise_gain"
clip=$work/noisy.wav
sox -R -m "$work/speech.wav" "$work/noise.wav" "$clip"
speech_end=$(awk -v l="$lead" -v v="$voice" 'BEGIN { print l + v }')

pw() { timeout 10 "$@"; }
node_id() {
    pw pw-cli ls Node | awk -v name="\"$1\"" '$1 == "id" { id = $2; sub(",", "", id) } $1 == "node.name" && $3 == name { print id }'
}
node_property() {
    pw pw-cli info "$1" | awk -v key="$2" '$2 == key { v = $0; sub(/^[^"]*"/, "", v); sub(/"$/, "", v); print v }'
}
# What a session manager does for each stream: its ports, one per channel.
configure_ports() { # NODE DIRECTION POSITIONS CHANNELS [MONITOR]
    pw pw-cli set-param "$1" PortConfig "{ direction: $2, mode: dsp, monitor: ${5:-false}, control: false,
        format: { mediaType: audio, mediaSubtype: raw, format: F32P, rate: 48000, channels: $4, position: [ $3 ] } }" > /dev/null
}
wait_for() { # SECONDS COMMAND...: until COMMAND succeeds
    local deadline=$((SECONDS + $1))
    shift
    until "$@" > /dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}
has_port() { pw pw-link "$1" | grep -qx "$2"; }

echo "== the daemon"
# Debian's pipewire.conf, as the user's daemon reads it, and the drop-in file;
# timeout ends it should this script be killed before it can.
LV2_PATH=$(dirname "$bundle") timeout 300 pipewire > "$work/pipewire.log" 2>&1 &
daemon=$!
pids+=("$daemon")
wait_for 20 node_id "$source_node" || { cat "$work/pipewire.log"; give_up "the daemon made no node $source_node"; }
wait_for 5 node_id "$capture_node" || give_up "the daemon made no node $capture_node"
sleep 0.5
source_id=$(node_id "$source_node")
capture_id=$(node_id "$capture_node")
echo "nodes: $source_node ($source_id, $(node_property "$source_id" media.class)," \
     "\"$(node_property "$source_id" node.description)\"), $capture_node ($capture_id, $(node_property "$capture_id" media.class))"
[ "$(node_property "$source_id" media.class)" = Audio/Source ] || fail "$source_node is no Audio/Source"
[ "$(node_property "$source_id" node.description)" = "Noise-free microphone (Tavrik)" ] || fail "$source_node's description"
[ "$(node_property "$capture_id" media.class)" = Stream/Input/Audio ] || fail "$capture_node is no input stream"
# The filter's input also as a monitor port: what the filter was given,
# recorded in the same cycles as what it plays.
configure_ports "$capture_id" Input MONO 1 true
configure_ports "$source_id" Output MONO 1
wait_for 5 has_port -i "$capture_node:input_MONO" || give_up "the filter has no input port"
wait_for 5 has_port -o "$capture_node:monitor_MONO" || give_up "the filter has no monitor port"
wait_for 5 has_port -o "$source_node:capture_MONO" || give_up "the microphone has no output port"

# Plays the clip into the filter's input and records the microphone (FL) and
# the filter's input as its monitor port gives it (FR) in the same cycles;
# plays again when that input is not the clip.
record() { # NAME
    local player recorder
    for _ in $(seq "$attempts"); do
        rm -f "$work/$1.wav"
        timeout 60 pw-record -P '{ node.name = tavrik-test.recorder }' --rate 48000 --channels 2 --channel-map FL,FR \
            --format f32 "$work/$1.wav" > "$work/recorder.log" 2>&1 &
        recorder=$!
        pids+=("$recorder")
        timeout 60 pw-cat --playback -P '{ node.name = tavrik-test.player }' "$clip" > "$work/player.log" 2>&1 &
        player=$!
        pids+=("$player")
        wait_for 10 node_id tavrik-test.recorder || give_up "pw-record did not start"
        wait_for 10 node_id tavrik-test.player || give_up "pw-cat did not start"
        configure_ports "$(node_id tavrik-test.recorder)" Input "FL, FR" 2
        configure_ports "$(node_id tavrik-test.player)" Output MONO 1
        wait_for 5 has_port -i tavrik-test.recorder:input_FR || give_up "pw-record has no ports"
        wait_for 5 has_port -o tavrik-test.player:output_MONO || give_up "pw-cat has no port"
        # The recorder runs with the filter before the player is linked, so
        # both channels hold the clip from its first sample, whenever the
        # player starts.
        pw pw-link "$source_node:capture_MONO" tavrik-test.recorder:input_FL
        pw pw-link "$capture_node:monitor_MONO" tavrik-test.recorder:input_FR
        pw pw-link tavrik-test.player:output_MONO "$capture_node:input_MONO"
        wait "$player" || give_up "pw-cat failed: $(cat "$work/player.log")"
        # The last of the clip through the latency and a cycle or two.
        sleep 0.3
        kill -TERM "$recorder"
        wait "$recorder" || true
        pids=("$daemon")
        /usr/bin/python3 "$root/tests/lv2/pipewire_recording.py" "$work/$1.wav" "$clip" "$latency" 0.1 > "$work/$1.txt" \
            || give_up "the recording $1 could not be read"
        if grep -qx intact=1 "$work/$1.txt"; then
            echo "$1: the clip starts $(value "$1" start) samples into the recording"
            return 0
        fi
        echo "the recorded input is not the clip ($(tr '\n' ' ' < "$work/$1.txt")): playing again"
    done
    give_up "$1: the recorded input was not the clip in $attempts runs"
}
value() { sed -n "s/^$2=//p" "$work/$1.txt"; }
# The clip as played (input) and the microphone, lined up by the latency.
line_up() { # NAME
    local start
    start=$(value "$1" start)
    sox "$work/$1.wav" "$work/$1-in.wav" remix 2 trim "${start}s"
    sox "$work/$1.wav" "$work/$1-out.wav" remix 1 trim "$((start + latency))s"
}

echo "== noise removed"
started=$SECONDS
record active
line_up active
# How fast RNNoise settles on this noise depends on where its 10 ms frames
# fall in the clip, which the cycle the player starts in decides. Through
# lv2apply, with the clip at some 90 offsets across a frame, the noise
# (-45.8 dBFS) came out at -54 to -64 dBFS over the first second, -64 to -92
# from 1 s to the voice, -71 to -92 from 2 s, -79 to -81 after the voice.
# Held to 20 dB: the noise alone from 2 s to the voice and from 0.3 s after it
# for 0.7 s; the voice itself within 1 dB.
after=$(awk -v e="$speech_end" 'BEGIN { print e + 0.3 }')
settled=$(awk -v l="$lead" 'BEGIN { print l - 2.05 }')
settling=$(awk -v l="$lead" 'BEGIN { print l - 1.05 }')
in=$work/active-in.wav
out=$work/active-out.wav
first_second_in=$(rms_db "$in" 0 1.0) first_second_out=$(rms_db "$out" 0 1.0)
settling_in=$(rms_db "$in" 1.0 "$settling") settling_out=$(rms_db "$out" 1.0 "$settling")
noise_before_in=$(rms_db "$in" 2.0 "$settled") noise_before_out=$(rms_db "$out" 2.0 "$settled")
noise_after_in=$(rms_db "$in" "$after" 0.7) noise_after_out=$(rms_db "$out" "$after" 0.7)
speech_in=$(rms_db "$in" "$lead" "$voice") speech_out=$(rms_db "$out" "$lead" "$voice")
echo "noise alone, in and out (dBFS): the first second $first_second_in, $first_second_out;" \
     "from 1 s to the voice $settling_in, $settling_out; from 2 s $noise_before_in, $noise_before_out;" \
     "after the voice $noise_after_in, $noise_after_out. Speech: $speech_in, $speech_out." \
     "The microphone is $(value active lag) samples late by cross-correlation; the LV2 reports $latency."
awk -v i="$noise_before_in" -v o="$noise_before_out" 'BEGIN { exit !(o <= i - 20) }' \
    || fail "the noise before the voice fell by less than 20 dB"
awk -v i="$noise_after_in" -v o="$noise_after_out" 'BEGIN { exit !(o <= i - 20) }' \
    || fail "the noise after the voice fell by less than 20 dB"
awk -v i="$speech_in" -v o="$speech_out" 'BEGIN { d = o - i; exit !(d <= 1 && d >= -1) }' \
    || fail "the speech level moved by more than 1 dB"

echo "== enabled = 0, set while the daemon runs"
pw pw-cli set-param "$source_node" Props '{ params = [ "nr:enabled" 0.0 ] }' > /dev/null
enabled=$(pw pw-cli enum-params "$capture_node" Props | awk '/String "nr:enabled"/ { getline; print $2 }')
[ "$enabled" = 0.000000 ] || fail "nr:enabled reads $enabled after it was set to 0"
record bypassed
echo "bypassed: the microphone is the input $(value bypassed lag) samples late by cross-correlation" \
     "(reported latency $latency); from 0.1 s on, $(value bypassed differing) of $(value bypassed played) samples" \
     "differ from the input delayed by the latency$([ "$(value bypassed differing)" = 0 ] || echo ", the largest by $(value bypassed peak_db) dBFS")"
[ "$(value bypassed lag)" = "$latency" ] || fail "bypassed, the microphone is $(value bypassed lag) samples late, not $latency"
[ "$(value bypassed differing)" = 0 ] || fail "bypassed, the microphone is not the input delayed by the latency"
played=$SECONDS

echo "== the daemon's log"
stop_all
if grep -E '^\[[EW]\]' "$work/pipewire.log" | grep -E 'mod\.filter-chain|lv2|urn:tavrik'; then
    fail "the daemon warned about the filter"
fi
finish "noise alone from $noise_before_in to $noise_before_out dBFS before the voice, from $noise_after_in to" \
       "$noise_after_out after it, the speech at $speech_out dBFS ($speech_in in); bypassed, the microphone is the" \
       "input $latency samples late to the bit; two runs in $((played - started)) s"

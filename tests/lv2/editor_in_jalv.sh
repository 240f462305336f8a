#!/usr/bin/env bash
# The editor through the LV2 UI, in a host that shares no code with ours:
# jalv.gtk3 (Debian's jalv, on a JACK server of its own with the dummy
# driver) opens it in a real window on an X display of its own (Xvfb), where
# no other test's window can cover it. With the host's switch on, and with it off (the port "enabled" at 0,
# which the plug-in turns into its bypass parameter), the window is sampled:
# the editor has painted its drawing, and its switch shows what the host set.
# The two screenshots are kept in OUTPUT_DIR to look at.
#   editor_in_jalv.sh LV2_BUNDLE URI OUTPUT_DIR
set -euo pipefail

bundle=$1
uri=$2
output=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-packages.sh" lv2-editor jalv jackd2 xvfb xauth imagemagick x11-utils

failures=()
fail() { failures+=("$*"); echo "lv2-editor: failed: $*"; }

work=$(mktemp -d)
. "$root/scripts/display.sh"
unset DISPLAY WAYLAND_DISPLAY
ensure_display
cleanup() {
    [ -z "${jalv_pid:-}" ] || kill "$jalv_pid" 2>/dev/null || true
    [ -z "${jack_pid:-}" ] || kill "$jack_pid" 2>/dev/null || true
    stop_display
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config LV2_PATH=$work/lv2
mkdir -p "$HOME" "$LV2_PATH" "$output"
cp -a "$bundle" "$LV2_PATH/"

# A JACK server of this run's own, on no sound card.
export JACK_DEFAULT_SERVER=tavrik-lv2-editor-$$ JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 50); do
    jack_lsp > /dev/null 2>&1 && break
    sleep 0.2
done
jack_lsp > /dev/null 2>&1 || { cat "$work/jackd.log"; echo "lv2-editor: FAIL (jackd did not start)"; exit 1; }

# The colour of one pixel of a picture, as "R G B".
pixel() {
    convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 's/^0,0: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}

# jalv.gtk3 [ARGS...]: opens the plug-in's UI, waits for the editor's
# 750 x 600 window and for its drawing, and takes a screenshot of it.
shoot() {
    local picture=$1 window=""
    shift
    jalv.gtk3 "$@" "$uri" > "$work/jalv.log" 2>&1 &
    jalv_pid=$!
    for _ in $(seq 100); do
        window=$(xwininfo -root -tree 2>/dev/null | awk '/ 750x600\+/ { print $1; exit }')
        [ -n "$window" ] && break
        kill -0 "$jalv_pid" 2>/dev/null || break
        sleep 0.2
    done
    if [ -z "$window" ]; then
        cat "$work/jalv.log"
        fail "jalv.gtk3 $* showed no 750 x 600 editor window"
    else
        # The editor paints its first frame within a few hundred milliseconds;
        # the animation's transition to a new state takes half a second.
        sleep 4
        import -window "$window" "$picture"
    fi
    kill "$jalv_pid" 2>/dev/null || true
    wait "$jalv_pid" 2>/dev/null || true
    jalv_pid=""
    grep -i -e 'error' -e 'failed' "$work/jalv.log" && fail "jalv.gtk3 $* reported an error"
    [ -n "$window" ]
}

for state in active bypassed; do
    arguments=()
    # The port is not on jalv's generic controls (notOnGUI) unless shown.
    [ "$state" = active ] || arguments=(--show-hidden --control enabled=0)
    picture=$output/lv2-editor-$state.png
    shoot "$picture" "${arguments[@]}" || continue

    size=$(identify -format '%wx%h' "$picture")
    colours=$(identify -format '%k' "$picture")
    # The pill switch beside the heading, its left end: the blue track while
    # the effect is on, the white knob while it is bypassed.
    read -r r g b < <(pixel "$picture" 206 57)
    echo "$state: window $size, $colours colours, switch's left end ($r, $g, $b); screenshot $picture"
    [ "$size" = 750x600 ] || fail "$state: the editor's window is $size"
    [ "$colours" -gt 1000 ] || fail "$state: only $colours colours: the editor did not paint its drawing"
    if [ "$state" = active ]; then
        [ "$b" -gt 200 ] && [ "$r" -lt 100 ] || fail "active: the switch is not the blue of 'on'"
    else
        [ "$r" -gt 200 ] && [ "$g" -gt 200 ] && [ "$b" -gt 200 ] || fail "bypassed: the switch is not the white knob of 'off'"
    fi
done

if [ ${#failures[@]} -eq 0 ]; then
    echo "lv2-editor: PASS (jalv.gtk3 showed the editor painted, on and bypassed as the host's switch said)"
else
    echo "lv2-editor: FAIL (${#failures[@]}: ${failures[0]}${failures[1]:+; ...})"
    exit 1
fi

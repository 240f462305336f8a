#!/usr/bin/env bash
# Runs the demo sample and ten and a half minutes of synthesised speech and
# noise (make-speech-and-noise.sh, made afresh each time, nothing kept)
# through the engine's RNNoise and Debian's untouched RNNoise with
# tavrik-rnnoise-compare, which holds the engine to the reference's output
# and voice probabilities. Ends with "compare-with-reference: PASS" or FAIL.
#   compare_with_reference.sh TAVRIK_RNNOISE_COMPARE [MINUTES]
set -euo pipefail

compare=$1
minutes=${2:-10.5}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
"$root/scripts/install-packages.sh" compare-with-reference sox espeak-ng

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/tools/demo/make-demo-voice.sh" "$work/demo.wav" 48000
"$here/make-speech-and-noise.sh" "$work/speech-and-noise.wav" "$minutes"

failed=()
for clip in demo speech-and-noise; do
    echo "== $clip"
    sox "$work/$clip.wav" -t f32 "$work/$clip.f32"
    "$compare" "$work/$clip.f32" || failed+=("$clip")
done

if [ ${#failed[@]} -eq 0 ]; then
    echo "compare-with-reference: PASS"
else
    echo "compare-with-reference: FAIL (${failed[*]})"
    exit 1
fi

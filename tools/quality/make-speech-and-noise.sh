#!/usr/bin/env bash
# Synthesises a long test recording for comparing RNNoise builds: 30-second
# scenes of speech (espeak-ng: several languages, voices, speeds and pitches)
# over noises of many kinds (pink, white and brown noise, mains hum at 50 and
# 60 Hz, a fan's tone, babble, clicks, a siren-like sweep), at levels from a
# whisper to clipping, with scenes of noise alone, of clean speech and of
# digital silence between. The same file every time (sox -R), 48 kHz mono.
#   make-speech-and-noise.sh OUT.wav [MINUTES]   (default 10.5)
set -euo pipefail

out=$1
minutes=${2:-10.5}
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-packages.sh" make-speech-and-noise sox espeak-ng

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scene=30
scenes=$(awk -v m="$minutes" -v s="$scene" 'BEGIN { n = int(m * 60 / s); if (n * s < m * 60) n++; print n }')

texts=(
"Welcome back to the show. Today we talk about recording at home. A quiet room matters more than an expensive microphone, but when the fan is running and the fridge hums, a noise remover keeps the voice and lets the rest go. Let us start with the basics: where to put the microphone, how loud to speak, and what to do about the neighbours."
"The train to the coast leaves at seven forty, from platform nine. Passengers with bicycles should use the front carriage. Refreshments are served until we reach the river, and the last stop is the harbour, about two hours from now. Please keep your luggage away from the doors."
"Take two cups of flour, a pinch of salt and a spoonful of sugar. Mix them well, then add the eggs one at a time, stirring slowly. If the dough feels dry, a little milk helps. Let it rest for half an hour under a cloth before you roll it out thin."
"Numbers, please: one, two, three, four, five, six, seven, eight, nine, ten. Twenty-one, thirty-two, forty-three. One hundred and seven. Two thousand and twenty-four. Zero point five. The code is seven, seven, three, nine, and the room is on the fourth floor."
"Did you hear that? No, listen again. There it is, a kind of whistle, then a click, then nothing at all. Maybe it is the heating. Maybe it is the wind in the chimney. Either way, I am not going up there at this time of night!"
"Guten Morgen, und herzlich willkommen. Heute sprechen wir über das Wetter in den Bergen, über Regen, Wind und Sonne, und darüber, warum man immer eine warme Jacke mitnehmen sollte, auch im Sommer."
"Bonjour à tous. Aujourd'hui, nous parlons de la cuisine de tous les jours: du pain, du fromage, des légumes du marché, et de la patience qu'il faut pour faire une bonne soupe."
"Buenas tardes. Vamos a hablar de la música, de las guitarras y de los tambores, de las canciones que cantaban nuestros abuelos y de las que cantamos hoy en la calle."
)
voices=(en-us+m1 en-gb+f3 en-us+f5 en-gb+m3 en-us+m7 de+f2 fr+m2 es+f4 en-us+croak en-gb+klatt2)
noises=(pink white brown hum50 hum60 fan babble clicks sweep none)
gains=(-6 -20 -3 -35 -10 -1 -15 -25 -8 -45)

for ((i = 0; i < scenes; i++)); do
    text=${texts[i % ${#texts[@]}]}
    voice=${voices[i % ${#voices[@]}]}
    noise=${noises[(i * 3) % ${#noises[@]}]}
    gain=${gains[(i * 7) % ${#gains[@]}]}
    speed=$((120 + (i * 37) % 90))
    pitch=$((15 + (i * 29) % 70))
    s="$work/speech-$i.wav"
    n="$work/noise-$i.wav"

    # Every fifth scene is noise alone, every seventh clean speech, every eleventh digital silence.
    if ((i % 11 == 10)); then
        sox -R -n -r 48000 -c 1 -b 16 "$work/scene-$i.wav" trim 0 "$scene"
        continue
    fi
    if ((i % 5 == 4)); then
        sox -R -n -r 48000 -c 1 -b 16 "$s" trim 0 "$scene"
    else
        espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$work/raw-$i.wav" "$text"
        sox -R -V1 "$work/raw-$i.wav" -r 48000 -c 1 -b 16 "$work/speech48-$i.wav"
        # (the padding at the end only reaches speech shorter than the scene: -V1)
        sox -R -V1 "$work/speech48-$i.wav" "$s" pad 0.7 "$scene" trim 0 "$scene" gain -n -6
    fi
    ((i % 7 == 6)) && noise=none

    case $noise in
        pink)   sox -R -n -r 48000 -c 1 -b 16 "$n" synth "$scene" pinknoise vol 0.05 ;;
        white)  sox -R -n -r 48000 -c 1 -b 16 "$n" synth "$scene" whitenoise vol 0.02 ;;
        brown)  sox -R -n -r 48000 -c 1 -b 16 "$n" synth "$scene" brownnoise vol 0.08 ;;
        hum50)  sox -R -n -r 48000 -c 1 -b 16 "$n" synth "$scene" sine 50 sine 100 sine 150 sine 250 remix - vol 0.02 ;;
        hum60)  sox -R -n -r 48000 -c 1 -b 16 "$n" synth "$scene" square 60 remix - vol 0.03 lowpass 600 ;;
        fan)    sox -R -n -r 48000 -c 1 -b 16 "$n" synth "$scene" pinknoise sine 190 remix - vol 0.04 lowpass 3000 ;;
        babble) # Other voices, quieter, reversed so that no word is understood.
                espeak-ng -v en-us+f1 -s 190 -w "$work/b1-$i.wav" "${texts[(i + 1) % ${#texts[@]}]}"
                espeak-ng -v en-gb+m4 -s 175 -w "$work/b2-$i.wav" "${texts[(i + 2) % ${#texts[@]}]}"
                sox -R -m "$work/b1-$i.wav" "$work/b2-$i.wav" -r 48000 -c 1 -b 16 "$n" reverse repeat 3 trim 0 "$scene" vol 0.25 ;;
        clicks) sox -R -n -r 48000 -c 1 -b 16 "$n" synth "$scene" square 3 0 0 1 vol 0.3 highpass 2000 ;;
        sweep)  sox -R -n -r 48000 -c 1 -b 16 "$n" synth "$scene" sine 400-1600 sine 1600-400 remix - tremolo 0.5 90 vol 0.03 ;;
        none)   sox -R -n -r 48000 -c 1 -b 16 "$n" trim 0 "$scene" ;;
    esac

    # Levels from a whisper to clipping: the first scene and every ninth are driven into it.
    if ((i % 9 == 0)); then gain=12; fi
    sox -R -V1 -m -v 1 "$s" -v 1 "$n" -b 16 "$work/scene-$i.wav" gain "$gain"
done

list=()
for ((i = 0; i < scenes; i++)); do list+=("$work/scene-$i.wav"); done
sox -R "${list[@]}" "$out"

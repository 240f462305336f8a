#!/usr/bin/python3
"""Lines up a recording made through PipeWire against the clip that was
played: channel 1 is the virtual microphone, channel 2 the filter's input as
its monitor port gives it, recorded in the same cycles, so the two are
sample-synchronous whenever the player started.

    pipewire_recording.py RECORDING CLIP LATENCY SKIP_SECONDS

Prints key=value lines:
  start    where the clip begins in the recording (channel 2)
  played   how many of the clip's first samples channel 2 holds to the bit
  intact   1 when that is all of the clip but for the last cycle, with silence
           before and after it: no cycle of the graph was dropped or repeated
  lag      the delay of channel 1 behind channel 2, by cross-correlation
  differing, peak_db   how many samples of channel 1, LATENCY samples late,
           differ from channel 2 from SKIP_SECONDS into the clip on, and the
           largest difference in dBFS (-inf when none)
"""
import math
import subprocess
import sys

import numpy as np

RATE = 48000
# The longest cycle in Debian's pipewire.conf (default.clock.max-quantum).
LAST_CYCLE = 2048


def read(path):
    """The samples of a sound file, one column a channel, in 64-bit float."""
    channels = int(subprocess.run(["soxi", "-c", path], check=True, capture_output=True, text=True).stdout)
    raw = subprocess.run(["sox", "-V1", path, "-t", "f32", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<f4").reshape(-1, channels).astype(np.float64)


def lag_of(late, early, longest):
    """The delay (0 to longest samples) at which late correlates best with early."""
    n = 1 << (len(late) + len(early)).bit_length()
    c = np.fft.irfft(np.fft.rfft(late, n) * np.conj(np.fft.rfft(early, n)), n)
    return int(np.argmax(c[:longest + 1]))


def main(recording, clip, latency, skip):
    rec = read(recording)
    played_through, heard = rec[:, 1], rec[:, 0]
    original = read(clip)[:, 0]
    start = lag_of(played_through, original, len(played_through) - 1)
    # pw-cat leaves out the clip's last cycle when it is not a whole one.
    length = min(len(original), len(played_through) - start)
    mismatch = np.flatnonzero(played_through[start:start + length] != original[:length])
    played = int(mismatch[0]) if len(mismatch) else length
    intact = played >= len(original) - LAST_CYCLE and not np.any(played_through[:start]) \
        and not np.any(played_through[start + played:])

    lag = lag_of(heard[start:], played_through[start:start + played], RATE)
    first = int(skip * RATE)
    late = heard[start + latency + first:start + played]
    early = played_through[start + first:start + first + len(late)]
    difference = np.abs(late - early)
    peak = float(difference.max()) if len(difference) else math.inf
    print(f"start={start}")
    print(f"played={played}")
    print(f"intact={int(intact)}")
    print(f"lag={lag}")
    print(f"differing={int(np.count_nonzero(difference))}")
    print(f"peak_db={20 * math.log10(peak) if peak > 0 else -math.inf:.1f}")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))

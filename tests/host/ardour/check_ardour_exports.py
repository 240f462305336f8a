#!/usr/bin/python3
"""Judges Ardour's exports of the noisy clip against the clip itself.

    check_ardour_exports.py CLIP.wav EXPORT_DIR

EXPORT_DIR holds active.wav (the effect on), bypassed.wav (the host's bypass
switch on) and reloaded.wav (the session saved with bypass on, opened again).
Every check prints one line with its figures and PASS or FAIL; the exit code
is the number of failed checks.

The clip is tools/demo/make-demo-voice.sh's: room tone alone for its first
second and its last half second, the voice between. Those stretches are the
speech pauses in which the noise floor is measured; the first quarter second
is left out, while RNNoise is still learning the noise.
"""

import os
import struct
import sys

import numpy as np

MAX_LAG_SAMPLES = 1            # after Ardour's latency compensation
MIN_FLOOR_DROP_DB = 20.0
LSB_16 = 1.0 / 32768.0         # one step of the 16-bit export


def read_wav(path):
    """Returns (rate, samples[frames, channels] as float in [-1, 1))."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit("%s: not a WAV file" % path)
    fmt, frames = None, None
    pos = 12
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif chunk == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    if fmt is None or frames is None:
        sys.exit("%s: no fmt or data chunk" % path)
    tag, channels, rate, bits = fmt
    if tag == 1 and bits == 16:
        samples = np.frombuffer(frames, dtype="<i2").astype(np.float64) / 32768.0
    elif tag == 3 and bits == 32:
        samples = np.frombuffer(frames, dtype="<f4").astype(np.float64)
    else:
        sys.exit("%s: unsupported format (tag %d, %d bits)" % (path, tag, bits))
    return rate, samples.reshape(-1, channels)


def lag_of(reference, signal, max_lag):
    """Lag in samples at which signal best matches reference (positive: signal is late)."""
    n = len(reference) + len(signal)
    size = 1 << (n - 1).bit_length()
    spectrum = np.fft.rfft(signal, size) * np.conj(np.fft.rfft(reference, size))
    correlation = np.fft.irfft(spectrum, size)
    lags = np.concatenate((np.arange(0, max_lag + 1), np.arange(-max_lag, 0)))
    values = np.concatenate((correlation[:max_lag + 1], correlation[-max_lag:]))
    return int(lags[np.argmax(np.abs(values))])


def shifted(signal, lag):
    """signal moved back by lag samples (zeros where nothing is known)."""
    out = np.zeros_like(signal)
    if lag >= 0:
        out[:len(signal) - lag] = signal[lag:]
    else:
        out[-lag:] = signal[:lag]
    return out


def db(value):
    return 20.0 * np.log10(max(value, 1e-12))


class Checks:
    def __init__(self):
        self.failed = 0

    def report(self, name, ok, figures):
        print("%-34s %s  %s" % (name, "PASS" if ok else "FAIL", figures))
        if not ok:
            self.failed += 1


def main():
    clip_path, export_dir = sys.argv[1:3]
    rate, clip = read_wav(clip_path)
    clip = clip[:, 0]
    checks = Checks()

    def export(case):
        path = "%s/%s.wav" % (export_dir, case)
        if not os.path.exists(path):
            checks.report("%s: exported" % case, False, "no %s" % path)
            return None
        export_rate, samples = read_wav(path)
        checks.report("%s: length and rate" % case,
                      export_rate == rate and samples.shape == (len(clip), 2),
                      "%d frames x %d channels at %d Hz (clip: %d frames at %d Hz)"
                      % (samples.shape[0], samples.shape[1], export_rate, len(clip), rate))
        if samples.shape[0] != len(clip):
            samples = np.resize(samples, (len(clip), samples.shape[1]))
        return samples

    max_lag = rate // 2

    pauses = np.zeros(len(clip), dtype=bool)
    pauses[int(0.25 * rate):int(0.95 * rate)] = True
    pauses[len(clip) - int(0.45 * rate):len(clip) - int(0.05 * rate)] = True

    def floor_db(signal):
        return db(np.sqrt(np.mean(signal[pauses] ** 2)))

    def check_active(samples):
        lag = lag_of(clip, samples[:, 0], max_lag)
        checks.report("active: lines up with the clip", abs(lag) <= MAX_LAG_SAMPLES,
                      "lag %+d samples (allowed: 0 +/- %d)" % (lag, MAX_LAG_SAMPLES))
        before, after = floor_db(clip), floor_db(samples[:, 0])
        checks.report("active: noise floor in the pauses", before - after >= MIN_FLOOR_DROP_DB,
                      "%.1f -> %.1f dBFS, down %.1f dB (needed: %.0f dB)"
                      % (before, after, before - after, MIN_FLOOR_DROP_DB))

    def check_bypassed(case, samples):
        lag = lag_of(clip, samples[:, 0], max_lag)
        difference = np.max(np.abs(samples - clip[:, None]))
        # The floor tells a denoised export (the bypass ignored) from a moved one.
        checks.report("%s: equals the clip" % case, difference <= LSB_16,
                      "max difference %.1f LSB (%.1f dBFS), lag %+d samples (allowed: 1 LSB, lag 0), "
                      "pause floor %.1f dBFS" % (difference / LSB_16, db(difference), lag, floor_db(samples[:, 0])))
        if difference > LSB_16:
            # Where the export, moved by the lag found, still differs from the clip:
            # nowhere means a copy that is only early or late.
            edge = abs(lag)
            wrong = np.nonzero(np.any(np.abs(shifted(samples, lag) - clip[:, None]) > LSB_16, axis=1)
                               [edge:len(clip) - edge])[0] + edge
            where = ("nowhere" if len(wrong) == 0 else "in %d samples between %.3f s and %.3f s"
                     % (len(wrong), wrong[0] / rate, wrong[-1] / rate))
            print("%-34s       lined up (moved %+d samples) it differs from the clip %s" % ("", -lag, where))

    active = export("active")
    if active is not None:
        check_active(active)
    for case in ("bypassed", "reloaded"):
        samples = export(case)
        if samples is not None:
            check_bypassed(case, samples)
    return checks.failed


if __name__ == "__main__":
    sys.exit(main())

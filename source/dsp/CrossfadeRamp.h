#pragma once

/** A weight that glides between 0 and 1 over a fixed number of samples along
    a raised cosine, for fading between two time-aligned signals: the curve
    starts and ends flat, so neither end of a fade adds a corner to the sound.
    A new target during a fade turns it round where it stands.

    The two signals are the same audio, lined up to the sample, so their sum
    is weighted w and 1 - w (equal gain): an equal-power fade would swell by
    up to 3 dB in the middle.

    Audio thread; nothing allocates. */
class CrossfadeRamp
{
public:
    /** Fade length in samples (at least 1); keeps the weight where it is. */
    void setLength (int samples) noexcept;

    void setTarget (bool on) noexcept { target = on ? length : 0; }

    /** At the target at once: for the first block after a stream starts. */
    void snapTo (bool on) noexcept { target = position = on ? length : 0; }

    bool isSteady() const noexcept { return position == target; }
    bool isSteadyAt (bool on) const noexcept { return isSteady() && position == (on ? length : 0); }

    /** Writes the weights of the next numSamples samples and moves on, or,
        when the weight stays put the whole time, writes nothing and returns false. */
    bool fill (float* weights, int numSamples) noexcept;

    /** Moves on by numSamples without writing the weights. */
    void skip (int numSamples) noexcept;

    float getWeight() const noexcept { return weightAt (position); }

private:
    float weightAt (int where) const noexcept;

    int length = 1;
    int position = 0;
    int target = 0;
};

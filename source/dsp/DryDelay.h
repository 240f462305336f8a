#pragma once

#include <juce_dsp/juce_dsp.h>

/** Delays every channel of a block by a fixed whole number of samples, in
    place: the dry signal that a bypassed block plays, lined up with the
    denoised one.

    juce::dsp::DelayLine does the same one sample at a time with a division per
    sample; this runs on every block, bypassed or not, so it swaps whole runs
    with the delay line instead.

    prepare() allocates; reset() and process() do not and may run on the audio
    thread.
*/
class DryDelay
{
public:
    void prepare (int numChannels, int delaySamples);
    void reset() noexcept;

    /** Channels of the block beyond those prepared are left as they are. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    int getNumChannels() const noexcept { return lines.getNumChannels(); }
    int getDelay() const noexcept { return delay; }

private:
    juce::AudioBuffer<float> lines;
    int delay = 0;
    int position = 0;
};

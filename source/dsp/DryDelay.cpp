/*
 * Delays each prepared channel in place by swapping its samples with a circular line of delay
 * samples, and all channels share one read/write position.
 */
#include "DryDelay.h"

void DryDelay::prepare (int numChannels, int delaySamples)
{
    delay = juce::jmax (0, delaySamples);
    lines.setSize (juce::jmax (0, numChannels), delay);
    reset();
}

void DryDelay::reset() noexcept
{
    lines.clear();
    position = 0;
}

void DryDelay::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (delay == 0)
        return;

    const int numSamples = (int) block.getNumSamples();
    const int numChannels = juce::jmin ((int) block.getNumChannels(), lines.getNumChannels());
    int end = position;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* samples = block.getChannelPointer ((size_t) channel);
        float* line = lines.getWritePointer (channel);
        int at = position;

        // Each sample leaves with what went in `delay` samples before it, and takes its place.
        for (int done = 0; done < numSamples;)
        {
            // A run stops at the line's end so the swap wraps: with delay 100 and at 90, 30
            // samples go as 10, then 20.
            const int run = juce::jmin (numSamples - done, delay - at);
            std::swap_ranges (samples + done, samples + done + run, line + at);
            done += run;
            at = at + run == delay ? 0 : at + run;
        }

        // Every channel starts at the same place and moves by the same count, so any channel's end
        // serves for all.
        end = at;
    }

    if (numChannels > 0)
        position = end;
}

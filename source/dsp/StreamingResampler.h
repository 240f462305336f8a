#pragma once

#include <memory>

struct SpeexResamplerState_;

/** A sample-rate converter for a stream fed in pieces of any length: speexdsp's
    polyphase resampler, which keeps the history it needs between calls and
    never reads past the piece it is given. Its delay comes from the library.

    Both directions of one conversion are built from the same exact fraction of
    the two rates, so a converter and its way back consume and produce the same
    number of samples in the long run: nothing drifts, whatever the host's rate.

    Prepared on the preparing thread, where the library allocates its filter;
    process() runs on the audio thread and allocates nothing.
*/
class StreamingResampler
{
public:
    StreamingResampler();
    ~StreamingResampler();

    /** Ready to convert from inputRate to outputRate, maxInputPerCall samples
        at most per call. Returns false when the library cannot do it. */
    bool prepare (double inputRate, double outputRate, int maxInputPerCall);
    void reset() noexcept;

    /** Consumes all numInput samples and returns how many samples it wrote to
        output, at most getMaxOutputPerCall(). */
    int process (const float* input, int numInput, float* output) noexcept;

    int getMaxOutputPerCall() const noexcept { return maxOutput; }

    /** The filter's delay in input samples, as the library states it: output
        sample k stands for input position k * step - getLatency(), where step
        is the converter's fraction of the two rates. */
    double getLatency() const noexcept { return latency; }

    /** The same delay in output samples, by the converter's own fraction. */
    double getOutputLatency() const noexcept { return outputLatency; }

    /** The filter's gain on a steady signal, for the caller to make up. */
    double getGain() const noexcept { return gain; }

    /** The library's quality setting for a conversion between these rates. */
    static int qualityFor (double inputRate, double outputRate) noexcept;

private:
    struct StateDeleter
    {
        void operator() (SpeexResamplerState_*) const noexcept;
    };

    std::unique_ptr<SpeexResamplerState_, StateDeleter> state;
    double latency = 0.0;
    double outputLatency = 0.0;
    double gain = 1.0;
    int maxOutput = 0;
};

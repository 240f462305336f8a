#pragma once

#include <vector>

/** A sample-rate converter for a stream fed in pieces of any length: a rational
    polyphase FIR, which keeps the history it needs between calls and never
    reads past the piece it is given. Its filter is linear phase, so its delay
    is exact, the same at every frequency, and follows from the filter's length.

    Both directions of one conversion are built from the same exact fraction of
    the two rates, so a converter and its way back consume and produce the same
    number of samples in the long run: nothing drifts, whatever the host's rate.

    Prepared on the preparing thread, where it designs its filter and allocates
    its table; process() runs on the audio thread and allocates nothing.
*/
class StreamingResampler
{
public:
    StreamingResampler();
    ~StreamingResampler();

    /** Ready to convert from inputRate to outputRate, maxInputPerCall samples
        at most per call. Returns false when the rates cannot be converted.

        lengthenBy makes the filter that many steps of getLatencyStep() longer,
        and its delay as much: the edge only gets steeper, and a caller can make
        the delay of a chain of converters a whole number of samples. */
    bool prepare (double inputRate, double outputRate, int maxInputPerCall, int lengthenBy = 0);
    void reset() noexcept;

    /** Reset, but at the other converter's place in its cycle, so that from
        here on both take and give the same number of samples per call. The
        two must have been prepared alike. */
    void alignWith (const StreamingResampler& other) noexcept;

    /** Consumes all numInput samples and returns how many samples it wrote to
        output, at most getMaxOutputPerCall(). More than maxInputPerCall samples
        would write past that bound: such a call is refused whole, consuming
        and writing nothing. */
    int process (const float* input, int numInput, float* output) noexcept;

    int getMaxOutputPerCall() const noexcept { return maxOutput; }

    /** The filter's delay in input samples: output sample k stands for input
        position k * step - getLatency(), where step is the converter's
        fraction of the two rates. */
    double getLatency() const noexcept { return latency; }

    /** The finest step, in input samples, by which prepare() can lengthen the delay. */
    double getLatencyStep() const noexcept { return numPhases > 0 ? 0.5 / numPhases : 0.0; }

    /** The same delay in output samples, by the converter's own fraction. */
    double getOutputLatency() const noexcept { return outputLatency; }

    /** Input samples per output sample: the converter's own fraction of the
        two rates, which is the rates' ratio itself only where a fraction with
        small enough terms gives it exactly. */
    double getStep() const noexcept { return step; }

    /** The filter's gain on a steady signal, for the caller to make up. */
    double getGain() const noexcept { return gain; }

private:
    std::vector<float> table;   // numPhases rows of taps coefficients, oldest sample first
    std::vector<float> history; // taps - 1 samples kept from the last call, then the new piece
    int taps = 0;
    int numPhases = 0;
    int inputPerCycle = 0;
    int wholeStep = 0;          // inputPerCycle / numPhases
    int phaseStep = 0;          // inputPerCycle % numPhases
    int maxInput = 0;
    int newest = 0;             // where in history the next output's newest sample lies
    int phase = 0;
    double latency = 0.0;
    double outputLatency = 0.0;
    double gain = 1.0;
    double step = 1.0;
    int maxOutput = 0;
};

#include "StreamingResampler.h"

#include <juce_core/juce_core.h>
#include <speex_resampler.h>

#include <cmath>
#include <vector>

namespace
{
struct Fraction
{
    spx_uint32_t num, den;
};

// The library keeps a table of every phase of its filter: the filter's length
// times the fraction's denominator. Terms up to this keep every common rate
// exact (11025 Hz is 147/640 of 48 kHz) and the table within a few hundred kB.
constexpr double largestTerm = 1000.0;

// The fraction closest to larger / smaller whose terms stay within largestTerm.
// It is always worked out from the larger rate over the smaller, so that a
// conversion and its way back get the very same two numbers and drift by
// nothing against each other; a host rate that no such fraction gives exactly
// (44100.5 Hz) is then converted as the nearest one that does.
Fraction fractionOf (double larger, double smaller) noexcept
{
    const double x = larger / smaller;
    double h0 = 1.0, h1 = std::floor (x), k0 = 0.0, k1 = 1.0;
    double rest = x - h1;

    while (rest > 0.0)
    {
        const double inverse = 1.0 / rest;
        const double term = std::floor (inverse);
        const double h2 = term * h1 + h0, k2 = term * k1 + k0;

        if (h2 > largestTerm || k2 > largestTerm)
            break;

        h0 = h1;
        h1 = h2;
        k0 = k1;
        k1 = k2;
        rest = inverse - term;
    }

    return { (spx_uint32_t) h1, (spx_uint32_t) k1 };
}

SpeexResamplerState* create (Fraction ratio, int quality) noexcept
{
    int error = RESAMPLER_ERR_SUCCESS;
    // The two rates only name the fraction's ends for the library; it works from the fraction.
    return speex_resampler_init_frac (1, ratio.num, ratio.den, ratio.num, ratio.den, quality, &error);
}

// The average of the filter's phases on a run of ones, once their history is
// all ones too.
double measureSteadyGain (Fraction ratio, int quality, int latency)
{
    auto* probe = create (ratio, quality);
    if (probe == nullptr)
        return 1.0;

    const int numInput = 4 * latency + 4096;
    const std::vector<float> ones ((size_t) numInput, 1.0f);
    std::vector<float> output ((size_t) (numInput * (double) ratio.den / ratio.num) + 16);
    spx_uint32_t consumed = (spx_uint32_t) numInput, produced = (spx_uint32_t) output.size();
    speex_resampler_process_float (probe, 0, ones.data(), &consumed, output.data(), &produced);
    speex_resampler_destroy (probe);

    const int firstSettled = (int) std::ceil (2.0 * latency * ratio.den / ratio.num) + 2;
    double sum = 0.0;
    for (int i = firstSettled; i < (int) produced; ++i)
        sum += output[(size_t) i];

    return (int) produced > firstSettled ? sum / ((int) produced - firstSettled) : 1.0;
}
} // namespace

void StreamingResampler::StateDeleter::operator() (SpeexResamplerState_* resampler) const noexcept
{
    speex_resampler_destroy (resampler);
}

StreamingResampler::StreamingResampler() = default;
StreamingResampler::~StreamingResampler() = default;

int StreamingResampler::qualityFor (double inputRate, double outputRate) noexcept
{
    // Quality 7 is the lowest whose passband is flat to a thousandth of a dB up
    // to 0.9 x the lower Nyquist. Its filter's length follows the lower rate,
    // so far from 48 kHz it costs more latency than the sound gains; 6 there.
    const double ratio = juce::jmax (inputRate, outputRate) / juce::jmin (inputRate, outputRate);
    return ratio <= 3.2 ? 7 : 6;
}

bool StreamingResampler::prepare (double inputRate, double outputRate, int maxInputPerCall)
{
    const bool down = inputRate > outputRate;
    const auto fraction = down ? fractionOf (inputRate, outputRate) : fractionOf (outputRate, inputRate);
    const Fraction ratio{ down ? fraction.num : fraction.den, down ? fraction.den : fraction.num };
    const int quality = qualityFor (inputRate, outputRate);

    state.reset (create (ratio, quality));
    if (state == nullptr)
    {
        latency = outputLatency = 0.0;
        maxOutput = 0;
        return false;
    }

    latency = speex_resampler_get_input_latency (state.get());
    outputLatency = latency * ratio.den / ratio.num;
    gain = measureSteadyGain (ratio, quality, (int) latency);
    maxOutput = (int) std::ceil ((double) maxInputPerCall * ratio.den / ratio.num) + 2;
    return true;
}

void StreamingResampler::reset() noexcept
{
    if (state != nullptr)
        speex_resampler_reset_mem (state.get());
}

int StreamingResampler::process (const float* input, int numInput, float* output) noexcept
{
    if (state == nullptr)
        return 0;

    spx_uint32_t consumed = (spx_uint32_t) numInput, produced = (spx_uint32_t) maxOutput;
    speex_resampler_process_float (state.get(), 0, input, &consumed, output, &produced);
    jassert ((int) consumed == numInput);
    return (int) produced;
}

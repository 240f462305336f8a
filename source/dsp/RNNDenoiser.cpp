#include "RNNDenoiser.h"

#include <rnnoise.h>
#if TAVRIK_RNNOISE_RESET_IN_PLACE
#include <rnnoise_reset.h>
#endif

#include <cmath>

namespace
{
constexpr float toRNNoiseScale = 32768.0f;
constexpr float fromRNNoiseScale = 1.0f / 32768.0f;
constexpr int frameBytes = RNNDenoiser::frameSize * (int) sizeof (float);

// How far from a whole number a delay built from exact fractions may come out
// of double arithmetic.
constexpr double wholeTolerance = 1.0e-7;

// Far beyond any real signal, yet small enough that RNNoise's energies stay finite.
constexpr float rnnoiseInputLimit = 1.0e6f;

// RNNoise builds its FFT tables and windows lazily, with malloc and without a
// lock, on the first frame any state processes. Doing it here, once per
// process, keeps that off the audio thread and out of a race between two
// instances' audio threads.
void initialiseRNNoiseTables()
{
    // A function-local static: the C++ runtime runs it once, and a second
    // caller waits for the first.
    static const bool initialised = []
    {
        auto* state = rnnoise_create (nullptr);
        float silence[RNNDenoiser::frameSize] = {};
        rnnoise_process_frame (state, silence, silence);
        rnnoise_destroy (state);
        return true;
    }();
    (void) initialised;
}

// A NaN or infinity would stay in RNNoise's recurrent state for good.
void sanitise (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        samples[i] = std::isfinite (x) ? juce::jlimit (-rnnoiseInputLimit, rnnoiseInputLimit, x) : 0.0f;
    }
}
} // namespace

void RNNDenoiser::StateDeleter::operator() (DenoiseState* state) const noexcept
{
    rnnoise_destroy (state);
}

RNNDenoiser::RNNDenoiser (Tavrik::Errors<juce::String>& errorRegistry)
    : errors (errorRegistry)
{
    logger.log ("Created denoiser");
    initialiseRNNoiseTables();
    denoiseState.reset (rnnoise_create (nullptr));
    logger.log ("Successfully initialized denoiser");
}

RNNDenoiser::~RNNDenoiser()
{
    logger.log ("Stopped denoiser");
}

void RNNDenoiser::resetDenoiseState() noexcept
{
#if TAVRIK_RNNOISE_RESET_IN_PLACE
    if (denoiseState != nullptr)
        tavrik_rnnoise_reset (denoiseState.get());
#endif
    // An installed RNNoise hides its state's layout and can only make a new
    // state, which allocates: a reset on the audio thread then leaves RNNoise's
    // memory as it is, and prepare() swaps in a new state instead.
}

void RNNDenoiser::prepare (const juce::dsp::ProcessSpec& spec)
{
    logger.log ("Preparing the denoiser");
    logger.log ("Sample rate : " + juce::String (spec.sampleRate));
    logger.log ("Number of channels : " + juce::String (spec.numChannels));
    logger.log ("Max number of samples per block : " + juce::String (spec.maximumBlockSize));

    auto fresh = std::make_unique<Stream>();
    auto& s = *fresh;

    const double sampleRate = spec.sampleRate;
    s.active = std::isfinite (sampleRate) && sampleRate >= minSampleRate && sampleRate <= maxSampleRate;
    const double newRatio = s.active ? frameRate / sampleRate : 1.0;
    s.resampling = s.active && newRatio != 1.0;
    s.maxChunk = juce::jmax (1, (int) spec.maximumBlockSize);
    s.wet.setSize (1, s.maxChunk);
    double newLatency = 0.0;

    if (! s.active)
    {
        logger.log ("Unsupported sample rate: the output stays silent");
    }
    else
    {
        s.frame.resize (frameSize);

        bool convertersReady = true;

        if (s.resampling)
        {
            convertersReady = s.inputResampler.prepare (sampleRate, frameRate, s.maxChunk)
                           && s.outputResampler.prepare (frameRate, sampleRate, frameSize);
            s.inputScale = (float) (toRNNoiseScale / s.inputResampler.getGain());
            // The converter is linear: its gain is made up before it, in the same pass as the scaling.
            s.outputScale = (float) (fromRNNoiseScale / s.outputResampler.getGain());
            s.inputConverted.resize (s.inputResampler.getMaxOutputPerCall());
            s.outputConverted.resize (s.outputResampler.getMaxOutputPerCall());
        }
        else
        {
            s.inputConverted.resize (s.maxChunk);
        }

        // How long a frame lasts in host samples, by the converters' own fraction
        // of the rates: a rate that no fraction with small terms gives exactly
        // (960960 Hz runs as 20/1) is resampled, and delayed, by that fraction.
        const double hostPerFrameSample = s.resampling ? s.inputResampler.getStep() : 1.0;

        // A sample that starts a frame waits for the frame's other 479 before it can
        // be denoised. Priming the output with that wait, in host samples, means a
        // block never finds the output short, whatever sizes the host sends. The
        // converters' rounding can cost one more sample on each side.
        const int priming = s.resampling ? (int) std::ceil (frameSize * hostPerFrameSample) + 1
                                         : frameSize - 1;

        const int maxInputPerChunk = s.resampling ? s.inputResampler.getMaxOutputPerCall() : s.maxChunk;
        const int maxOutputPerFrame = s.resampling ? s.outputResampler.getMaxOutputPerCall() : frameSize;
        const bool inputCreated = s.inputFifo.Create ((frameSize + maxInputPerChunk) * (int) sizeof (float));
        if (! inputCreated)
            logger.log ("Error creating internal input buffer");

        const bool outputCreated = s.outputFifo.Create ((priming + s.maxChunk + 2 * maxOutputPerFrame) * (int) sizeof (float));
        if (! outputCreated)
            logger.log ("Error creating internal output buffer");

        if (convertersReady && s.resampling)
        {
            // Converting makes the delay fractional, and the host can only be
            // told, and the bypassed path only delayed by, whole samples: the
            // way in is lengthened until the delay is whole. Each part of the
            // delay is a multiple of that converter's finest step.
            const double unconverted = priming + getFrameDelay() * hostPerFrameSample;
            const double converted = unconverted + s.inputResampler.getLatency() + s.outputResampler.getOutputLatency();
            const double shortBy = std::ceil (converted - wholeTolerance) - converted;

            if (shortBy > wholeTolerance)
            {
                const int steps = juce::roundToInt (shortBy / s.inputResampler.getLatencyStep());
                convertersReady = s.inputResampler.prepare (sampleRate, frameRate, s.maxChunk, steps);
            }
        }

        if (convertersReady && inputCreated && outputCreated)
        {
            s.priming.assign ((size_t) priming, 0.0f);
            newLatency = priming + getFrameDelay() * hostPerFrameSample;

            if (s.resampling)
                newLatency += s.inputResampler.getLatency() + s.outputResampler.getOutputLatency();
        }
        else
        {
            s.active = false;
        }
    }

    s.dry.prepare ((int) spec.numChannels, juce::roundToInt (newLatency));
    restart (s);

#if ! TAVRIK_RNNOISE_RESET_IN_PLACE
    std::unique_ptr<DenoiseState, StateDeleter> newState (rnnoise_create (nullptr));
#endif

    {
        const juce::ScopedLock hold (lock);
        std::swap (stream, fresh);
        // A fresh stream: nothing heard before this preparation may come out after it.
#if TAVRIK_RNNOISE_RESET_IN_PLACE
        resetDenoiseState();
#else
        std::swap (denoiseState, newState);
#endif
    }

    ratio = newRatio;
    exactLatency = newLatency;
    latencySamples = juce::roundToInt (newLatency);

    fresh.reset(); // the old stream, freed outside the lock
    logger.log ("Reset denoiser buffers");
}

void RNNDenoiser::restart (Stream& s) noexcept
{
    s.inputFifo.Clear();
    s.outputFifo.Clear();

    if (! s.priming.empty())
        s.outputFifo.Write (s.priming.data(), (int) s.priming.size() * (int) sizeof (float));

    s.inputResampler.reset();
    s.outputResampler.reset();
    s.dry.reset();
}

void RNNDenoiser::reset()
{
    const juce::ScopedLock hold (lock);

    if (stream != nullptr)
        restart (*stream);

    resetDenoiseState();
}

void RNNDenoiser::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    const juce::ScopedLock hold (lock);
    const juce::ScopedNoDenormals noDenormals;

    const auto& input = context.getInputBlock();
    auto& output = context.getOutputBlock();

    if (input.getNumChannels() != output.getNumChannels() || output.getNumChannels() == 0)
        return;

    // Unprepared or unusable, the engine reports no latency: bypassed audio
    // passes as it is, and the effect is silent.
    if (stream == nullptr || ! stream->active)
    {
        if (! context.isBypassed)
            output.clear();

        return;
    }

    // Hosts may exceed the size they prepared for; the buffers are sized for it.
    const auto numSamples = output.getNumSamples();
    const auto maxChunk = (size_t) stream->maxChunk;

    for (size_t start = 0; start < numSamples; start += maxChunk)
        processChunk (*stream, output.getSubBlock (start, juce::jmin (maxChunk, numSamples - start)), context.isBypassed);
}

void RNNDenoiser::processChunk (Stream& s, const juce::dsp::AudioBlock<float>& block, bool bypassed) noexcept
{
    const int numSamples = (int) block.getNumSamples();
    const auto numChannels = block.getNumChannels();
    float* const wet = s.wet.getWritePointer (0);

    juce::FloatVectorOperations::copy (wet, block.getChannelPointer (0), numSamples);
    denoiseChannel (s, wet, numSamples);

    // The dry path is fed whether bypassed or not, so that entering bypass
    // plays on from the very sample the denoised stream had reached.
    s.dry.process (block);

    for (auto channel = (size_t) s.dry.getNumChannels(); channel < numChannels; ++channel)
        juce::FloatVectorOperations::copy (block.getChannelPointer (channel), block.getChannelPointer (0), numSamples);

    if (! bypassed)
        for (size_t channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::copy (block.getChannelPointer (channel), wet, numSamples);
}

void RNNDenoiser::denoiseChannel (Stream& s, float* const samples, int numSamples) noexcept
{
    float* const converted = s.inputConverted.getRawDataPointer();

    int numConverted = numSamples;

    if (s.resampling)
    {
        numConverted = s.inputResampler.process (samples, numSamples, converted);
        juce::FloatVectorOperations::multiply (converted, s.inputScale, numConverted);
    }
    else
    {
        juce::FloatVectorOperations::multiply (converted, samples, s.inputScale, numSamples);
    }

    s.inputFifo.Write (converted, numConverted * (int) sizeof (float));

    float* const frame = s.frame.getRawDataPointer();

    while (s.inputFifo.GetAvailable() >= frameBytes)
    {
        s.inputFifo.Read (frame, frameBytes);
        sanitise (frame, frameSize);
        denoiseFrame (frame);
        juce::FloatVectorOperations::multiply (frame, s.outputScale, frameSize);

        if (s.resampling)
        {
            float* const back = s.outputConverted.getRawDataPointer();
            const int numBack = s.outputResampler.process (frame, frameSize, back);
            s.outputFifo.Write (back, numBack * (int) sizeof (float));
        }
        else
        {
            s.outputFifo.Write (frame, frameBytes);
        }
    }

    const int bytesNeeded = numSamples * (int) sizeof (float);

    if (s.outputFifo.GetAvailable() < bytesNeeded)
    {
        juce::FloatVectorOperations::clear (samples, numSamples);
        return;
    }

    s.outputFifo.Read (samples, bytesNeeded);
}

void RNNDenoiser::denoiseFrame (float* samples) noexcept
{
    if (denoiseState != nullptr)
        rnnoise_process_frame (denoiseState.get(), samples, samples);
}

int RNNDenoiser::getFrameDelay() const noexcept
{
    return TAVRIK_RNNOISE_DELAY_SAMPLES;
}

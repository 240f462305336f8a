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

// What a setting from outside means when it is no number: NaN is the
// default, an infinity the nearer end.
float settingOf (float value, float low, float high, float whenNaN) noexcept
{
    return std::isnan (value) ? whenNaN : juce::jlimit (low, high, value);
}

// The gate's threshold as the engine plays it: 0 is off.
float gateThresholdOf (const RNNDenoiser::Settings& settings) noexcept
{
    return settingOf (settings.gateThreshold, 0.0f, 1.0f, 0.0f);
}

// out (1 - w) + other w in place, keep being 1 - w: exact at either end, out
// as it was at 0 and other at 1.
void blend (float* out, const float* other, const float* weights, const float* keep, int numSamples) noexcept
{
    juce::FloatVectorOperations::multiply (out, keep, numSamples);
    juce::FloatVectorOperations::addWithMultiply (out, other, weights, numSamples);
}

void complement (float* keep, const float* weights, int numSamples) noexcept
{
    juce::FloatVectorOperations::negate (keep, weights, numSamples);
    juce::FloatVectorOperations::add (keep, 1.0f, numSamples);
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
    logger.log ("Successfully initialized denoiser");
}

RNNDenoiser::~RNNDenoiser()
{
    logger.log ("Stopped denoiser");
}

void RNNDenoiser::resetDenoiseStates ([[maybe_unused]] Stream& s) noexcept
{
#if TAVRIK_RNNOISE_RESET_IN_PLACE
    for (auto& lane : s.lanes)
        if (lane->state != nullptr)
            tavrik_rnnoise_reset (lane->state.get());
#endif
    // An installed RNNoise hides its state's layout and can only make a new
    // state, which allocates: a reset on the audio thread then leaves RNNoise's
    // memory as it is, and prepare() makes new states instead.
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
    const int numLanes = juce::jmax (1, (int) spec.numChannels);
    s.active = std::isfinite (sampleRate) && sampleRate >= minSampleRate && sampleRate <= maxSampleRate;
    const double newRatio = s.active ? frameRate / sampleRate : 1.0;
    s.resampling = s.active && newRatio != 1.0;
    s.maxChunk = juce::jmax (1, (int) spec.maximumBlockSize);
    s.wet.setSize (numLanes, s.maxChunk);
    s.gateGains.setSize (numLanes, s.maxChunk);
    s.scratch.setSize (8, s.maxChunk);

    for (int i = 0; i < numLanes; ++i)
        s.lanes.push_back (std::make_unique<Lane>());

    const int newFade = s.active ? juce::jmax (1, juce::roundToInt (fadeSeconds * sampleRate)) : 1;
    s.bypass.setLength (newFade);
    s.strength.reset (newFade);

    for (auto& lane : s.lanes)
        lane->ownStream.setLength (newFade);

    double newLatency = 0.0;

    if (! s.active)
    {
        logger.log ("Unsupported sample rate: the output stays silent");
    }
    else
    {
        s.frame.resize (frameSize);

        bool ready = true;

        if (s.resampling)
        {
            for (auto& lane : s.lanes)
                ready = ready && lane->inputResampler.prepare (sampleRate, frameRate, s.maxChunk)
                              && lane->outputResampler.prepare (frameRate, sampleRate, frameSize);
        }

        const auto& first = *s.lanes.front();

        if (ready && s.resampling)
        {
            s.inputScale = (float) (toRNNoiseScale / first.inputResampler.getGain());
            // The converter is linear: its gain is made up before it, in the same pass as the scaling.
            s.outputScale = (float) (fromRNNoiseScale / first.outputResampler.getGain());
            s.inputConverted.resize (first.inputResampler.getMaxOutputPerCall());
            s.outputConverted.resize (first.outputResampler.getMaxOutputPerCall());
        }
        else
        {
            s.inputConverted.resize (s.maxChunk);
        }

        // How long a frame lasts in host samples, by the converters' own fraction
        // of the rates: a rate that no fraction with small terms gives exactly
        // (960960 Hz runs as 20/1) is resampled, and delayed, by that fraction.
        const double hostPerFrameSample = s.resampling ? first.inputResampler.getStep() : 1.0;

        // A sample that starts a frame waits for the frame's other 479 before it can
        // be denoised. Priming the output with that wait, in host samples, means a
        // block never finds the output short, whatever sizes the host sends. The
        // converters' rounding can cost one more sample on each side.
        const int priming = s.resampling ? (int) std::ceil (frameSize * hostPerFrameSample) + 1
                                         : frameSize - 1;

        const int maxInputPerChunk = s.resampling ? first.inputResampler.getMaxOutputPerCall() : s.maxChunk;
        const int maxOutputPerFrame = s.resampling ? first.outputResampler.getMaxOutputPerCall() : frameSize;
        const int inputCapacity = frameSize + maxInputPerChunk;
        const int outputCapacity = priming + s.maxChunk + 2 * maxOutputPerFrame;
        // Each frame queues at least this many host samples: the most frames
        // that can wait in the output at once follows from its size.
        const int leastPerFrame = juce::jmax (1, (int) std::floor (frameSize * hostPerFrameSample) - 1);

        for (auto& lane : s.lanes)
        {
            if (! lane->inputFifo.Create (inputCapacity * (int) sizeof (float)))
            {
                logger.log ("Error creating internal input buffer");
                ready = false;
            }

            if (! lane->outputFifo.Create (outputCapacity * (int) sizeof (float)))
            {
                logger.log ("Error creating internal output buffer");
                ready = false;
            }

            lane->gate.prepare (outputCapacity / leastPerFrame + 4);
            lane->state.reset (rnnoise_create (nullptr));
        }

        s.silence.assign ((size_t) juce::jmax (inputCapacity, outputCapacity), 0.0f);

        if (ready && s.resampling)
        {
            // Converting makes the delay fractional, and the host can only be
            // told, and the bypassed path only delayed by, whole samples: the
            // way in is lengthened until the delay is whole. Each part of the
            // delay is a multiple of that converter's finest step.
            const double unconverted = priming + getFrameDelay() * hostPerFrameSample;
            const double converted = unconverted + first.inputResampler.getLatency() + first.outputResampler.getOutputLatency();
            const double shortBy = std::ceil (converted - wholeTolerance) - converted;

            if (shortBy > wholeTolerance)
            {
                const int steps = juce::roundToInt (shortBy / first.inputResampler.getLatencyStep());

                for (auto& lane : s.lanes)
                    ready = ready && lane->inputResampler.prepare (sampleRate, frameRate, s.maxChunk, steps);
            }

            // The gate's frames play as late as the converter back delays them.
            s.gateShift = juce::roundToInt (first.outputResampler.getOutputLatency());
        }

        if (ready)
        {
            s.priming.assign ((size_t) priming, 0.0f);
            newLatency = priming + getFrameDelay() * hostPerFrameSample;

            if (s.resampling)
                newLatency += first.inputResampler.getLatency() + first.outputResampler.getOutputLatency();
        }
        else
        {
            s.active = false;
        }
    }

    // As many as the lanes: a stream prepared for no channels still plays one.
    s.dry.prepare (numLanes, juce::roundToInt (newLatency));
    restart (s);

    {
        // A fresh stream: nothing heard before this preparation may come out after it.
        const juce::ScopedLock hold (lock);
        std::swap (stream, fresh);
        ratio = newRatio;
        exactLatency = newLatency;
        latencySamples = juce::roundToInt (newLatency);
        fadeSamples = newFade;
    }

    gateOpen = false;
    fresh.reset(); // the old stream, freed outside the lock
    logger.log ("Reset denoiser buffers");
}

void RNNDenoiser::restart (Stream& s) noexcept
{
    for (size_t i = 0; i < s.lanes.size(); ++i)
    {
        auto& lane = *s.lanes[i];
        lane.inputFifo.Clear();
        lane.outputFifo.Clear();

        if (! s.priming.empty())
            lane.outputFifo.Write (s.priming.data(), (int) s.priming.size() * (int) sizeof (float));

        lane.inputResampler.reset();
        lane.outputResampler.reset();
        lane.gate.reset ((std::int64_t) s.priming.size(), s.gateShift);
        lane.ownStream.snapTo (false);
        lane.warmUp = 0;
        lane.running = i == 0;
        lane.gated = false;
    }

    s.dry.reset();
    s.fresh = true;
}

void RNNDenoiser::reset()
{
    const juce::ScopedLock hold (lock);

    if (stream != nullptr)
    {
        restart (*stream);
        resetDenoiseStates (*stream);
    }
}

void RNNDenoiser::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    Settings settings;
    settings.bypassed = context.isBypassed;
    process (context, settings);
}

void RNNDenoiser::process (const juce::dsp::ProcessContextReplacing<float>& context, const Settings& settings) noexcept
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
        if (! settings.bypassed)
            output.clear();

        return;
    }

    // Hosts may exceed the size they prepared for; the buffers are sized for it.
    const auto numSamples = output.getNumSamples();
    const auto maxChunk = (size_t) stream->maxChunk;

    for (size_t start = 0; start < numSamples; start += maxChunk)
        processChunk (*stream, output.getSubBlock (start, juce::jmin (maxChunk, numSamples - start)), settings);

    // Bypassed, the gate mutes nothing, whatever it would do.
    gateOpen.store (! settings.bypassed && gateThresholdOf (settings) > 0.0f && stream->lanes.front()->gate.getGain() >= 0.5f,
                    std::memory_order_relaxed);
}

void RNNDenoiser::followSettings (Stream& s, const Settings& settings, int numSamples) noexcept
{
    const auto strength = settingOf (settings.strength, 0.0f, 1.0f, 1.0f);
    const bool each = settings.eachChannel;

    if (s.fresh)
    {
        s.fresh = false;
        s.bypass.snapTo (settings.bypassed);
        s.strength.setCurrentAndTargetValue (strength);

        // Closed from the first sample when on; when off, nothing to open.
        if (gateThresholdOf (settings) <= 0.0f)
            for (auto& lane : s.lanes)
                lane->gate.startOpen();

        for (size_t i = 1; i < s.lanes.size(); ++i)
        {
            s.lanes[i]->running = each;
            s.lanes[i]->ownStream.snapTo (each);
        }

        return;
    }

    s.bypass.setTarget (settings.bypassed);
    s.strength.setTargetValue (strength);

    for (size_t i = 1; i < s.lanes.size(); ++i)
    {
        auto& lane = *s.lanes[i];

        if (each)
        {
            if (! lane.running)
            {
                joinChannelZero (s, lane);
                lane.running = true;
                // Until its own audio has come through, the lane plays silence
                // and channel 0's stream stays on.
                lane.warmUp = latencySamples;
            }

            if (lane.warmUp > 0)
                lane.warmUp -= numSamples;
            else
                lane.ownStream.setTarget (true);
        }
        else
        {
            lane.warmUp = 0;
            lane.ownStream.setTarget (false);

            if (lane.ownStream.isSteadyAt (false))
                lane.running = false;
        }
    }
}

// A lane that starts mid-stream takes on the first lane's place in it: as much
// waiting in each FIFO (as silence) and the converters at the same point of
// their cycles, so that every block it gives as many samples as the first.
void RNNDenoiser::joinChannelZero (Stream& s, Lane& lane) noexcept
{
    const auto& first = *s.lanes.front();

    lane.inputFifo.Clear();
    lane.inputFifo.Write (s.silence.data(), first.inputFifo.GetAvailable());
    lane.outputFifo.Clear();
    lane.outputFifo.Write (s.silence.data(), first.outputFifo.GetAvailable());
    lane.inputResampler.alignWith (first.inputResampler);
    lane.outputResampler.alignWith (first.outputResampler);
    lane.gate.copyFrom (first.gate);
#if TAVRIK_RNNOISE_RESET_IN_PLACE
    if (lane.state != nullptr)
        tavrik_rnnoise_reset (lane.state.get());
#endif
}

void RNNDenoiser::processChunk (Stream& s, const juce::dsp::AudioBlock<float>& block, const Settings& settings) noexcept
{
    const int numSamples = (int) block.getNumSamples();
    const int numChannels = (int) block.getNumChannels();
    const int numLanes = juce::jmin ((int) s.lanes.size(), numChannels);

    followSettings (s, settings, numSamples);

    const float threshold = gateThresholdOf (settings);
    const float framesPerMs = (float) (frameRate / frameSize / 1000.0);
    const int holdFrames = juce::roundToInt (settingOf (settings.gateHoldMs, 0.0f, 60000.0f, 200.0f) * framesPerMs);

    for (int channel = 0; channel < numLanes; ++channel)
    {
        if (! s.lanes[(size_t) channel]->running)
            continue;

        float* const wet = s.wet.getWritePointer (channel);
        juce::FloatVectorOperations::copy (wet, block.getChannelPointer ((size_t) channel), numSamples);
        denoiseChannel (s, channel, wet, numSamples, threshold, holdFrames);
    }

    // The dry path is fed whether bypassed or not, so that entering bypass
    // plays on from the very sample the denoised stream had reached.
    s.dry.process (block);

    for (auto channel = s.dry.getNumChannels(); channel < numChannels; ++channel)
        juce::FloatVectorOperations::copy (block.getChannelPointer ((size_t) channel), block.getChannelPointer (0), numSamples);

    float* const bypassWeights = s.scratch.getWritePointer (0);
    float* const bypassKeep = s.scratch.getWritePointer (6);
    const bool switching = s.bypass.fill (bypassWeights, numSamples);

    if (switching)
        complement (bypassKeep, bypassWeights, numSamples);

    // The denoised stream's strength: weights of the wet signal, then of the dry.
    float* const wetWeights = s.scratch.getWritePointer (1);
    float* const dryWeights = s.scratch.getWritePointer (2);

    // Whether this block's strength moves, asked before the ramp moves on: a
    // ramp that ends inside the block still weighs its first samples.
    s.strengthMoving = s.strength.isSmoothing();

    if (s.strengthMoving)
    {
        for (int i = 0; i < numSamples; ++i)
            wetWeights[i] = s.strength.getNextValue();

        complement (dryWeights, wetWeights, numSamples);
    }

    if (! switching && s.bypass.isSteadyAt (true))
    {
        for (int channel = 1; channel < numLanes; ++channel)
            s.lanes[(size_t) channel]->ownStream.skip (numSamples);

        return;
    }

    float* const dryCopy = s.scratch.getWritePointer (3);
    float* const ownMix = s.scratch.getWritePointer (4);
    float* const ownWeights = s.scratch.getWritePointer (5);
    float* const ownKeep = s.scratch.getWritePointer (7);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* const out = block.getChannelPointer ((size_t) channel);
        auto* const lane = channel > 0 && channel < numLanes ? s.lanes[(size_t) channel].get() : nullptr;
        const bool fadingSource = lane != nullptr && ! lane->ownStream.isSteady();
        const int source = lane != nullptr && lane->ownStream.isSteadyAt (true) ? channel : 0;

        if (! switching && ! fadingSource)
        {
            mixChannel (s, source, out, out, numSamples);
            continue;
        }

        juce::FloatVectorOperations::copy (dryCopy, out, numSamples);
        mixChannel (s, source, dryCopy, out, numSamples);

        if (fadingSource)
        {
            // From channel 0's stream (weight 0) to the channel's own (weight 1).
            mixChannel (s, channel, dryCopy, ownMix, numSamples);
            lane->ownStream.fill (ownWeights, numSamples);
            complement (ownKeep, ownWeights, numSamples);
            blend (out, ownMix, ownWeights, ownKeep, numSamples);
        }

        if (switching)
            blend (out, dryCopy, bypassWeights, bypassKeep, numSamples); // from the denoised mix (0) to the dry path (1)
    }
}

// The lane's denoised signal mixed with this channel's dry one by strength and
// gated: in place when dry and out are the same. At full strength it is the
// denoised signal as it stands, at none the dry one, bit for bit.
void RNNDenoiser::mixChannel (Stream& s, int lane, const float* dry, float* out, int numSamples) noexcept
{
    const float* const wet = s.wet.getReadPointer (lane);

    if (s.strengthMoving)
    {
        juce::FloatVectorOperations::multiply (out, dry, s.scratch.getReadPointer (2), numSamples);
        juce::FloatVectorOperations::addWithMultiply (out, wet, s.scratch.getReadPointer (1), numSamples);
    }
    else
    {
        const float strength = s.strength.getTargetValue();

        if (strength >= 1.0f)
            juce::FloatVectorOperations::copy (out, wet, numSamples);
        else if (strength <= 0.0f)
            juce::FloatVectorOperations::copy (out, dry, numSamples);
        else
        {
            juce::FloatVectorOperations::multiply (out, dry, 1.0f - strength, numSamples);
            juce::FloatVectorOperations::addWithMultiply (out, wet, strength, numSamples);
        }
    }

    if (s.lanes[(size_t) lane]->gated)
        juce::FloatVectorOperations::multiply (out, s.gateGains.getReadPointer (lane), numSamples);
}

void RNNDenoiser::denoiseChannel (Stream& s, int channel, float* const samples, int numSamples, float threshold, int holdFrames) noexcept
{
    auto& lane = *s.lanes[(size_t) channel];
    float* const converted = s.inputConverted.getRawDataPointer();

    int numConverted = numSamples;

    if (s.resampling)
    {
        numConverted = lane.inputResampler.process (samples, numSamples, converted);
        juce::FloatVectorOperations::multiply (converted, s.inputScale, numConverted);
    }
    else
    {
        juce::FloatVectorOperations::multiply (converted, samples, s.inputScale, numSamples);
    }

    lane.inputFifo.Write (converted, numConverted * (int) sizeof (float));

    float* const frame = s.frame.getRawDataPointer();

    while (lane.inputFifo.GetAvailable() >= frameBytes)
    {
        lane.inputFifo.Read (frame, frameBytes);
        sanitise (frame, frameSize);
        const float voice = denoiseFrame (channel, frame);
        juce::FloatVectorOperations::multiply (frame, s.outputScale, frameSize);
        int numQueued = frameSize;

        if (s.resampling)
        {
            float* const back = s.outputConverted.getRawDataPointer();
            numQueued = lane.outputResampler.process (frame, frameSize, back);
            lane.outputFifo.Write (back, numQueued * (int) sizeof (float));
        }
        else
        {
            lane.outputFifo.Write (frame, frameBytes);
        }

        lane.gate.addFrame (voice, threshold, holdFrames, numQueued);
    }

    // Gains of a gate that is off are 1 and cost nothing; a gate just turned
    // off opens over its queued frames before it stops being applied.
    lane.gated = lane.gate.fill (s.gateGains.getWritePointer (channel), numSamples);

    const int bytesNeeded = numSamples * (int) sizeof (float);

    if (lane.outputFifo.GetAvailable() < bytesNeeded)
    {
        juce::FloatVectorOperations::clear (samples, numSamples);
        return;
    }

    lane.outputFifo.Read (samples, bytesNeeded);
}

float RNNDenoiser::denoiseFrame (int channel, float* samples) noexcept
{
    auto& lane = *stream->lanes[(size_t) channel];
    return lane.state != nullptr ? rnnoise_process_frame (lane.state.get(), samples, samples) : 0.0f;
}

int RNNDenoiser::getFrameDelay() const noexcept
{
    return TAVRIK_RNNOISE_DELAY_SAMPLES;
}

#pragma once

#include "CrossfadeRamp.h"
#include "DryDelay.h"
#include "StreamingResampler.h"
#include "VoiceGate.h"
#include "support/Errors.h"
#include "log/BackgroundLogger.h"
#include "support/CKvlRingBuffer.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

struct DenoiseState;

/** Removes noise from the host's audio with RNNoise.

    RNNoise works on 480-sample frames at 48 kHz; the host sends blocks of any
    length at its own rate. The engine converts a channel to 48 kHz, queues it
    into whole frames, denoises every complete frame and converts it back: by
    default channel 0 alone, its result played on every channel; with
    eachChannel, every channel through its own RNNoise, exactly as a mono
    stream of that channel alone would be.

    The output FIFO is primed at preparation with just enough silence that a
    block of any size, in any sequence, always finds its samples waiting, so
    the output is the denoised input delayed by a constant getLatencySamples().
    Every channel of the input is also delayed by exactly that much: the dry
    path, lined up with the denoised one to the sample. Strength mixes the two;
    bypassed, the dry path alone plays, and the engine runs on, so that leaving
    bypass continues the denoised stream: switching never moves the track in
    time. Each switch between the paths, and between a channel's sources, is a
    short crossfade (getFadeSamples()), so none clicks; once it is over, the
    output is exactly the one path.

    The voice gate (VoiceGate) mutes each denoised stream where RNNoise hears
    no voice, with the same latency.

    prepare() runs on the preparing thread; it builds the new buffers there and
    swaps them in under the engine's lock, so an audio thread that is still
    running sees either the old stream or the new one. process() and reset()
    take the same lock and allocate nothing; they may run on the audio thread.
*/
class RNNDenoiser : public juce::dsp::ProcessorBase
{
public:
    /** What the controls ask of a block. */
    struct Settings
    {
        bool bypassed = false;
        /** How much of the denoised signal is heard, 0 to 1, the rest the dry path. */
        float strength = 1.0f;
        /** RNNoise's voice probability below which the gate closes, 0 to 1; 0 is off. */
        float gateThreshold = 0.0f;
        float gateHoldMs = 200.0f;
        bool eachChannel = false;
    };

    explicit RNNDenoiser (Tavrik::Errors<juce::String>& errorRegistry);
    ~RNNDenoiser() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;

    /** The defaults, bypassed as the context says. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) override;
    void process (const juce::dsp::ProcessContextReplacing<float>& context, const Settings& settings) noexcept;

    /** Back to the state the last prepare() left: nothing queued, converters
        and RNNoise as new, the output primed again; the next block plays its
        settings at once, without fading. Logs and allocates nothing. */
    void reset() override;

    /** 48000 divided by the host's sample rate; 1.0 before the first prepare. */
    double getRatio() const noexcept { return ratio; }

    /** Delay from input to output in host samples, as the host should be told. */
    int getLatencySamples() const noexcept { return latencySamples; }

    /** The same delay before rounding: resampling makes it fractional. */
    double getExactLatency() const noexcept { return exactLatency; }

    /** How long a switch fades, in host samples. */
    int getFadeSamples() const noexcept { return fadeSamples; }

    /** Whether the gate is on, not bypassed, and lets channel 0's voice through at the moment; any thread. */
    bool isGateOpen() const noexcept { return gateOpen.load (std::memory_order_relaxed); }

    static constexpr int frameSize = 480;
    static constexpr double frameRate = 48000.0;

    /** 20 ms: well past the period of the lowest hum a fade could chop, and
        short enough that a switch is heard as immediate. */
    static constexpr double fadeSeconds = 0.02;

    /** Host rates outside this range come out silent. */
    static constexpr double minSampleRate = 1000.0;
    static constexpr double maxSampleRate = 1000000.0;

protected:
    /** Denoises one 48 kHz frame of a channel's stream in place, samples in
        the 16-bit range, and returns RNNoise's probability that it is voice. */
    virtual float denoiseFrame (int channel, float* samples) noexcept;

    /** How many 48 kHz samples denoiseFrame delays what it is given. */
    virtual int getFrameDelay() const noexcept;

private:
    struct StateDeleter
    {
        void operator() (DenoiseState*) const noexcept;
    };

    /** One channel's way through RNNoise and back. */
    struct Lane
    {
        CKvlRingBuffer inputFifo;
        CKvlRingBuffer outputFifo;
        StreamingResampler inputResampler;
        StreamingResampler outputResampler;
        std::unique_ptr<DenoiseState, StateDeleter> state;
        VoiceGate gate;
        /** From the channel's own stream to channel 0's, for a channel past the first. */
        CrossfadeRamp ownStream;
        /** Host samples until a lane that joined mid-stream plays its own channel. */
        int warmUp = 0;
        bool running = false;
        bool gated = false;
    };

    /** Everything one preparation sizes: replaced whole by the next one. */
    struct Stream
    {
        std::vector<std::unique_ptr<Lane>> lanes;
        juce::Array<float> frame;
        juce::Array<float> inputConverted;
        juce::Array<float> outputConverted;
        /** Each lane's denoised block, so the block keeps the input for the dry path. */
        juce::AudioBuffer<float> wet;
        /** Each lane's gate gains for the block. */
        juce::AudioBuffer<float> gateGains;
        /** Weights and mixes for the block: strength, the switch, the channel sources. */
        juce::AudioBuffer<float> scratch;
        /** Every channel of the input, delayed by the reported latency: what a bypassed block plays. */
        DryDelay dry;
        /** The silence the output FIFO starts with. */
        std::vector<float> priming;
        std::vector<float> silence;

        CrossfadeRamp bypass;
        juce::SmoothedValue<float> strength;

        float inputScale = 32768.0f;
        float outputScale = 1.0f / 32768.0f;
        bool active = false;
        bool resampling = false;
        bool fresh = true;
        bool strengthMoving = false;
        int maxChunk = 1;
        int gateShift = 0;
    };

    void restart (Stream& stream) noexcept;
    void resetDenoiseStates (Stream& stream) noexcept;
    void followSettings (Stream& stream, const Settings& settings, int numSamples) noexcept;
    void joinChannelZero (Stream& stream, Lane& lane) noexcept;
    void processChunk (Stream& stream, const juce::dsp::AudioBlock<float>& block, const Settings& settings) noexcept;
    void denoiseChannel (Stream& stream, int channel, float* samples, int numSamples, float threshold, int holdFrames) noexcept;
    void mixChannel (Stream& stream, int lane, const float* dry, float* out, int numSamples) noexcept;

    BackgroundLogger logger;
    [[maybe_unused]] Tavrik::Errors<juce::String>& errors; // held for the engine's errors; it reports none yet
    juce::CriticalSection lock;
    std::unique_ptr<Stream> stream;
    std::atomic<bool> gateOpen { false };
    double ratio = 1.0;
    int latencySamples = 0;
    int fadeSamples = 1;
    double exactLatency = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RNNDenoiser)
};

#include "common/AllocationGuard.h"
#include "common/TestSignals.h"
#include "dsp/RNNDenoiser.h"

#include <gtest/gtest.h>
#include <rnnoise.h>

#include <cmath>
#include <cstdio>
#include <array>
#include <thread>

namespace
{
/** The engine with RNNoise replaced by a frame that passes unchanged and
    undelayed: what comes out is then exactly what the engine's buffering and
    conversion make of the input, which can be checked sample for sample. */
class PassThroughDenoiser : public RNNDenoiser
{
public:
    using RNNDenoiser::RNNDenoiser;

protected:
    float denoiseFrame (int, float*) noexcept override { return 1.0f; }
    int getFrameDelay() const noexcept override { return 0; }
};

/** RNNoise replaced by a frame that passes unchanged one frame late, as
    RNNoise's own delay is: the frame's length in host samples then counts in
    the latency too. */
class FrameLateDenoiser : public RNNDenoiser
{
public:
    using RNNDenoiser::RNNDenoiser;

protected:
    float denoiseFrame (int channel, float* samples) noexcept override
    {
        std::swap_ranges (samples, samples + frameSize, previous[(size_t) channel].begin());
        return 1.0f;
    }

    int getFrameDelay() const noexcept override { return frameSize; }

private:
    std::array<std::array<float, frameSize>, 2> previous {};
};

struct Output
{
    std::vector<float> left, right;
    std::int64_t allocations = 0;
};

/** Feeds `left` (and a different right channel, which must not be heard) in
    blocks of the given sizes, as a host would. */
Output run (RNNDenoiser& engine, const std::vector<float>& left, const std::vector<int>& sizes)
{
    Output out;
    juce::AudioBuffer<float> buffer (2, juce::jmax (1, *std::max_element (sizes.begin(), sizes.end())));
    size_t position = 0;

    for (const int size : sizes)
    {
        buffer.setSize (2, size, false, false, true);

        for (int i = 0; i < size; ++i)
        {
            buffer.setSample (0, i, left[position + (size_t) i]);
            buffer.setSample (1, i, 0.5f * std::sin (0.01f * (float) (position + (size_t) i)));
        }

        juce::dsp::AudioBlock<float> block (buffer);
        {
            const AllocationGuard::ScopedAudioThread audioThread;
            engine.process (juce::dsp::ProcessContextReplacing<float> (block));
            out.allocations += audioThread.counts().allocations + audioThread.counts().frees;
        }

        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + size);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + size);
        position += (size_t) size;
    }

    return out;
}

juce::dsp::ProcessSpec spec (double rate, int maxBlock)
{
    return { rate, (juce::uint32) maxBlock, 2 };
}

//==============================================================================
struct StreamCase
{
    double rate;
    int maxBlock;
    int constantBlock; // 0: random sizes from 1 to maxBlock
    int hostBlockLimit = 0; // > 0: the host prepares this maximum and then sends larger blocks
    bool frameLate = false; // RNNoise's one-frame delay kept in the stand-in
};

std::string caseName (const testing::TestParamInfo<StreamCase>& info)
{
    const auto& c = info.param;
    return std::to_string ((int) c.rate) + "Hz_" + (c.constantBlock > 0 ? "block" + std::to_string (c.constantBlock) : "random1to" + std::to_string (c.maxBlock))
         + (c.hostBlockLimit > 0 ? "_preparedFor" + std::to_string (c.hostBlockLimit) : "");
}

class EngineStream : public testing::TestWithParam<StreamCase>
{
};

// Whatever the rate and however the host cuts the stream, the output is the
// input delayed by exactly the reported latency: no sample lost, repeated or
// replaced by silence, both channels the same, and nothing allocated.
TEST_P (EngineStream, OutputIsTheInputDelayedByTheReportedLatency)
{
    const auto& c = GetParam();
    Tavrik::Errors<juce::String> errors;
    std::unique_ptr<RNNDenoiser> standIn;
    if (c.frameLate)
        standIn = std::make_unique<FrameLateDenoiser> (errors);
    else
        standIn = std::make_unique<PassThroughDenoiser> (errors);

    auto& engine = *standIn;
    engine.prepare (spec (c.rate, c.hostBlockLimit > 0 ? c.hostBlockLimit : c.maxBlock));

    // The delay is whole: what the host is told is what the denoised path
    // does, and a bypass switch or a dry/wet mix lines up to the sample.
    const int delay = engine.getLatencySamples();
    ASSERT_GT (delay, 0);
    EXPECT_NEAR (engine.getExactLatency(), delay, 0.01);

    const int total = juce::jmax ((int) (0.4 * c.rate), 6 * c.maxBlock) + delay;
    const TestSignals::BandLimited signal (c.rate);
    std::vector<float> input ((size_t) total);
    for (int n = 0; n < total; ++n)
        input[(size_t) n] = (float) signal.at (n);

    const auto out = run (engine, input, TestSignals::blockSizes (total, c.constantBlock, c.maxBlock));

    EXPECT_EQ (out.allocations, 0);
    EXPECT_EQ (out.left, out.right);

    // Skip the start, where the converters' kernels still hold the silence from before the stream.
    const double hostPerFrameSample = c.rate / RNNDenoiser::frameRate;
    const int settled = (int) std::ceil (delay + 2.0 * (100.0 + 100.0 * hostPerFrameSample)) + 4;
    ASSERT_LT (settled, total - 1000);

    double worst = 0.0;
    int worstAt = -1;

    for (int t = settled; t < total; ++t)
    {
        const double error = std::abs (out.left[(size_t) t] - signal.at (t - delay));
        if (! (error <= worst))
        {
            worst = error;
            worstAt = t;
        }
    }

    EXPECT_LT (worst, 5.0e-5) << "at output sample " << worstAt << " of " << total;
}

INSTANTIATE_TEST_SUITE_P (
    RatesAndBlocks,
    EngineStream,
    testing::ValuesIn ([]
                       {
                           std::vector<StreamCase> cases;
                           for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
                           {
                               for (const int block : { 1, 64, 480, 512, 1024, 4096, 8192 })
                                   cases.push_back ({ rate, block, block });

                               cases.push_back ({ rate, 512, 0 });
                               cases.push_back ({ rate, 4096, 0 });
                               cases.push_back ({ rate, 1000, 1000, 256 });
                           }
                           return cases; }()),
    caseName);

// The ends of the supported range, and host rates that are not whole numbers.
INSTANTIATE_TEST_SUITE_P (
    ExtremeAndFractionalRates,
    EngineStream,
    testing::Values (StreamCase{ 1000.0, 512, 0 },
                     StreamCase{ 44100.5, 512, 0 },
                     StreamCase{ 95999.75, 1024, 1024 },
                     StreamCase{ 1000000.0, 4096, 0 },
                     // A frame's length in host samples counts in the latency, by the
                     // converters' fraction where no small one gives the rate exactly.
                     StreamCase{ 44100.0, 512, 0, 0, true },
                     StreamCase{ 96000.0, 1024, 0, 0, true },
                     StreamCase{ 960960.0, 4096, 0, 0, true },
                     StreamCase{ 960500.0, 4096, 0, 0, true }),
    [] (const testing::TestParamInfo<StreamCase>& info)
    { return juce::String (info.param.rate, 2).replaceCharacter ('.', '_').toStdString() + "Hz_" + std::to_string (info.index); });

//==============================================================================
struct BypassCase
{
    double rate;
    int maxBlock;
    int constantBlock; // 0: random sizes from 1 to maxBlock
};

class EngineBypass : public testing::TestWithParam<BypassCase>
{
};

// Bypass switched at random blocks: once a switch's fade is over, a bypassed
// block is the input delayed by the reported latency, to the sample and on
// every channel, and the others go on with the converted stream as if bypass
// had never been on. The two paths lie within half a sample of each other, so
// switching never moves the audio; during a fade each channel lies between them.
TEST_P (EngineBypass, BypassedBlocksAreTheInputOnTheDenoisedTimeline)
{
    const auto& c = GetParam();
    Tavrik::Errors<juce::String> errors;
    PassThroughDenoiser engine (errors);
    engine.prepare (spec (c.rate, c.maxBlock));

    const double delay = engine.getExactLatency();
    const int latency = engine.getLatencySamples();
    const int fade = engine.getFadeSamples();
    EXPECT_NEAR (delay, latency, 0.01);
    EXPECT_EQ (fade, juce::roundToInt (RNNDenoiser::fadeSeconds * c.rate));

    const int total = juce::jmax ((int) (0.4 * c.rate), 12 * c.maxBlock) + latency;
    const TestSignals::BandLimited signal (c.rate);
    std::vector<float> input ((size_t) total);
    for (int n = 0; n < total; ++n)
        input[(size_t) n] = (float) signal.at (n);

    juce::AudioBuffer<float> buffer (2, c.maxBlock);
    juce::Random random (11);
    const double hostPerFrameSample = c.rate / RNNDenoiser::frameRate;
    const int settled = (int) std::ceil (delay + 2.0 * (100.0 + 100.0 * hostPerFrameSample)) + 4;
    size_t position = 0;
    bool bypassed = false;
    int nextSwitch = fade / 2;
    int lastSwitch = -fade;
    int steadyBypassed = 0, fading = 0;
    double worstWet = 0.0;
    std::int64_t allocations = 0;

    for (const int size : TestSignals::blockSizes (total, c.constantBlock, c.maxBlock))
    {
        buffer.setSize (2, size, false, false, true);
        for (int i = 0; i < size; ++i)
        {
            buffer.setSample (0, i, input[position + (size_t) i]);
            buffer.setSample (1, i, -0.5f * input[position + (size_t) i]);
        }

        // Some switches land inside the last one's fade and turn it round.
        if ((int) position >= nextSwitch)
        {
            bypassed = ! bypassed;
            lastSwitch = (int) position;
            nextSwitch = (int) position + fade / 3 + random.nextInt (3 * fade);
        }

        juce::dsp::AudioBlock<float> block (buffer);
        juce::dsp::ProcessContextReplacing<float> context (block);
        context.isBypassed = bypassed;
        {
            const AllocationGuard::ScopedAudioThread audioThread;
            engine.process (context);
            allocations += audioThread.counts().allocations + audioThread.counts().frees;
        }

        for (int i = 0; i < size; ++i)
        {
            const auto t = (int) position + i;
            const float dry = t < latency ? 0.0f : input[(size_t) (t - latency)];
            const float left = buffer.getSample (0, i), right = buffer.getSample (1, i);

            if (t - lastSwitch < fade)
            {
                ++fading;
                if (t >= settled)
                {
                    // Left: both paths are the same signal. Right: its own dry or the left's denoised.
                    ASSERT_NEAR (left, dry, 5.0e-5) << "left, fading, sample " << t;
                    ASSERT_GE (right, std::min (-0.5f * dry, dry) - 5.0e-5f) << "right, fading, sample " << t;
                    ASSERT_LE (right, std::max (-0.5f * dry, dry) + 5.0e-5f) << "right, fading, sample " << t;
                }
            }
            else if (bypassed)
            {
                ++steadyBypassed;
                ASSERT_EQ (left, dry) << "left, sample " << t;
                ASSERT_EQ (right, -0.5f * dry) << "right, sample " << t;
            }
            else
            {
                ASSERT_EQ (right, left) << "sample " << t;
                if (t >= settled)
                    worstWet = juce::jmax (worstWet, (double) std::abs (left - signal.at (t - latency)));
            }
        }

        position += (size_t) size;
    }

    EXPECT_GT (steadyBypassed, fade);
    EXPECT_GT (fading, 2 * fade);
    EXPECT_LT (worstWet, 5.0e-5);
    EXPECT_EQ (allocations, 0);
}

INSTANTIATE_TEST_SUITE_P (
    RatesAndBlocks,
    EngineBypass,
    testing::ValuesIn ([]
                       {
                           std::vector<BypassCase> cases;
                           for (const double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
                               for (const auto& [maxBlock, constant] : { std::pair { 1, 1 }, { 512, 512 }, { 4096, 0 } })
                                   cases.push_back ({ rate, maxBlock, constant });
                           return cases; }()),
    [] (const testing::TestParamInfo<BypassCase>& info)
    {
        const auto& c = info.param;
        return std::to_string ((int) c.rate) + "Hz_" + (c.constantBlock > 0 ? "block" + std::to_string (c.constantBlock) : "random1to" + std::to_string (c.maxBlock));
    });

// A transport stop resets the engine: what follows comes out exactly as from
// an engine that has only just been prepared, bypassed or not, without a
// single allocation.
TEST (RNNDenoiser, ResetStartsAFreshStreamWithoutAllocating)
{
    // Half a second bypassed, then the effect: both paths must start afresh.
    auto play = [] (RNNDenoiser& engine, const std::vector<float>& input)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (1, 512);

        for (size_t start = 0; start + 512 <= input.size(); start += 512)
        {
            buffer.copyFrom (0, 0, input.data() + start, 512);
            juce::dsp::AudioBlock<float> block (buffer);
            juce::dsp::ProcessContextReplacing<float> context (block);
            context.isBypassed = start < input.size() / 4;
            engine.process (context);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }

        return out;
    };

    for (const double rate : { 48000.0, 44100.0 })
    {
        const auto voice = TestSignals::voice (rate, (int) rate * 3);
        const std::vector<float> first (voice.begin() + (long) rate, voice.end());
        const std::vector<float> second (voice.begin(), voice.begin() + 2 * (long) rate);

        Tavrik::Errors<juce::String> errors;
        RNNDenoiser used (errors), fresh (errors);
        used.prepare (spec (rate, 512));
        fresh.prepare (spec (rate, 512));
        play (used, first);

        {
            const AllocationGuard::ScopedAudioThread audioThread;
            used.reset();
            EXPECT_EQ (audioThread.counts().allocations + audioThread.counts().frees, 0) << rate;
        }

        EXPECT_EQ (play (used, second), play (fresh, second)) << rate;
    }
}

// Some hosts prepare again while their audio thread is still running. The
// audio thread must see either the old stream or the new one, never buffers
// being freed or rebuilt under it (AddressSanitizer and ThreadSanitizer runs
// of this test show it).
TEST (RNNDenoiser, PreparingWhileTheAudioThreadRunsIsSafe)
{
    Tavrik::Errors<juce::String> errors;
    RNNDenoiser engine (errors);
    engine.prepare (spec (48000.0, 512));

    std::atomic<bool> done { false };
    std::atomic<int> nonFinite { 0 }, blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 700);
                           juce::Random random (3);
                           while (! done)
                           {
                               const int size = 1 + random.nextInt (700);
                               for (int i = 0; i < size; ++i)
                                   buffer.setSample (0, i, random.nextFloat() - 0.5f);
                               juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) size);
                               juce::dsp::ProcessContextReplacing<float> context (block);
                               context.isBypassed = random.nextBool();
                               engine.process (context);
                               for (int i = 0; i < size; ++i)
                                   nonFinite += std::isfinite (buffer.getSample (0, i)) ? 0 : 1;
                               ++blocks;
                           } });

    const double rates[] { 44100.0, 48000.0, 96000.0, 22050.0, 0.0 };
    // Each new stream is used by a few blocks before it is replaced.
    auto letThreeBlocksThrough = [&blocks]
    {
        for (const int target = blocks + 3; blocks < target;)
            std::this_thread::yield();
    };

    for (int round = 0; round < 60; ++round)
    {
        engine.prepare (spec (rates[round % 5], 64 << (round % 5)));
        letThreeBlocksThrough();
        engine.reset();
        letThreeBlocksThrough();
    }

    done = true;
    audio.join();
    EXPECT_EQ (nonFinite, 0);
}

//==============================================================================
std::vector<float> referenceRNNoise (const std::vector<float>& input)
{
    auto* state = rnnoise_create (nullptr);
    std::vector<float> out (input.size(), 0.0f);
    float frame[RNNDenoiser::frameSize];

    for (size_t start = 0; start + RNNDenoiser::frameSize <= input.size(); start += RNNDenoiser::frameSize)
    {
        for (int i = 0; i < RNNDenoiser::frameSize; ++i)
            frame[i] = input[start + (size_t) i] * 32768.0f;

        rnnoise_process_frame (state, frame, frame);

        for (int i = 0; i < RNNDenoiser::frameSize; ++i)
            out[start + (size_t) i] = frame[i] / 32768.0f;
    }

    rnnoise_destroy (state);
    return out;
}

// At 48 kHz nothing is resampled: the output must be RNNoise's own output on the
// same frames, shifted by the buffering the engine adds, bit for bit.
TEST (RNNDenoiser, MatchesRNNoiseCalledDirectlyOnTheSameFramesAt48kHz)
{
    const auto input = TestSignals::voice (48000.0, 48000 * 2);
    const auto reference = referenceRNNoise (input);

    for (const auto& [constantBlock, maxBlock] : { std::pair { 480, 480 }, { 512, 512 }, { 0, 1024 }, { 1, 1 } })
    {
        Tavrik::Errors<juce::String> errors;
        RNNDenoiser engine (errors);
        engine.prepare (spec (48000.0, maxBlock));
        const auto out = run (engine, input, TestSignals::blockSizes ((int) input.size(), constantBlock, maxBlock));

        const int buffering = engine.getLatencySamples() - TAVRIK_RNNOISE_DELAY_SAMPLES;
        ASSERT_GE (buffering, 0);

        int mismatches = 0;
        for (size_t t = 0; t < out.left.size(); ++t)
        {
            const float expected = t < (size_t) buffering ? 0.0f : reference[t - (size_t) buffering];
            mismatches += out.left[t] != expected ? 1 : 0;
        }

        EXPECT_EQ (mismatches, 0) << "block " << constantBlock << ", max " << maxBlock;
        EXPECT_EQ (out.allocations, 0);
    }
}

// With the real RNNoise in the loop, the voice comes out delayed by the latency
// the engine reports, at the native rate and at converted ones alike.
TEST (RNNDenoiser, RealRNNoiseDelaysTheVoiceByTheReportedLatency)
{
    for (const double rate : { 8000.0, 16000.0, 44100.0, 48000.0, 96000.0 })
    {
        const auto input = TestSignals::voice (rate, (int) rate * 2);
        Tavrik::Errors<juce::String> errors;
        RNNDenoiser engine (errors);
        engine.prepare (spec (rate, 512));
        const auto out = run (engine, input, TestSignals::blockSizes ((int) input.size(), 512, 512));

        const int latency = engine.getLatencySamples();
        const int lag = TestSignals::bestLag (input, out.left, latency - 20, latency + 20);
        EXPECT_NEAR (lag, latency, 1) << rate << " Hz";
    }
}

TEST (RNNDenoiser, ReportsOneFrameOfRNNoiseAndOneFrameOfQueueingAt48kHz)
{
    Tavrik::Errors<juce::String> errors;
    RNNDenoiser engine (errors);
    EXPECT_EQ (engine.getRatio(), 1.0);

    engine.prepare (spec (48000.0, 480));
    EXPECT_EQ (engine.getLatencySamples(), TAVRIK_RNNOISE_DELAY_SAMPLES + 479);

    engine.prepare (spec (44100.0, 512));
    EXPECT_DOUBLE_EQ (engine.getRatio(), 48000.0 / 44100.0);
}

TEST (RNNDenoiser, UnusableSampleRatesGiveSilenceAndNoLatency)
{
    for (const double rate : { 0.0, -44100.0, std::nan (""), 100.0, 5.0e6 })
    {
        Tavrik::Errors<juce::String> errors;
        RNNDenoiser engine (errors);
        engine.prepare (spec (rate, 512));
        EXPECT_EQ (engine.getLatencySamples(), 0) << rate;

        const auto out = run (engine, std::vector<float> (2048, 0.5f), { 512, 512, 512, 512 });
        EXPECT_EQ (std::count (out.left.begin(), out.left.end(), 0.0f), 2048) << rate;
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (RNNDenoiser, BlocksBeforeTheFirstPrepareAreSilent)
{
    Tavrik::Errors<juce::String> errors;
    RNNDenoiser engine (errors);
    const auto out = run (engine, std::vector<float> (1024, 0.5f), { 512, 512 });
    EXPECT_EQ (std::count (out.left.begin(), out.left.end(), 0.0f), 1024);
}

// A new preparation starts a new stream: nothing queued before it comes out after it.
TEST (RNNDenoiser, PrepareDropsTheQueuedAudio)
{
    Tavrik::Errors<juce::String> errors;
    PassThroughDenoiser engine (errors);
    engine.prepare (spec (48000.0, 512));
    run (engine, std::vector<float> (4096, 0.9f), TestSignals::blockSizes (4096, 512, 512));

    engine.prepare (spec (48000.0, 512));
    std::vector<float> fresh (512);
    for (size_t i = 0; i < fresh.size(); ++i)
        fresh[i] = 0.001f * (float) i;

    const auto out = run (engine, fresh, { 512 });
    const int latency = engine.getLatencySamples();
    ASSERT_LT (latency, 512);

    for (int t = 0; t < 512; ++t)
        ASSERT_EQ (out.left[(size_t) t], t < latency ? 0.0f : fresh[(size_t) (t - latency)]) << t;
}

// Denormal input must not turn into denormal output (slow on every CPU that
// follows, and the sign of a filter that never settles).
TEST (RNNDenoiser, DenormalsStayOffTheAudioPath)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        Tavrik::Errors<juce::String> errors;
        RNNDenoiser engine (errors);
        engine.prepare (spec (rate, 512));
        auto input = TestSignals::voice (rate, (int) rate);
        for (size_t i = 0; i < input.size(); i += 2)
            input[i] = 1.0e-40f;

        const auto out = run (engine, input, TestSignals::blockSizes ((int) input.size(), 0, 512));
        const auto denormals = std::count_if (out.left.begin(), out.left.end(), [] (float x) { return x != 0.0f && std::abs (x) < std::numeric_limits<float>::min(); });
        EXPECT_EQ (denormals, 0) << rate;
    }
}

// NaN, infinities and absurd values must not stay in RNNoise's recurrent state:
// at 48 kHz the engine then behaves exactly as if it had been fed silence.
TEST (RNNDenoiser, NonFiniteInputDoesNotPoisonTheEngine)
{
    const auto clean = TestSignals::voice (48000.0, 48000);
    auto poisoned = clean;
    auto silenced = clean;

    for (size_t i = 9600; i < 9600 + 1500; ++i)
    {
        const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
        poisoned[i] = bad[i % 3];
        silenced[i] = 0.0f;
    }

    Tavrik::Errors<juce::String> errors;
    RNNDenoiser a (errors), b (errors);
    a.prepare (spec (48000.0, 512));
    b.prepare (spec (48000.0, 512));
    const auto sizes = TestSignals::blockSizes ((int) clean.size(), 512, 512);
    const auto outA = run (a, poisoned, sizes);
    const auto outB = run (b, silenced, sizes);

    EXPECT_TRUE (std::all_of (outA.left.begin(), outA.left.end(), [] (float x) { return std::isfinite (x); }));
    EXPECT_EQ (outA.left, outB.left);

    // With conversion, the bad samples still never reach the output.
    RNNDenoiser c (errors);
    c.prepare (spec (44100.0, 512));
    const auto outC = run (c, poisoned, TestSignals::blockSizes ((int) clean.size() - 4000, 512, 512));
    EXPECT_TRUE (std::all_of (outC.left.begin(), outC.left.end(), [] (float x) { return std::isfinite (x); }));
}

//==============================================================================
/** Amplitude of the sinusoid with phase phi(n) in y[from, to), fitted with a
    free phase offset, and the power of what is left, relative to it. */
struct Fit
{
    double gainDb;
    double residualDb;
};

template<typename Phase>
Fit fitSinusoid (const std::vector<float>& y, int from, int to, double amplitude, Phase phi)
{
    double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;
    for (int n = from; n < to; ++n)
    {
        const double s = std::sin (phi (n)), c = std::cos (phi (n));
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[(size_t) n] * s;
        yc += y[(size_t) n] * c;
    }

    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    const double fitted = std::hypot (a, b);
    double residual = 0.0;
    for (int n = from; n < to; ++n)
    {
        const double r = y[(size_t) n] - a * std::sin (phi (n)) - b * std::cos (phi (n));
        residual += r * r;
    }

    return { 20.0 * std::log10 (fitted / amplitude),
             10.0 * std::log10 (residual / (to - from) / (0.5 * fitted * fitted) + 1.0e-30) };
}

/** Runs tones through the engine at the host rate GetParam(). */
class ConversionQuality : public testing::TestWithParam<double>
{
protected:
    /** The engine's output for `input`, RNNoise replaced by the identity. */
    std::vector<float> pass (const std::vector<float>& input, double* latency = nullptr) const
    {
        Tavrik::Errors<juce::String> errors;
        PassThroughDenoiser engine (errors);
        engine.prepare (spec (GetParam(), 512));
        if (latency != nullptr)
            *latency = engine.getExactLatency();

        return run (engine, input, TestSignals::blockSizes ((int) input.size(), 512, 512)).left;
    }

    static constexpr double amplitude = 0.5;
    static constexpr double allowedDeviationDb = 0.1;
    static constexpr double allowedSpuriousDb = -90.0;
};

/** Rates whose passband and spurious products are checked. */
class Passband : public ConversionQuality
{
};

/** Rates above 48 kHz, whose content beyond 24 kHz must not come back. */
class Ultrasound : public ConversionQuality
{
};

// What comes back is the tone itself, at its level, and nothing else: no alias
// of it below the lower Nyquist and no image of it above.
TEST_P (Passband, TonesAndASweepComeBackFlatAndClean)
{
    const double rate = GetParam();

    const double top = 0.9 * 0.5 * juce::jmin (rate, RNNDenoiser::frameRate);
    const int total = juce::jmax (16384, (int) (0.25 * rate));
    const int settled = (int) (0.05 * rate) + 4096;
    double worstDeviation = 0.0, worstSpurious = -300.0;

    for (int i = 1; i <= 24; ++i)
    {
        const double omega = juce::MathConstants<double>::twoPi * top * i / 24.0 / rate;
        std::vector<float> tone ((size_t) total);
        for (int n = 0; n < total; ++n)
            tone[(size_t) n] = (float) (amplitude * std::sin (omega * n));

        const auto fit = fitSinusoid (pass (tone), settled, total, amplitude, [omega] (int n)
                                      { return omega * n; });
        EXPECT_NEAR (fit.gainDb, 0.0, allowedDeviationDb) << top * i / 24.0 << " Hz";
        EXPECT_LT (fit.residualDb, allowedSpuriousDb) << top * i / 24.0 << " Hz";
        worstDeviation = std::max (worstDeviation, std::abs (fit.gainDb));
        worstSpurious = std::max (worstSpurious, fit.residualDb);
    }

    // A linear sweep from 20 Hz to the top, checked piece by piece.
    const int sweepLength = (int) (2.0 * rate);
    const double slope = (top - 20.0) / sweepLength;
    const auto phase = [rate, slope] (double n)
    { return juce::MathConstants<double>::twoPi * (20.0 * n + 0.5 * slope * n * n) / rate; };
    std::vector<float> sweep ((size_t) sweepLength);
    for (int n = 0; n < sweepLength; ++n)
        sweep[(size_t) n] = (float) (amplitude * std::sin (phase (n)));

    // A delayed sweep is a sweep at an earlier frequency, so the fit follows the delay.
    double latency = 0.0;
    const auto out = pass (sweep, &latency);
    const int piece = (int) (0.01 * rate);
    for (int from = settled; from + piece <= sweepLength; from += piece)
    {
        const auto fit = fitSinusoid (out, from, from + piece, amplitude, [&] (int n)
                                      { return phase (n - latency); });
        EXPECT_NEAR (fit.gainDb, 0.0, allowedDeviationDb) << "sweep at sample " << from;
        EXPECT_LT (fit.residualDb, allowedSpuriousDb) << "sweep at sample " << from;
        worstDeviation = std::max (worstDeviation, std::abs (fit.gainDb));
        worstSpurious = std::max (worstSpurious, fit.residualDb);
    }

    std::printf ("[ figures  ] %g Hz: passband within %.4f dB, worst alias or image %.1f dB\n", rate, worstDeviation, worstSpurious);
}

// Content that 48 kHz cannot carry must be filtered out before RNNoise, not
// folded back into the audible band.
TEST_P (Ultrasound, NothingAbove24kHzFoldsIntoTheOutput)
{
    const double rate = GetParam();

    const int total = (int) (0.25 * rate);
    const int settled = (int) (0.05 * rate) + 4096;
    double worst = -300.0;

    for (int i = 0; i < 24; ++i)
    {
        const double frequency = 24000.0 + (0.5 * rate - 24000.0) * i / 24.0;
        std::vector<float> tone ((size_t) total);
        for (int n = 0; n < total; ++n)
            tone[(size_t) n] = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency / rate * n));

        const auto out = pass (tone);
        double energy = 0.0;
        for (int n = settled; n < total; ++n)
            energy += (double) out[(size_t) n] * out[(size_t) n];

        const double levelDb = 10.0 * std::log10 (energy / (total - settled) / (0.5 * amplitude * amplitude) + 1.0e-30);
        EXPECT_LT (levelDb, allowedSpuriousDb) << frequency << " Hz";
        worst = std::max (worst, levelDb);
    }

    std::printf ("[ figures  ] %g Hz: tones from 24 kHz to Nyquist come back at %.1f dB at most\n", rate, worst);
}

std::string rateName (const testing::TestParamInfo<double>& info)
{
    return std::to_string ((int) info.param) + "Hz";
}

INSTANTIATE_TEST_SUITE_P (Rates, Passband, testing::Values (44100.0, 96000.0, 16000.0), rateName);
INSTANTIATE_TEST_SUITE_P (Rates, Ultrasound, testing::Values (88200.0, 96000.0, 176400.0, 192000.0), rateName);
} // namespace

//==============================================================================
// The controls at the engine's edges.
namespace
{
/** RNNoise replaced by a frame that passes one frame late, and calls a frame
    voice when it holds any sound: the gate's decisions then follow the input. */
class SoundIsVoiceDenoiser : public RNNDenoiser
{
public:
    using RNNDenoiser::RNNDenoiser;

protected:
    float denoiseFrame (int channel, float* samples) noexcept override
    {
        float peak = 0.0f;
        for (int i = 0; i < frameSize; ++i)
            peak = std::max (peak, std::abs (samples[i]));

        std::swap_ranges (samples, samples + frameSize, previous[(size_t) channel].begin());
        return peak > 0.5f ? 1.0f : 0.0f; // half of one 16-bit step
    }

    int getFrameDelay() const noexcept override { return frameSize; }

private:
    std::array<std::array<float, frameSize>, 4> previous {};
};

/** Plays `input` (one vector per channel) through the engine in blocks of the
    given sizes, each block with the settings `settingsAt` gives for its first sample. */
template <typename SettingsAt>
std::vector<std::vector<float>> play (RNNDenoiser& engine, const std::vector<std::vector<float>>& input,
                                      const std::vector<int>& sizes, SettingsAt settingsAt)
{
    const int numChannels = (int) input.size();
    std::vector<std::vector<float>> out ((size_t) numChannels);
    juce::AudioBuffer<float> buffer (numChannels, juce::jmax (1, *std::max_element (sizes.begin(), sizes.end())));
    size_t position = 0;

    for (const int size : sizes)
    {
        buffer.setSize (numChannels, size, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < size; ++i)
                buffer.setSample (c, i, input[(size_t) c][position + (size_t) i]);

        juce::dsp::AudioBlock<float> block (buffer);
        const RNNDenoiser::Settings settings = settingsAt ((int) position);
        engine.process (juce::dsp::ProcessContextReplacing<float> (block), settings);

        for (int c = 0; c < numChannels; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + size);
        position += (size_t) size;
    }

    return out;
}

std::vector<int> constantBlocks (int total, int size)
{
    std::vector<int> sizes;
    for (int done = 0; done < total; done += size)
        sizes.push_back (std::min (size, total - done));
    return sizes;
}

RNNDenoiser::Settings gateOn (float threshold = 0.5f, float holdMs = 0.0f)
{
    RNNDenoiser::Settings s;
    s.gateThreshold = threshold;
    s.gateHoldMs = holdMs;
    return s;
}
} // namespace

// Prepared for no channels (a host that has not set its buses yet), the
// engine still reports a latency: a bypassed block must then be the input
// delayed by it, not the input as it came.
TEST (RNNDenoiserControls, BypassedOutputIsDelayedWhenPreparedWithoutChannels)
{
    Tavrik::Errors<juce::String> errors;
    PassThroughDenoiser engine (errors);
    engine.prepare ({ 48000.0, 512, 0 });
    const int latency = engine.getLatencySamples();
    ASSERT_GT (latency, 0);

    const int total = 4096;
    std::vector<float> ramp ((size_t) total);
    for (int n = 0; n < total; ++n)
        ramp[(size_t) n] = (float) (n + 1) / (float) total;

    RNNDenoiser::Settings bypassed;
    bypassed.bypassed = true;
    const auto out = play (engine, { ramp }, constantBlocks (total, 512), [&] (int) { return bypassed; })[0];

    EXPECT_EQ (out[(size_t) latency], ramp[0]) << "latency " << latency;
    EXPECT_EQ (out[0], 0.0f);
}

// A threshold that is no number is the gate off; an infinite one the nearer
// end, 0 (off) or 100 %. isGateOpen(), which the editor shows, says what is played.
TEST (RNNDenoiserControls, ThresholdsThatAreNoNumbersPlayAsTheNearestSetting)
{
    const int total = 9600;
    std::vector<float> tone ((size_t) total);
    for (int n = 0; n < total; ++n)
        tone[(size_t) n] = 0.3f * (float) std::sin (0.05 * n);

    const auto render = [&] (float threshold, bool& open)
    {
        Tavrik::Errors<juce::String> errors;
        SoundIsVoiceDenoiser engine (errors);
        engine.prepare ({ 48000.0, 480, 1 });
        const auto out = play (engine, { tone }, constantBlocks (total, 480), [&] (int) { return gateOn (threshold, 200.0f); })[0];
        open = engine.isGateOpen();
        return out;
    };

    bool offOpen = true, fullOpen = false;
    const auto off = render (0.0f, offOpen);
    const auto full = render (1.0f, fullOpen);
    EXPECT_FALSE (offOpen);

    const std::pair<float, bool> cases[] { { std::numeric_limits<float>::quiet_NaN(), false },
                                           { -std::numeric_limits<float>::infinity(), false },
                                           { std::numeric_limits<float>::infinity(), true } };
    for (const auto& [threshold, atFull] : cases)
    {
        bool open = ! (atFull ? fullOpen : offOpen);
        EXPECT_EQ (render (threshold, open), atFull ? full : off) << threshold;
        EXPECT_EQ (open, atFull ? fullOpen : offOpen) << threshold;
    }
}

namespace
{
/** RNNoise replaced by a frame that passes one frame late and never hears a voice. */
class NeverVoiceDenoiser : public FrameLateDenoiser
{
public:
    using FrameLateDenoiser::FrameLateDenoiser;

protected:
    float denoiseFrame (int channel, float* samples) noexcept override
    {
        FrameLateDenoiser::denoiseFrame (channel, samples);
        return 0.0f;
    }
};
} // namespace

// At a strength of 0 the output is the bypassed output, bit for bit; the
// voice gate still mutes what is not voice, so that with both the plug-in is
// a voice-activated gate on the untouched input.
TEST (RNNDenoiserControls, NoStrengthIsTheBypassedOutputAndTheGateStillMutesIt)
{
    const double rate = 48000.0;
    const int total = 48000;
    std::vector<float> tone ((size_t) total);
    for (int n = 0; n < total; ++n)
        tone[(size_t) n] = 0.3f * (float) std::sin (0.05 * n);

    Tavrik::Errors<juce::String> errors;
    NeverVoiceDenoiser none (errors), gated (errors), bypassed (errors);
    for (auto* engine : { &none, &gated, &bypassed })
        engine->prepare ({ rate, 480, 1 });

    RNNDenoiser::Settings noStrength;
    noStrength.strength = 0.0f;
    RNNDenoiser::Settings withGate = gateOn (0.9f, 200.0f);
    withGate.strength = 0.0f;
    RNNDenoiser::Settings bypass;
    bypass.bypassed = true;

    const auto atNone = play (none, { tone }, constantBlocks (total, 480), [&] (int) { return noStrength; })[0];
    const auto atGate = play (gated, { tone }, constantBlocks (total, 480), [&] (int) { return withGate; })[0];
    const auto atBypass = play (bypassed, { tone }, constantBlocks (total, 480), [&] (int) { return bypass; })[0];

    EXPECT_EQ (atNone, atBypass);
    EXPECT_EQ (std::count (atGate.begin(), atGate.end(), 0.0f), total) << "no voice: the gate stays shut";
}

// The engine's RNNoise computes RNNoise's network with kernels of our own;
// Debian's RNNoise, untouched, is the oracle. These cases are short and
// synthetic, chosen for what they do to the network: every level from a
// whisper to beyond full scale (the activations saturate), silence that
// skips the network and its return, noise of every colour, clicks and tones.
// tools/quality/compare_with_reference.sh runs the same comparison over ten
// minutes of synthesised speech and noise.

#include "common/ReferenceComparison.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
constexpr int seconds = 4;
constexpr int length = seconds * ReferenceComparison::sampleRate;
constexpr double twoPi = 6.283185307179586;

struct SignalCase
{
    const char* name;
    std::function<std::vector<float>()> make;
    bool flushDenormals = true;
};

std::vector<float> scaled (std::vector<float> x, float gain)
{
    for (auto& s : x)
        s *= gain;
    return x;
}

std::vector<float> peakingAt (std::vector<float> x, float peak)
{
    float largest = 0.0f;
    for (const auto s : x)
        largest = std::max (largest, std::abs (s));
    return scaled (std::move (x), peak / largest);
}

std::vector<float> white (float level, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    std::vector<float> x ((size_t) length);
    for (auto& s : x)
        s = level * (2.0f * random.nextFloat() - 1.0f);
    return x;
}

std::vector<float> mixed (std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

const SignalCase signalCases[] {
    { "voice", [] { return TestSignals::voice (48000.0, length, 1); } },
    { "whisperedVoiceInHiss", [] { return mixed (scaled (TestSignals::voice (48000.0, length, 2), 0.01f), white (0.0005f, 3)); } },
    { "voiceInLoudNoise", [] { return mixed (TestSignals::voice (48000.0, length, 4), white (0.05f, 5)); } },
    { "fullScaleWhiteNoise", [] { return white (1.0f, 6); } },
    // The engine lets RNNoise see up to 1e6 in its 16-bit units, about 30 times full scale.
    { "voiceAt30TimesFullScale", [] { return peakingAt (TestSignals::voice (48000.0, length, 7), 30.0f); } },
    { "squareBurstsBetweenSilence", []
      {
          std::vector<float> x ((size_t) length);
          for (int n = 0; n < length; ++n)
              x[(size_t) n] = (n / 12000) % 2 == 0 ? ((n / 120) % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
          return x;
      } },
    { "sweepOverHum", []
      {
          std::vector<float> x ((size_t) length);
          for (int n = 0; n < length; ++n)
          {
              const double t = n / 48000.0;
              x[(size_t) n] = (float) (0.3 * std::sin (twoPi * (20.0 * t + 2400.0 * t * t)) + 0.05 * std::sin (twoPi * 50.0 * t));
          }
          return x;
      } },
    { "clicks", []
      {
          std::vector<float> x ((size_t) length);
          for (int n = 0; n < length; n += 4800)
              x[(size_t) n] = 0.9f;
          return x;
      } },
    { "voiceWithDenormalsKept", [] { return scaled (TestSignals::voice (48000.0, length, 8), 1.0e-3f); }, false },
};

class EngineRNNoise : public testing::TestWithParam<SignalCase>
{
};

TEST_P (EngineRNNoise, ComputesWhatDebiansRNNoiseComputes)
{
    const auto input = GetParam().make();
    ReferenceComparison comparison (GetParam().flushDenormals);
    for (size_t start = 0; start + ReferenceComparison::frameSize <= input.size(); start += ReferenceComparison::frameSize)
        comparison.process (input.data() + start);

    EXPECT_EQ (comparison.failures(), "") << comparison.report();
}

INSTANTIATE_TEST_SUITE_P (Signals, EngineRNNoise, testing::ValuesIn (signalCases),
                          [] (const testing::TestParamInfo<SignalCase>& info) { return std::string (info.param.name); });
} // namespace

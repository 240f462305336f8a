#include "dsp/StreamingResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<float> convert (StreamingResampler& converter, const std::vector<float>& input, const std::vector<int>& pieces)
{
    std::vector<float> output, piece ((size_t) converter.getMaxOutputPerCall());
    size_t at = 0;

    for (size_t i = 0; at < input.size(); ++i)
    {
        const int count = (int) std::min<size_t> ((size_t) pieces[i % pieces.size()], input.size() - at);
        const int produced = converter.process (input.data() + at, count, piece.data());
        EXPECT_LE (produced, converter.getMaxOutputPerCall());
        output.insert (output.end(), piece.begin(), piece.begin() + produced);
        at += (size_t) count;
    }

    return output;
}

struct Conversion
{
    double from, to;
};

// Both directions of the rates a host may run at, the extremes among them.
const Conversion conversions[] = { { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 96000.0, 48000.0 }, { 48000.0, 96000.0 },
                                   { 16000.0, 48000.0 }, { 48000.0, 16000.0 }, { 1000.0, 48000.0 }, { 48000.0, 1000.0 },
                                   { 1.0e6, 48000.0 }, { 48000.0, 1.0e6 }, { 44100.5, 48000.0 }, { 48000.0, 44100.5 } };

// The output depends on the samples alone, not on how the host cut them into
// blocks; a steady input comes out at exactly its level; and in the long run
// the converter makes as many samples as the two rates say.
TEST (StreamingResampler, OutputIsTheSameHoweverTheInputIsCut)
{
    constexpr int maxBlock = 4096;
    std::mt19937 random (7);
    std::uniform_int_distribution<int> blockSize (1, maxBlock);
    std::vector<int> randomPieces (97);
    for (auto& piece : randomPieces)
        piece = blockSize (random);

    for (const auto& c : conversions)
    {
        SCOPED_TRACE (std::to_string (c.from) + " Hz to " + std::to_string (c.to) + " Hz");
        const int length = (int) std::max (4.0 * maxBlock, 0.5 * c.from);
        std::vector<float> input ((size_t) length);
        for (int n = 0; n < length; ++n)
            input[(size_t) n] = (float) (0.25 + 0.5 * std::sin (0.0123 * n) * std::sin (0.37 * n));

        StreamingResampler whole, cut;
        ASSERT_TRUE (whole.prepare (c.from, c.to, maxBlock));
        ASSERT_TRUE (cut.prepare (c.from, c.to, maxBlock));
        EXPECT_GT (whole.getLatency(), 0.0);

        const auto a = convert (whole, input, { maxBlock });
        const auto b = convert (cut, input, randomPieces);
        ASSERT_EQ (a.size(), b.size());
        EXPECT_TRUE (a == b);
        EXPECT_NEAR ((double) a.size(), length * c.to / c.from, 2.0);

        StreamingResampler steady;
        ASSERT_TRUE (steady.prepare (c.from, c.to, maxBlock));
        const auto ones = convert (steady, std::vector<float> ((size_t) length, 1.0f), { 512 });
        const size_t settled = (size_t) std::ceil (2.0 * steady.getOutputLatency()) + 2;
        double worst = 0.0;
        for (size_t i = settled; i < ones.size(); ++i)
            worst = std::max (worst, std::abs ((double) ones[i] - 1.0));
        EXPECT_LT (worst, 1.0e-5);
    }
}

TEST (StreamingResampler, RefusesRatesItCannotConvert)
{
    StreamingResampler converter;
    EXPECT_FALSE (converter.prepare (0.0, 48000.0, 512));
    EXPECT_FALSE (converter.prepare (48000.0, std::nan (""), 512));
    EXPECT_FALSE (converter.prepare (44100.0, 48000.0, 0));

    EXPECT_FALSE (converter.prepare (44100.0, 48000.0, 512, -1));

    float in[4] = {}, out[8] = {};
    EXPECT_EQ (converter.process (in, 4, out), 0);
}

// A caller sizes its output for the most a call may bring; a longer call is
// refused whole instead of writing past that, and the stream goes on as if it
// had never been made.
TEST (StreamingResampler, RefusesMoreInputThanItWasPreparedFor)
{
    constexpr float untouched = 12345.0f;
    const std::vector<float> input (1000, 0.5f);
    StreamingResampler converter, reference;
    ASSERT_TRUE (converter.prepare (44100.0, 48000.0, 16));
    ASSERT_TRUE (reference.prepare (44100.0, 48000.0, 16));

    std::vector<float> output ((size_t) converter.getMaxOutputPerCall() + 2000, untouched);
    EXPECT_EQ (converter.process (input.data(), (int) input.size(), output.data()), 0);
    EXPECT_EQ (std::count (output.begin(), output.end(), untouched), (long) output.size());

    EXPECT_EQ (convert (converter, input, { 16 }), convert (reference, input, { 16 }));
}

// Lengthening the filter adds whole steps of its delay's resolution and keeps
// its gain: what a chain of converters needs to make its delay whole.
TEST (StreamingResampler, LengtheningAddsWholeStepsOfDelay)
{
    for (const auto& c : conversions)
    {
        SCOPED_TRACE (std::to_string (c.from) + " Hz to " + std::to_string (c.to) + " Hz");
        StreamingResampler plain;
        ASSERT_TRUE (plain.prepare (c.from, c.to, 512));
        const double step = plain.getLatencyStep();
        ASSERT_GT (step, 0.0);

        for (const int steps : { 1, 7, (int) std::lround (2.0 / step) - 1 })
        {
            StreamingResampler longer;
            ASSERT_TRUE (longer.prepare (c.from, c.to, 512, steps));
            EXPECT_NEAR (longer.getLatency() - plain.getLatency(), steps * step, 1.0e-9) << steps << " steps";

            const int length = (int) std::max (8192.0, 0.25 * c.from);
            const auto ones = convert (longer, std::vector<float> ((size_t) length, 1.0f), { 512 });
            const size_t settled = (size_t) std::ceil (2.0 * longer.getOutputLatency()) + 2;
            ASSERT_LT (settled, ones.size());
            double worst = 0.0;
            for (size_t i = settled; i < ones.size(); ++i)
                worst = std::max (worst, std::abs ((double) ones[i] - 1.0));
            EXPECT_LT (worst, 1.0e-5) << steps << " steps";
        }
    }
}
} // namespace

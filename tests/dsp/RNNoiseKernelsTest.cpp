// The engine's network and FFT kernels (source/dsp/rnnoise/*_fast.c) held to
// RNNoise's own functions, called directly and compared bit for bit. Whole
// frames through the denoiser (EngineRNNoiseTest) only see the features that
// speech and noise produce; here the network gets inputs of every size and
// the values that take its activations' other branches (saturation, NaN,
// infinities, denormals, signed zeros), the FFT every size RNNoise's kiss FFT
// can factor (so that the butterflies' odd-width fallbacks run too), and a
// model of its own, which must go through RNNoise's code.

#include <gtest/gtest.h>
#include <rnnoise.h>
#include <rnnoise_reference.h>

extern "C"
{
#include "rnn.h"
#include "rnn_data.h"

    extern const struct RNNModel rnnoise_model_orig;
    extern const struct RNNModel tavrik_reference_rnnoise_model_orig;
    void tavrik_reference_compute_rnn (RNNState* rnn, float* gains, float* vad, const float* input);

    // kiss_fft.h's, with the complex type spelled out, so that its macros stay out of C++.
    struct kiss_fft_state;
    struct KissComplex
    {
        float r, i;
    };
    kiss_fft_state* opus_fft_alloc_twiddles (int nfft, void* mem, size_t* lenmem, const kiss_fft_state* base, int arch);
    void opus_fft_c (const kiss_fft_state* st, const KissComplex* fin, KissComplex* fout);
    void opus_fft_free (const kiss_fft_state* st, int arch);
    kiss_fft_state* tavrik_reference_opus_fft_alloc_twiddles (int nfft, void* mem, size_t* lenmem, const kiss_fft_state* base, int arch);
    void tavrik_reference_opus_fft_c (const kiss_fft_state* st, const KissComplex* fin, KissComplex* fout);
    void tavrik_reference_opus_fft_free (const kiss_fft_state* st, int arch);
}

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace
{
constexpr int inputSize = 42;
constexpr int maxNeurons = 128;

/** The same bits, or both NaN (whose sign and payload IEEE leaves to the operation). */
bool identical (float a, float b)
{
    if (std::isnan (a) && std::isnan (b))
        return true;
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

std::string hex (float x)
{
    char text[40];
    std::snprintf (text, sizeof (text), "%a", (double) x);
    return text;
}

/** The first element where the two differ, or -1. */
int firstDifference (const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (! identical (a[i], b[i]))
            return i;
    return -1;
}

/** SSE's flush-to-zero and denormals-are-zero flags set or cleared for a scope. */
struct DenormalMode
{
#if defined(__SSE__) || defined(_M_X64)
    explicit DenormalMode (bool flush)
        : saved (_mm_getcsr())
    {
        constexpr unsigned int flags = 0x8040;
        _mm_setcsr (flush ? (saved | flags) : (saved & ~flags));
    }
    ~DenormalMode()
    {
        _mm_setcsr (saved);
    }
    unsigned int saved;
#else
    explicit DenormalMode (bool)
    {
    }
#endif
};

/** One network's recurrent state, as denoise.c allocates it. */
struct Network
{
    explicit Network (const RNNModel* model) { state.model = model, reset(); }

    void reset()
    {
        for (auto* layer : { &vad, &noise, &denoise })
            layer->fill (0.0f);
        state.vad_gru_state = vad.data();
        state.noise_gru_state = noise.data();
        state.denoise_gru_state = denoise.data();
    }

    std::array<float, maxNeurons> vad{}, noise{}, denoise{};
    RNNState state{};
};

struct InputCase
{
    const char* name;
    float scale;       // inputs uniform in [-scale, scale]
    int specialsEvery; // every n-th input replaced by a special value, 0 for none
    bool flushDenormals;
};

const InputCase inputCases[]{
    { "features", 1.0f, 0, true },
    { "small", 1.0e-3f, 0, true },
    { "large", 1.0e3f, 0, true },
    { "saturating", 1.0e7f, 0, true },
    { "tiny", 1.0e-36f, 0, false },
    { "tinyFlushed", 1.0e-36f, 0, true },
    { "specialValues", 4.0f, 5, false },
    { "specialValuesFlushed", 4.0f, 5, true },
};

class RNNoiseNetworkKernel : public testing::TestWithParam<InputCase>
{
};

// Frame after frame, with the state carried on, as denoise.c calls it.
TEST_P (RNNoiseNetworkKernel, ComputesWhatRnnCComputesBitForBit)
{
    const auto& c = GetParam();
    const float specials[]{ std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, 1.0e-40f, -1.0e-40f,
                            8.0f, -8.0f, 7.99999f, 3.4e38f, -3.4e38f };
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::uniform_int_distribution<int> special (0, (int) std::size (specials) - 1);

    Network engine (&rnnoise_model_orig), reference (&tavrik_reference_rnnoise_model_orig);
    const DenormalMode mode (c.flushDenormals);

    for (int frame = 0; frame < 3000; ++frame)
    {
        // NaN and infinities stay in a recurrent state for good: start again now and then.
        if (frame % 100 == 0)
            engine.reset(), reference.reset();

        float input[inputSize];
        for (int i = 0; i < inputSize; ++i)
            input[i] = c.specialsEvery > 0 && (frame * inputSize + i) % c.specialsEvery == 0 ? specials[special (random)]
                                                                                             : c.scale * uniform (random);

        float gainsA[22], gainsB[22], vadA, vadB;
        compute_rnn (&engine.state, gainsA, &vadA, input);
        tavrik_reference_compute_rnn (&reference.state, gainsB, &vadB, input);

        const std::pair<const char*, std::pair<const float*, const float*>> outputs[]{
            { "gain", { gainsA, gainsB } },
            { "vad", { &vadA, &vadB } },
            { "vad_gru state", { engine.vad.data(), reference.vad.data() } },
            { "noise_gru state", { engine.noise.data(), reference.noise.data() } },
            { "denoise_gru state", { engine.denoise.data(), reference.denoise.data() } },
        };
        const int sizes[]{ 22, 1, maxNeurons, maxNeurons, maxNeurons };
        for (size_t o = 0; o < std::size (outputs); ++o)
        {
            const auto& [what, values] = outputs[o];
            const int at = firstDifference (values.first, values.second, sizes[o]);
            ASSERT_EQ (at, -1) << "frame " << frame << ": " << what << " " << at << " is " << hex (values.first[at])
                               << ", rnn.c's " << hex (values.second[at]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Inputs, RNNoiseNetworkKernel, testing::ValuesIn (inputCases),
                          [] (const testing::TestParamInfo<InputCase>& info)
                          { return std::string (info.param.name); });

// Every size kiss FFT factors (2, 3, 4 and 5) up to 2000; RNNoise's own is 960.
TEST (RNNoiseFftKernel, ComputesWhatKissFftComputesBitForBit)
{
    std::mt19937 random (99);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    int sizesTried = 0;

    for (int n = 2; n <= 2000; ++n)
    {
        int rest = n;
        for (const int p : { 2, 3, 5 })
            while (rest % p == 0)
                rest /= p;
        if (rest != 1)
            continue;

        auto* engine = opus_fft_alloc_twiddles (n, nullptr, nullptr, nullptr, 0);
        auto* reference = tavrik_reference_opus_fft_alloc_twiddles (n, nullptr, nullptr, nullptr, 0);
        ASSERT_NE (engine, nullptr) << n;
        ASSERT_NE (reference, nullptr) << n;
        ++sizesTried;

        std::vector<KissComplex> in ((size_t) n), outA ((size_t) n), outB ((size_t) n);
        for (const float scale : { 32768.0f, 1.0f, 1.0e-38f })
        {
            for (auto& x : in)
                x = { scale * uniform (random), scale * uniform (random) };
            opus_fft_c (engine, in.data(), outA.data());
            tavrik_reference_opus_fft_c (reference, in.data(), outB.data());
            const int at = firstDifference (&outA[0].r, &outB[0].r, 2 * n);
            EXPECT_EQ (at, -1) << n << "-point FFT of inputs up to " << scale << ": element " << at / 2 << " is "
                               << hex ((&outA[0].r)[at]) << ", kiss_fft.c's " << hex ((&outB[0].r)[at]);
        }

        opus_fft_free (engine, 0);
        tavrik_reference_opus_fft_free (reference, 0);
    }
    EXPECT_GT (sizesTried, 100);
}

// A model other than the built-in one goes through rnn.c's own code: here the
// built-in one with its first layer's biases moved, which the SIMD kernels'
// converted weights know nothing of.
TEST (RNNoiseNetworkKernel, RunsRnnCForAModelOfItsOwn)
{
    std::array<rnn_weight, maxNeurons> bias{};
    DenseLayer inputDense = *rnnoise_model_orig.input_dense;
    for (int i = 0; i < inputDense.nb_neurons; ++i)
        bias[(size_t) i] = (rnn_weight) (inputDense.bias[i] + (i % 2 == 0 ? 40 : -40));
    inputDense.bias = bias.data();
    RNNModel model = rnnoise_model_orig;
    model.input_dense = &inputDense;

    DenoiseState* engine = rnnoise_create (&model);
    DenoiseState* reference = tavrik_reference_rnnoise_create (&model);
    DenoiseState* builtIn = tavrik_reference_rnnoise_create (nullptr);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    long differFromBuiltIn = 0;
    for (int frame = 0; frame < 200; ++frame)
    {
        float a[480], b[480], c[480];
        for (int i = 0; i < 480; ++i)
            a[i] = b[i] = c[i] = 3000.0f * uniform (random) + 8000.0f * std::sin (0.05f * (float) (frame * 480 + i));
        const float vadA = rnnoise_process_frame (engine, a, a);
        const float vadB = tavrik_reference_rnnoise_process_frame (reference, b, b);
        const float vadC = tavrik_reference_rnnoise_process_frame (builtIn, c, c);
        ASSERT_TRUE (identical (vadA, vadB)) << "frame " << frame;
        const int at = firstDifference (a, b, 480);
        ASSERT_EQ (at, -1) << "frame " << frame << ": sample " << at;
        differFromBuiltIn += vadA != vadC || firstDifference (a, c, 480) >= 0;
    }
    // Otherwise the model would not have been used at all.
    EXPECT_GT (differFromBuiltIn, 100);

    rnnoise_destroy (engine);
    tavrik_reference_rnnoise_destroy (reference);
    tavrik_reference_rnnoise_destroy (builtIn);
}
} // namespace

#include "StreamingResampler.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
    #include <xmmintrin.h>
    #define TAVRIK_RESAMPLER_SSE 1
#else
    #define TAVRIK_RESAMPLER_SSE 0
#endif

namespace
{
struct Fraction
{
    int num, den;
};

// The table holds every phase of the filter: its length at the input rate
// times the fraction's upsampling factor. Terms up to this keep every common
// rate exact (11025 Hz is 147/640 of 48 kHz) and the table within a few
// hundred kB.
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

    return { (int) h1, (int) k1 };
}

//==============================================================================
// The filter is linear phase, and what it must do is near the limit of what
// its delay allows: its passband must stay within about a ten-thousandth of a
// dB of flat, so that a round trip through it stays flat to a few
// ten-thousandths and a sweep shows no slope, and its stopband must stay over
// 90 dB down. The kernel is a windowed sinc plus a smooth bump centred on the
// cutoff, which together can take nearly any shape of edge; the shape used is
// the one that meets both bounds in the shortest span.
//
// On t in [-1/2, 1/2] (time over the kernel's span), with phi the cutoff in
// cycles per span:
//     k(t) = sin(2 pi phi t) / (pi t) * sum c_n cos(2 pi n t)
//          + cos(2 pi phi t) * (1 + cos(2 pi t)) * sum d_n cos(2 pi n t)
// The terms were found once by a minimax search (Lawson's reweighted least
// squares) run on several conversions at once: cutoffs near the lowest and
// highest any conversion puts them at (about 28 and 55 cycles per span), both
// finely sampled and sampled as coarsely as an integer ratio samples them
// (about 4 taps per cycle of the cutoff), each judged against its own gain at
// DC, since every phase is normalised to that. Designed for a single case, the
// kernel would lean on where its mirror image and its sampling put their
// ripples, and lose a factor of two elsewhere. The window is held to zero at
// the span's ends: a step there would leave a floor in the far stopband,
// which the upsampled phases and the folding of a decimator both bring back.
// The edge's shape then depends only on the span times the transition width,
// so every conversion scales the same kernel to its own transition. The
// design keeps each filter within 0.00014 dB of its gain at DC and 94 dB
// down, which is what a span of 5.95 transitions buys: the widest that keeps
// the round trip at 96 kHz within 179 samples of delay.
constexpr double windowTerms[] = { 1.0, 1.7233713564244968, 0.86241977654734014, 0.14380517148883107,
                                   0.00018492018984417804, -1.7967855487731317e-05, 0.00033321673217428973, -0.00040855722018291643,
                                   0.00042118946438267612, -0.0004184743704808739, 0.00041031218207338401, -0.00040253455446423464,
                                   0.00039617053825291533, -0.00038801480048094835, 0.00037386378323903835, -0.0003512188927409275,
                                   0.00031233519167374449, -0.00023862360261770612, 9.9351591156763655e-05 };
constexpr double bumpTerms[] = { 1.6335713445953515, 1.6390448804950493, 0.16581987034985721, -0.001856479568072874,
                                 0.0013808899025969355, -0.001429255734211857, 0.0013440855522370025, -0.0011506906398779228,
                                 0.00088771577467822767, -0.00063619885118916411, 0.00039995912460830829, -0.00023340660615285482,
                                 0.00011292435608414336, -7.4121358302360631e-05, 6.9013314856271221e-05, -0.00011211983833383649,
                                 0.00014234759346349918, -0.00016266884113884394, 0.00012080007044755318 };
static_assert (std::size (windowTerms) == std::size (bumpTerms), "the kernel pairs each window term with a bump term");

// Span (in samples at the input rate) times the transition width (in cycles
// per input sample) at which the kernel meets both edges, and where the cutoff
// sits, as a share of the transition above the passband edge.
constexpr double spanTimesTransition = 5.95;
constexpr double cutoffPlacement = 0.35;

// What a conversion keeps: 0.9 of the lower rate's Nyquist.
constexpr double passbandShare = 0.45;

// Nothing above this may fold into what a down-conversion keeps: it is 48 kHz's
// Nyquist, past hearing, and what a host above 48 kHz may carry as ultrasound.
constexpr double audibleLimit = 24000.0;

// A guard against rates so far apart that the table would not be worth having.
constexpr double largestTable = 4.0e6;

double kernel (double t, double phi) noexcept
{
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const double sinc = t == 0.0 ? 2.0 * phi
                                 : std::sin (twoPi * phi * t) / (juce::MathConstants<double>::pi * t);
    double window = 0.0, bump = 0.0;

    for (size_t n = 0; n < std::size (windowTerms); ++n)
    {
        const double c = std::cos (twoPi * (double) n * t);
        window += windowTerms[n] * c;
        bump += bumpTerms[n] * c;
    }

    return sinc * window + std::cos (twoPi * phi * t) * (1.0 + std::cos (twoPi * t)) * bump;
}

// The phases are read at every offset of the history, so nothing here can
// count on alignment. Several sums at once keep the adds from waiting on each
// other; the result depends only on the samples and the phase, never on how
// the stream was cut into pieces.
inline float dotProduct (const float* samples, const float* coefficients, int count) noexcept
{
#if TAVRIK_RESAMPLER_SSE
    __m128 sum0 = _mm_setzero_ps(), sum1 = _mm_setzero_ps();
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        sum0 = _mm_add_ps (sum0, _mm_mul_ps (_mm_loadu_ps (samples + i), _mm_loadu_ps (coefficients + i)));
        sum1 = _mm_add_ps (sum1, _mm_mul_ps (_mm_loadu_ps (samples + i + 4), _mm_loadu_ps (coefficients + i + 4)));
    }

    if (i < count)
        sum0 = _mm_add_ps (sum0, _mm_mul_ps (_mm_loadu_ps (samples + i), _mm_loadu_ps (coefficients + i)));

    sum0 = _mm_add_ps (sum0, sum1);
    sum0 = _mm_add_ps (sum0, _mm_movehl_ps (sum0, sum0));
    sum0 = _mm_add_ss (sum0, _mm_shuffle_ps (sum0, sum0, 1));
    return _mm_cvtss_f32 (sum0);
#else
    float sum0 = 0.0f, sum1 = 0.0f, sum2 = 0.0f, sum3 = 0.0f;

    for (int i = 0; i < count; i += 4)
    {
        sum0 += samples[i] * coefficients[i];
        sum1 += samples[i + 1] * coefficients[i + 1];
        sum2 += samples[i + 2] * coefficients[i + 2];
        sum3 += samples[i + 3] * coefficients[i + 3];
    }

    return (sum0 + sum2) + (sum1 + sum3);
#endif
}
} // namespace

StreamingResampler::StreamingResampler() = default;
StreamingResampler::~StreamingResampler() = default;

bool StreamingResampler::prepare (double inputRate, double outputRate, int maxInputPerCall, int lengthenBy)
{
    table.clear();
    history.clear();
    taps = numPhases = inputPerCycle = 0;
    latency = outputLatency = 0.0;
    gain = step = 1.0;
    maxOutput = 0;

    if (! (std::isfinite (inputRate) && std::isfinite (outputRate) && inputRate > 0.0 && outputRate > 0.0)
        || maxInputPerCall < 1 || lengthenBy < 0)
        return false;

    const bool down = inputRate > outputRate;
    const auto fraction = down ? fractionOf (inputRate, outputRate) : fractionOf (outputRate, inputRate);
    const int upFactor = down ? fraction.den : fraction.num;
    const int downFactor = down ? fraction.num : fraction.den;

    if (upFactor < 1 || downFactor < 1)
        return false;

    // Up-converting, the images of what is kept (up to the passband's edge)
    // begin at the input rate less that edge. Down-converting, whatever lies
    // above the output rate less that edge would fold into what is kept, and
    // nothing audible or ultrasonic may fold at all.
    const double passEdge = passbandShare * std::min (inputRate, outputRate);
    const double stopEdge = down ? std::min (outputRate - passEdge, std::max (0.5 * outputRate, audibleLimit))
                                 : inputRate - passEdge;
    const double transition = (stopEdge - passEdge) / inputRate;
    const double cutoff = (passEdge + cutoffPlacement * (stopEdge - passEdge)) / inputRate;

    // The kernel's span in samples at the upsampled rate, rounded up: a longer
    // span than the design asks for only steepens the edge.
    // The product is rounded before it is rounded up: a span that comes out
    // whole, as it does at 96 kHz, must not gain a sample from the last bit.
    const double spanUp = std::ceil (spanTimesTransition / transition * upFactor * (1.0 - 1.0e-12)) + lengthenBy;
    const double tapsNeeded = std::ceil ((spanUp + 1.0) / upFactor);
    const int newTaps = 4 * (int) std::ceil (tapsNeeded / 4.0);

    if ((double) newTaps * upFactor > largestTable)
        return false;

    const int length = (int) spanUp + 1;
    const double span = spanUp / upFactor; // in input samples
    const double phi = cutoff * span;

    taps = newTaps;
    numPhases = upFactor;
    inputPerCycle = downFactor;
    wholeStep = downFactor / upFactor;
    phaseStep = downFactor % upFactor;
    maxInput = maxInputPerCall;

    // Phase p gives output samples that fall p / numPhases of an input sample
    // after the newest input they use: tap j of the prototype meets the input
    // sample j / numPhases before that. Each phase is brought to a gain of
    // exactly one on a steady signal, which also leaves no trace of a steady
    // input's images in the output.
    table.assign ((size_t) taps * (size_t) numPhases, 0.0f);
    std::vector<double> row ((size_t) taps);

    for (int p = 0; p < numPhases; ++p)
    {
        double sum = 0.0;

        for (int i = 0; i < taps; ++i)
        {
            const int n = p + (taps - 1 - i) * numPhases;
            row[(size_t) i] = n < length ? kernel (((double) n - 0.5 * spanUp) / spanUp, phi) : 0.0;
            sum += row[(size_t) i];
        }

        float* const coefficients = table.data() + (size_t) p * (size_t) taps;
        for (int i = 0; i < taps; ++i)
            coefficients[i] = (float) (row[(size_t) i] / sum);
    }

    history.assign ((size_t) (taps - 1 + maxInput), 0.0f);
    latency = 0.5 * span;
    outputLatency = latency * upFactor / downFactor;
    step = (double) downFactor / upFactor;
    gain = 1.0;
    maxOutput = (int) std::ceil ((double) maxInputPerCall * upFactor / downFactor) + 2;
    reset();
    return true;
}

void StreamingResampler::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    newest = taps - 1;
    phase = 0;
}

void StreamingResampler::alignWith (const StreamingResampler& other) noexcept
{
    reset();

    if (other.taps == taps && other.numPhases == numPhases)
    {
        newest = other.newest;
        phase = other.phase;
    }
}

int StreamingResampler::process (const float* input, int numInput, float* output) noexcept
{
    // The caller sized its output for maxInput samples; more would run past it.
    if (numPhases == 0 || numInput <= 0 || numInput > maxInput)
        return 0;

    float* const samples = history.data();
    const int kept = taps - 1;
    int written = 0;

    std::memcpy (samples + kept, input, (size_t) numInput * sizeof (float));
    const int end = kept + numInput;

    while (newest < end)
    {
        output[written++] = dotProduct (samples + newest - kept, table.data() + (size_t) phase * (size_t) taps, taps);
        newest += wholeStep;
        phase += phaseStep;

        if (phase >= numPhases)
        {
            phase -= numPhases;
            ++newest;
        }
    }

    std::memmove (samples, samples + numInput, (size_t) kept * sizeof (float));
    newest -= numInput;
    return written;
}

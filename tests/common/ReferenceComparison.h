#pragma once

#include <rnnoise.h>
#include <rnnoise_reference.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

/** Runs the engine's RNNoise and Debian's untouched RNNoise (the reference)
    side by side on the same 48 kHz frames, and keeps how far apart their
    outputs and voice-activity probabilities come: overall, in the first
    minute and in the last. The network is recurrent, so a difference that
    grew over time would show in the last minute.

    The engine's RNNoise has to be the same model computing the same thing:
    no sample more than 1e-4 of full scale apart, the difference's RMS at
    most -100 dBFS, the probabilities within 1e-4, and the last minute's
    difference no more than 6 dB above the first minute's (or negligible).
    Its kernels do RNNoise's arithmetic in RNNoise's order, so beyond those
    limits not one sample or probability may differ: a kernel that summed in
    another order, or dropped a rounding step, stays inside the limits.

    Uses neither JUCE nor anything else of the plug-in's, so that the
    Windows build's comparison tool can run it too.
*/
class ReferenceComparison
{
public:
    static constexpr int frameSize = 480;
    static constexpr int sampleRate = 48000;
    static constexpr double maxSampleDifference = 1.0e-4;
    static constexpr double maxRmsDifferenceDb = -100.0;
    static constexpr double maxVadDifference = 1.0e-4;
    static constexpr double maxGrowthDb = 6.0;
    /** Below this the last minute counts as identical, whatever the first did. */
    static constexpr double negligibleDb = -140.0;

    /** As the plug-in's audio thread runs RNNoise, denormals flushed, unless told otherwise. */
    explicit ReferenceComparison (bool flushDenormals = true)
        : engine (rnnoise_create (nullptr)), reference (tavrik_reference_rnnoise_create (nullptr)), flush (flushDenormals)
    {
    }

    ~ReferenceComparison()
    {
        rnnoise_destroy (engine);
        tavrik_reference_rnnoise_destroy (reference);
    }

    ReferenceComparison (const ReferenceComparison&) = delete;
    ReferenceComparison& operator= (const ReferenceComparison&) = delete;

    /** Differences over a stretch of audio, in full-scale units (1.0 = 0 dBFS). */
    struct Span
    {
        double largestSample = 0.0;
        double sumOfSquares = 0.0;
        double largestVad = 0.0;
        long samples = 0;
        long differingSamples = 0;
        long differingVads = 0;

        double rmsDb() const
        {
            return samples > 0 && sumOfSquares > 0.0 ? 10.0 * std::log10 (sumOfSquares / (double) samples) : -INFINITY;
        }

        void add (const Span& other)
        {
            largestSample = std::max (largestSample, other.largestSample);
            sumOfSquares += other.sumOfSquares;
            largestVad = std::max (largestVad, other.largestVad);
            samples += other.samples;
            differingSamples += other.differingSamples;
            differingVads += other.differingVads;
        }
    };

    /** One frame of samples in [-1, 1] through both; the engine's output,
        in the same units, goes to engineOutput when it is given. */
    void process (const float* frame, float* engineOutput = nullptr)
    {
        float a[frameSize], b[frameSize];
        for (int i = 0; i < frameSize; ++i)
            a[i] = b[i] = frame[i] * 32768.0f;

        float vadA, vadB;
        {
            const DenormalMode mode (flush);
            vadA = rnnoise_process_frame (engine, a, a);
            vadB = tavrik_reference_rnnoise_process_frame (reference, b, b);
        }

        if (seconds.empty() || seconds.back().samples >= sampleRate)
            seconds.emplace_back();

        auto& second = seconds.back();
        for (int i = 0; i < frameSize; ++i)
        {
            const double difference = std::abs ((double) a[i] - (double) b[i]) / 32768.0;
            second.largestSample = std::max (second.largestSample, difference);
            second.sumOfSquares += difference * difference;
            second.differingSamples += a[i] != b[i] ? 1 : 0;

            if (engineOutput != nullptr)
                engineOutput[i] = a[i] / 32768.0f;
        }
        second.largestVad = std::max (second.largestVad, std::abs ((double) vadA - (double) vadB));
        second.differingVads += vadA != vadB ? 1 : 0;
        second.samples += frameSize;
    }

    Span whole() const { return over (0, seconds.size()); }
    Span firstMinute() const { return over (0, std::min<size_t> (60, seconds.size())); }
    Span lastMinute() const { return over (seconds.size() - std::min<size_t> (60, seconds.size()), seconds.size()); }
    double secondsProcessed() const { return (double) whole().samples / sampleRate; }

    /** Empty when the engine keeps to the limits above, else what it broke. */
    std::string failures() const
    {
        const auto all = whole();
        const auto first = firstMinute();
        const auto last = lastMinute();
        std::string out;
        if (! (all.largestSample <= maxSampleDifference))
            out += "a sample differs by " + number (all.largestSample) + "; ";
        if (! (all.rmsDb() <= maxRmsDifferenceDb))
            out += "the difference is " + number (all.rmsDb()) + " dBFS RMS; ";
        if (! (all.largestVad <= maxVadDifference))
            out += "a voice probability differs by " + number (all.largestVad) + "; ";
        if (! (last.rmsDb() <= std::max (first.rmsDb() + maxGrowthDb, negligibleDb)))
            out += "the difference grew from " + number (first.rmsDb()) + " dBFS in the first minute to " + number (last.rmsDb()) + " in the last; ";
        if (all.differingSamples > 0 || all.differingVads > 0)
            out += std::to_string (all.differingSamples) + " samples and " + std::to_string (all.differingVads)
                 + " voice probabilities are not the reference's bit for bit; ";
        return out;
    }

    /** The figures, one line per span. */
    std::string report() const
    {
        std::string out = "audio: " + number (secondsProcessed()) + " s at 48 kHz\n";
        const std::pair<const char*, Span> spans[] { { "whole", whole() }, { "first minute", firstMinute() }, { "last minute", lastMinute() } };
        for (const auto& [name, span] : spans)
        {
            out += std::string (name) + ": largest sample difference " + number (span.largestSample)
                 + ", difference RMS " + number (span.rmsDb()) + " dBFS, largest VAD difference " + number (span.largestVad)
                 + ", " + std::to_string (span.differingSamples) + " of " + std::to_string (span.samples) + " samples differ\n";
        }
        return out;
    }

private:
    /** Sets the SSE flush-to-zero and denormals-are-zero flags as asked, and restores them. */
    struct DenormalMode
    {
#if defined(__SSE__) || defined(_M_X64)
        explicit DenormalMode (bool flushDenormals)
            : saved (_mm_getcsr())
        {
            constexpr unsigned int flags = 0x8040; // FTZ | DAZ
            _mm_setcsr (flushDenormals ? (saved | flags) : (saved & ~flags));
        }
        ~DenormalMode() { _mm_setcsr (saved); }
        unsigned int saved;
#else
        explicit DenormalMode (bool) {}
#endif
    };

    Span over (size_t from, size_t to) const
    {
        Span span;
        for (size_t s = from; s < to; ++s)
            span.add (seconds[s]);
        return span;
    }

    static std::string number (double x)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.3g", x);
        return text;
    }

    DenoiseState* engine;
    DenoiseState* reference;
    bool flush;
    std::vector<Span> seconds;
};

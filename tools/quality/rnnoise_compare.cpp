// tavrik-rnnoise-compare: runs a 48 kHz mono recording through the engine's
// RNNoise and through Debian's untouched RNNoise, frame by frame, and prints
// how far apart their outputs and voice-activity probabilities come (overall,
// first minute, last minute), then PASS or FAIL against the limits in
// tests/common/ReferenceComparison.h. Optionally writes the engine's output,
// so that the Linux and Windows builds' can be compared bit for bit.
//
//   tavrik-rnnoise-compare INPUT.f32 [ENGINE_OUTPUT.f32]
//
// Files are raw 32-bit float samples, little-endian, as `sox ... -t f32` writes them.

#include "common/ReferenceComparison.h"

#include <cstdio>
#include <vector>

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf (stderr, "usage: tavrik-rnnoise-compare INPUT.f32 [ENGINE_OUTPUT.f32]\n");
        return 2;
    }

    std::FILE* in = std::fopen (argv[1], "rb");
    if (in == nullptr)
    {
        std::printf ("rnnoise-compare: FAIL (cannot read %s)\n", argv[1]);
        return 1;
    }

    std::FILE* out = nullptr;
    if (argc == 3 && (out = std::fopen (argv[2], "wb")) == nullptr)
    {
        std::printf ("rnnoise-compare: FAIL (cannot write %s)\n", argv[2]);
        return 1;
    }

    ReferenceComparison comparison;
    std::vector<float> frame (ReferenceComparison::frameSize), denoised (ReferenceComparison::frameSize);
    bool written = true;

    while (std::fread (frame.data(), sizeof (float), frame.size(), in) == frame.size())
    {
        comparison.process (frame.data(), denoised.data());
        if (out != nullptr)
            written = written && std::fwrite (denoised.data(), sizeof (float), denoised.size(), out) == denoised.size();
    }

    std::fclose (in);
    if (out != nullptr)
        written = std::fclose (out) == 0 && written;

    std::printf ("%s", comparison.report().c_str());
    const auto failures = comparison.failures();

    if (comparison.secondsProcessed() <= 0.0)
        std::printf ("rnnoise-compare: FAIL (no audio in %s)\n", argv[1]);
    else if (! written)
        std::printf ("rnnoise-compare: FAIL (could not write %s)\n", argv[2]);
    else if (! failures.empty())
        std::printf ("rnnoise-compare: FAIL (%s)\n", failures.c_str());
    else
        std::printf ("rnnoise-compare: PASS\n");

    return comparison.secondsProcessed() > 0.0 && written && failures.empty() ? 0 : 1;
}

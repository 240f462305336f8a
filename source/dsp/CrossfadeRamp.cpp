/*
 * Steps an integer position towards a target of 0 or length, one step per sample, and maps it
 * through a raised cosine to a weight from 0 to 1.
 */
#include "CrossfadeRamp.h"

#include <algorithm>
#include <cmath>

void CrossfadeRamp::setLength (int samples) noexcept
{
    const bool on = target != 0;
    // The fraction already covered carries over to the new length: 50 of 100 becomes 150 of 300.
    const double done = (double) position / length;
    length = std::max (1, samples);
    position = (int) std::lround (done * length);
    target = on ? length : 0;
}

float CrossfadeRamp::weightAt (int where) const noexcept
{
    if (where <= 0)
        return 0.0f;

    if (where >= length)
        return 1.0f;

    constexpr double pi = 3.14159265358979323846;
    return (float) (0.5 - 0.5 * std::cos (pi * where / length));
}

bool CrossfadeRamp::fill (float* weights, int numSamples) noexcept
{
    if (isSteady())
        return false;

    const int direction = target > position ? 1 : -1;

    for (int i = 0; i < numSamples; ++i)
    {
        // Once the target is reached, the remaining weights repeat its end weight.
        if (position != target)
            position += direction;

        weights[i] = weightAt (position);
    }

    return true;
}

void CrossfadeRamp::skip (int numSamples) noexcept
{
    position = target > position ? std::min (target, position + numSamples)
                                 : std::max (target, position - numSamples);
}

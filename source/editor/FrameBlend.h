#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Tavrik
{
/** Lays a row of premultiplied pixels over a row of opaque ones, with the
    software renderer's own arithmetic (juce::PixelARGB::blend), to the bit:
    a picture made with it is the one that blending the two on screen makes.
    Only the colour of `under` is read; `out` gets the opaque result. */
void blendOverOpaque (const juce::PixelARGB* over, const juce::PixelARGB* under, juce::PixelRGB* out, int numPixels) noexcept;
} // namespace Tavrik

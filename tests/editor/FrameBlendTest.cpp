#include "editor/FrameBlend.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Every alpha, every channel value over every value beneath, in rows whose
// length leaves a few pixels for the tail after the four-at-a-time part.
TEST (FrameBlend, MatchesTheSoftwareRenderersBlendToTheBit)
{
    constexpr int rowLength = 259;
    std::vector<juce::PixelARGB> over (rowLength), under (rowLength);
    std::vector<juce::PixelRGB> out (rowLength);
    int mismatches = 0;

    for (int alpha = 0; alpha < 256; ++alpha)
    {
        for (int below = 0; below < 256; ++below)
        {
            for (int i = 0; i < rowLength; ++i)
            {
                const auto value = (juce::uint8) (i % 256);
                // Premultiplied colour never exceeds alpha; the renderer clamps what does, so both are tried.
                over[(size_t) i].setARGB ((juce::uint8) alpha, value, (juce::uint8) (255 - value), (juce::uint8) (value / 2 + 64));
                under[(size_t) i].setARGB (255, (juce::uint8) below, (juce::uint8) (255 - below), (juce::uint8) ((below * 7) % 256));
            }

            Tavrik::blendOverOpaque (over.data(), under.data(), out.data(), rowLength);

            for (int i = 0; i < rowLength; ++i)
            {
                auto expected = under[(size_t) i];
                expected.blend (over[(size_t) i]);
                const auto& actual = out[(size_t) i];

                if (actual.getRed() != expected.getRed() || actual.getGreen() != expected.getGreen() || actual.getBlue() != expected.getBlue())
                    if (++mismatches <= 5)
                        ADD_FAILURE() << "alpha " << alpha << ", beneath " << below << ", pixel " << i;
            }
        }
    }

    EXPECT_EQ (mismatches, 0);
}
} // namespace

#include "FrameBlend.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define TAVRIK_BLEND_SSE2 1
#else
 #define TAVRIK_BLEND_SSE2 0
#endif

namespace Tavrik
{
namespace
{
inline juce::uint8 blendChannel (juce::uint32 over, juce::uint32 under, juce::uint32 keep) noexcept
{
    return (juce::uint8) juce::jmin (255u, over + ((under * keep) >> 8));
}

inline void blendOne (const juce::PixelARGB& over, const juce::PixelARGB& under, juce::PixelRGB& out) noexcept
{
    const juce::uint32 keep = 0x100u - over.getAlpha();
    out.setARGB (255,
                 blendChannel (over.getRed(), under.getRed(), keep),
                 blendChannel (over.getGreen(), under.getGreen(), keep),
                 blendChannel (over.getBlue(), under.getBlue(), keep));
}
} // namespace

void blendOverOpaque (const juce::PixelARGB* over, const juce::PixelARGB* under, juce::PixelRGB* out, int numPixels) noexcept
{
    int i = 0;

#if TAVRIK_BLEND_SSE2 && ! JUCE_ANDROID && ! JUCE_MAC && ! JUCE_BIG_ENDIAN
    // Four pixels at a time in 16-bit lanes. A channel times (256 - alpha)
    // stays below 65536, and the saturating pack is the renderer's clamp.
    static_assert (sizeof (juce::PixelARGB) == 4 && sizeof (juce::PixelRGB) == 3, "packed pixels");
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16 (256);

    for (; i + 4 <= numPixels; i += 4)
    {
        const __m128i src = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (over + i));
        const __m128i dst = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (under + i));

        auto half = [&] (__m128i s, __m128i d)
        {
            // Words b, g, r, a of two pixels; the alpha word copied across each pixel.
            const __m128i alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
            const __m128i keep = _mm_sub_epi16 (full, alpha);
            return _mm_add_epi16 (s, _mm_srli_epi16 (_mm_mullo_epi16 (d, keep), 8));
        };

        const __m128i low = half (_mm_unpacklo_epi8 (src, zero), _mm_unpacklo_epi8 (dst, zero));
        const __m128i high = half (_mm_unpackhi_epi8 (src, zero), _mm_unpackhi_epi8 (dst, zero));

        alignas (16) juce::uint8 result[16];
        _mm_store_si128 (reinterpret_cast<__m128i*> (result), _mm_packus_epi16 (low, high));

        // A pixel's bytes are b, g, r, a in both layouts here: the first three make the opaque pixel.
        for (int k = 0; k < 4; ++k)
            std::memcpy (out + i + k, result + 4 * k, 3);
    }
#endif

    for (; i < numPixels; ++i)
        blendOne (over[i], under[i], out[i]);
}
} // namespace Tavrik

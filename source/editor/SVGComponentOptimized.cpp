#include "SVGComponentOptimized.h"

#include "RenderScale.h"

#include <cmath>

namespace Tavrik
{
namespace
{
/** The image less a border of two pixels, if every pixel inside it is
    opaque (a drawing's anti-aliased outline may not be); otherwise empty. */
juce::Rectangle<int> findOpaqueInterior (const juce::Image& image)
{
    const auto interior = image.getBounds().reduced (2);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    if (pixels.pixelFormat != juce::Image::ARGB)
        return {};

    for (int y = interior.getY(); y < interior.getBottom(); ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));

        for (int x = interior.getX(); x < interior.getRight(); ++x)
            if (line[x].getAlpha() != 255)
                return {};
    }

    return interior;
}
} // namespace

SVGComponentOptimized::SVGComponentOptimized (const void* svgData, size_t svgSize)
    : drawable (juce::Drawable::createFromImageData (svgData, svgSize))
{
}

SVGComponentOptimized::~SVGComponentOptimized() = default;

void SVGComponentOptimized::updateCachedImage()
{
    const double scale = getRenderScale (*this);
    const juce::Rectangle<float> target (0.0f, 0.0f, (float) (getWidth() * scale), (float) (getHeight() * scale));

    // A drawing that did not parse, or nothing to draw into: keep what there is.
    if (drawable == nullptr || target.isEmpty())
        return;

    if (cachedImage.getBounds().toFloat() != target)
    {
        // Ties go to the even neighbour (937.5 -> 938), as nearbyint does by default.
        // A new image starts transparent rather than with whatever memory it
        // got: the drawing's anti-aliased edges blend with it.
        const int width = (int) std::nearbyint (target.getWidth());
        const int height = (int) std::nearbyint (target.getHeight());
        cachedImage = juce::Image (juce::Image::ARGB, width, height, true, juce::NativeImageType());
    }

    // A reused image is not cleared: the background drawing covers its whole
    // area with an opaque gradient.
    {
        juce::Graphics g (cachedImage);
        drawable->drawWithin (g, target, placement, 1.0f);
    }

    // Where every pixel is opaque, an image without an alpha channel gives the
    // same picture and is copied where the other is blended.
    opaqueArea = findOpaqueInterior (cachedImage);
    opaqueImage = opaqueArea.isEmpty() ? juce::Image() : cachedImage.convertedToFormat (juce::Image::RGB);

    if (onCachedImageChanged != nullptr)
        onCachedImageChanged();
}

void SVGComponentOptimized::paintOpaqueArea (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto imageScale = (float) cachedImage.getWidth() / (float) juce::jmax (1, getWidth());
    // Resampling reaches a pixel beyond the area's edges.
    const auto inImage = (area.toFloat() * imageScale).expanded (2.0f).getSmallestIntegerContainer();

    if (opaqueImage.isValid() && opaqueArea.contains (inImage))
        g.drawImage (opaqueImage, getLocalBounds().toFloat(), placement);
    else
        paint (g);
}

void SVGComponentOptimized::paint (juce::Graphics& g)
{
    if (cachedImage.isValid())
        g.drawImage (cachedImage, getLocalBounds().toFloat(), placement);
}
} // namespace Tavrik

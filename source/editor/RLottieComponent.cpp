#include "RLottieComponent.h"

#include "FrameBlend.h"
#include "RenderScale.h"

#include <TavrikAssets.h>

#include <cmath>
#include <cstring>

RLottieComponent::RLottieComponent()
    : RLottieComponent (std::string (TavrikAssets::animation_json, (size_t) TavrikAssets::animation_jsonSize))
{
}

RLottieComponent::RLottieComponent (std::string json)
    : jsonData (std::move (json))
{
    // No caching: each component parses its own copy, so nothing outlives the editor.
    animation = rlottie::Animation::loadFromData (jsonData, "", "", false);

    if (animation != nullptr)
        startFrameTimer();
}

void RLottieComponent::overrideFillOpacity (const std::string& keyPath)
{
    if (animation == nullptr)
        return;

    // Set once: rlottie replaces the value's std::function on every setValue,
    // which a render on its thread may be calling.
    animation->setValue<rlottie::Property::FillOpacity> (keyPath, [this] (const rlottie::FrameInfo&)
                                                         {
                                                             propertyHandOver.load (std::memory_order_acquire);
                                                             const float opacity = fillOpacityForRender;
                                                             propertyHandOver.fetch_add (1, std::memory_order_release);
                                                             return opacity; });
}

void RLottieComponent::takeRenderBack (bool keepResult)
{
    if (keepResult)
        pendingRender.wait();
    else
        pendingRender.get();

    // What the render read from us is ours again.
    propertyHandOver.load (std::memory_order_acquire);
}

void RLottieComponent::handPropertiesToRender()
{
    // Only called with no render in flight.
    propertyHandOver.load (std::memory_order_acquire);
    fillOpacityForRender = requestedFillOpacity;
    propertyHandOver.fetch_add (1, std::memory_order_release);
}

RLottieComponent::~RLottieComponent()
{
    // rlottie may still be writing into renderImage.
    if (pendingRender.valid())
        takeRenderBack (true);
}

void RLottieComponent::startFrameTimer()
{
    const int rate = (int) animation->frameRate();

    if (rate <= 0)
        stopTimer();
    else
        startTimer (1000 / rate);
}

void RLottieComponent::timerCallback()
{
    if (isShowing())
        advance();
}

void RLottieComponent::setBackdrop (std::function<void (juce::Graphics&)> paintBeneath)
{
    backdrop = std::move (paintBeneath);
    setOpaque (backdrop != nullptr);
    backdropChanged();
}

void RLottieComponent::backdropChanged()
{
    backdropCopyValid = false;
    repaint();
}

juce::AffineTransform RLottieComponent::frameToComponent() const
{
    // Where paint draws the frame: centred in the component's own bounds.
    return juce::RectanglePlacement (juce::RectanglePlacement::centred)
        .getTransformToFit (displayImage->getBounds().toFloat(), getLocalBounds().toFloat());
}

bool RLottieComponent::framePixelsAreScreenPixels (juce::Graphics& g) const
{
    // Only the software renderer copies an image pixel for pixel; what
    // OpenGL makes of one or of two images is its own.
    if (dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()) == nullptr)
        return false;

    const auto toScreen = frameToComponent();
    const auto physical = (double) g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto pixelSize = (double) toScreen.mat00 * physical;

    if (std::abs (pixelSize - 1.0) > 1.0e-6 || std::abs ((double) toScreen.mat11 * physical - 1.0) > 1.0e-6)
        return false;

    // Below two screen pixels to a logical one, copying the whole frame in one
    // sweep costs less than comparing it tile by tile (measured at 1.0).
    if (physical < minimumScaleForComposite)
        return false;

    // The frame's corner must fall on a pixel's corner, or the frame is resampled.
    // The window's pixels are its logical ones times the desktop's scale (the
    // user's global scale) and the display's.
    const auto* top = getTopLevelComponent();
    const auto* peer = getPeer();
    const double windowScale = (double) top->getDesktopScaleFactor() * (peer != nullptr ? peer->getPlatformScaleFactor() : 1.0);
    const auto corner = top->getLocalPoint (this, juce::Point<float> (toScreen.mat02, toScreen.mat12)).toDouble() * windowScale;
    auto onGrid = [] (double v) { return std::abs (v - std::round (v)) < 1.0e-3; };
    return onGrid (corner.x) && onGrid (corner.y);
}

void RLottieComponent::paintComposite (juce::Graphics& g)
{
    const int width = displayImage->getWidth();
    const int height = displayImage->getHeight();

    if (! backdropCopyValid || backdropCopy.getWidth() != width || backdropCopy.getHeight() != height)
    {
        if (backdropCopy.getWidth() != width || backdropCopy.getHeight() != height)
        {
            backdropCopy = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
            composite = juce::Image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
        }

        // Painted with the screen's own scale, one frame pixel to a pixel:
        // the same pixels the screen would get, a whole number of pixels away.
        juce::Graphics copy (backdropCopy);
        copy.addTransform (frameToComponent().inverted());
        backdrop (copy);
        backdropCopyValid = true;
        compositeGeneration = frameGeneration - 1;
    }

    if (compositeGeneration != frameGeneration)
    {
        for (int tileY = 0; tileY * tileSize < height; ++tileY)
            for (int tileX = 0; tileX * tileSize < width; ++tileX)
                compositeTile (tileX, tileY);

        compositeGeneration = frameGeneration;
    }

    g.drawImage (composite, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

int RLottieComponent::getNumTiles() const noexcept
{
    if (displayImage == nullptr)
        return 0;

    return ((displayImage->getWidth() + tileSize - 1) / tileSize) * ((displayImage->getHeight() + tileSize - 1) / tileSize);
}

void RLottieComponent::compositeTile (int tileX, int tileY)
{
    const juce::Rectangle<int> tile = juce::Rectangle<int> (tileX * tileSize, tileY * tileSize, tileSize, tileSize)
                                          .getIntersection (displayImage->getBounds());
    const juce::Image::BitmapData frame (*displayImage, tile.getX(), tile.getY(), tile.getWidth(), tile.getHeight(), juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData beneath (backdropCopy, tile.getX(), tile.getY(), tile.getWidth(), tile.getHeight(), juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (composite, tile.getX(), tile.getY(), tile.getWidth(), tile.getHeight(), juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < tile.getHeight(); ++y)
        Tavrik::blendOverOpaque (reinterpret_cast<const juce::PixelARGB*> (frame.getLinePointer (y)),
                                 reinterpret_cast<const juce::PixelARGB*> (beneath.getLinePointer (y)),
                                 reinterpret_cast<juce::PixelRGB*> (out.getLinePointer (y)),
                                 tile.getWidth());
}

bool RLottieComponent::layNewFrameOverBackdrop()
{
    // Only where the last paint copied a composite made for the frame before
    // this one, and before the next render starts writing over that frame.
    if (! paintedComposite || ! backdropCopyValid || compositeGeneration + 1 != frameGeneration || pendingRender.valid())
        return false;

    const int width = displayImage->getWidth();
    const int height = displayImage->getHeight();

    if (renderImage->getWidth() != width || renderImage->getHeight() != height || composite.getWidth() != width
        || composite.getHeight() != height)
        return false;

    const auto toComponent = frameToComponent();
    const juce::Image::BitmapData now (*displayImage, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData before (*renderImage, juce::Image::BitmapData::readOnly);
    tilesRepainted = 0;

    // Changed tiles side by side are repainted as one rectangle: each
    // rectangle costs the window a clear, a clip and a copy to the screen.
    auto repaintRun = [&] (int firstTile, int endTile, int tileY)
    {
        const juce::Rectangle<int> run (firstTile * tileSize, tileY * tileSize, juce::jmin (endTile * tileSize, width) - firstTile * tileSize, tileSize);
        // A pixel beyond on each side, for a renderer that rounds outwards.
        repaint (run.toFloat().transformedBy (toComponent).getSmallestIntegerContainer().expanded (1));
    };

    for (int tileY = 0; tileY * tileSize < height; ++tileY)
    {
        int runStart = -1;
        int tileX = 0;

        for (; tileX * tileSize < width; ++tileX)
        {
            const int left = tileX * tileSize;
            const int tileWidth = juce::jmin (tileSize, width - left);
            bool changed = false;

            for (int y = tileY * tileSize; y < juce::jmin (height, (tileY + 1) * tileSize) && ! changed; ++y)
                changed = std::memcmp (now.getPixelPointer (left, y), before.getPixelPointer (left, y), (size_t) tileWidth * sizeof (juce::PixelARGB)) != 0;

            if (! changed)
            {
                if (runStart >= 0)
                    repaintRun (runStart, tileX, tileY);

                runStart = -1;
                continue;
            }

            compositeTile (tileX, tileY);
            ++tilesRepainted;

            if (runStart < 0)
                runStart = tileX;
        }

        if (runStart >= 0)
            repaintRun (runStart, tileX, tileY);
    }

    compositeGeneration = frameGeneration;
    return true;
}

rlottie::Surface RLottieComponent::surfaceOver (juce::Image::BitmapData& pixels) const
{
    // rlottie writes premultiplied ARGB words: the image's own layout.
    return rlottie::Surface (reinterpret_cast<uint32_t*> (pixels.data), (size_t) pixels.width, (size_t) pixels.height,
                             (size_t) pixels.lineStride);
}

void RLottieComponent::showRenderedFrame()
{
    // The two images take turns, so that nothing is copied or allocated per frame.
    std::swap (displayImage, renderImage);
    showingLastRender = true;
    ++frameGeneration;

    // Written behind the image's back by rlottie: tell its caches (an OpenGL
    // texture, for one) that the pixels changed.
    const juce::Image::BitmapData touched (*displayImage, 0, 0, 1, 1, juce::Image::BitmapData::readWrite);
}

void RLottieComponent::advance()
{
    if (animation == nullptr || displayImage == nullptr || renderImage == nullptr)
        return;

    bool pictureChanged = false;
    const bool collecting = pendingRender.valid();

    if (collecting)
    {
        takeRenderBack (false);
        showRenderedFrame();
        pictureChanged = true;
    }

    if (onFrame != nullptr)
        onFrame();

    if (! paused)
    {
        if (currentFrame < lastFrame)
            ++currentFrame;
        else
            currentFrame = firstFrame.load();
    }

    const int frame = currentFrame;

    if (renderSynchronously)
    {
        juce::Image::BitmapData renderPixels (*renderImage, juce::Image::BitmapData::readWrite);
        handPropertiesToRender();
        animation->renderSync ((size_t) frame, surfaceOver (renderPixels), false);
        lastRenderedFrame = frame;
        renderSynchronously = false;
        showRenderedFrame();
        pictureChanged = true;
    }
    else if (! collecting && ! (frame == lastRenderedFrame && showingLastRender))
    {
        // A held frame that is already shown is not rendered again: the
        // picture would be the same.
        juce::Image::BitmapData renderPixels (*renderImage, juce::Image::BitmapData::readWrite);
        handPropertiesToRender();
        pendingRender = animation->render ((size_t) frame, surfaceOver (renderPixels), false);
        lastRenderedFrame = frame;
    }

    if (pictureChanged && ! paintingFirstFrame)
    {
        tilesRepainted = -1;

        if (! layNewFrameOverBackdrop())
            repaint();
    }
}

void RLottieComponent::paint (juce::Graphics& g)
{
    const bool hasFrames = animation != nullptr && displayImage != nullptr && renderImage != nullptr;

    // The first picture is rendered here, so that the editor opens with it.
    if (hasFrames && renderSynchronously)
    {
        const juce::ScopedValueSetter<bool> inPaint (paintingFirstFrame, true);
        advance();
    }

    paintedComposite = hasFrames && backdrop != nullptr && framePixelsAreScreenPixels (g);

    if (paintedComposite)
    {
        paintComposite (g);
        return;
    }

    if (backdrop != nullptr)
    {
        const juce::Graphics::ScopedSaveState state (g);
        backdrop (g);
    }

    if (! hasFrames)
        return;

    // The component's own bounds, not the clip's: a repaint of part of the
    // component draws that part of the same picture.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (*displayImage, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

void RLottieComponent::resized()
{
    const double scale = Tavrik::getRenderScale (*this);
    const int width = (int) std::ceil (getWidth() * scale);
    const int height = (int) std::ceil (getHeight() * scale);

    // The renderer may still be writing into the old image; the next step collects the result.
    if (pendingRender.valid())
        takeRenderBack (true);

    tileSize = tileLogicalSize * juce::jmax (1, juce::roundToInt (scale));
    renderImage = std::make_unique<juce::Image> (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true, juce::NativeImageType());
    displayImage = std::make_unique<juce::Image> (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true, juce::NativeImageType());

    // Whatever is in flight was drawn into the old image: the next step shows a blank picture.
    lastRenderedFrame = -1;
    showingLastRender = false;
    backdropCopyValid = false;
}

void RLottieComponent::moved()
{
    // What lies beneath is another part of the backdrop now.
    backdropCopyValid = false;
}

void RLottieComponent::playRange (int first, int last)
{
    paused = false;
    firstFrame = first;
    lastFrame = last;
    currentFrame = first;

    if (! isTimerRunning() && animation != nullptr)
        startFrameTimer();
}

void RLottieComponent::holdFrame (int frame)
{
    if (animation == nullptr)
        return;

    paused = true;

    if (frame >= 0 && (size_t) frame < animation->totalFrame())
        currentFrame = frame;
}

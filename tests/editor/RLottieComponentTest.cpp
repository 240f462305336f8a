#include "common/AllocationGuard.h"
#include "editor/RLottieComponent.h"

#include <TavrikAssets.h>
#include <gtest/gtest.h>

namespace
{
/** Paints the component the way its parent would. */
void paint (RLottieComponent& component)
{
    juce::Image target (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (target);
    component.paintEntireComponent (g, false);
}

/** One step of the frame timer and the paint that follows it; reports the frame used. */
int stepOnce (RLottieComponent& component)
{
    component.advance();
    paint (component);
    return component.getCurrentFrame();
}

juce::Image copyOfDisplay (const RLottieComponent& component)
{
    return component.getDisplayImage()->createCopy();
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) a.getWidth() * 4) != 0)
            return false;
    return true;
}

bool blank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

class Animation : public testing::Test
{
protected:
    void SetUp() override { component.setBounds (0, 0, 332, 198); }
    RLottieComponent component;
};

TEST_F (Animation, RunsAtThirtyFramesPerSecond)
{
    ASSERT_NE (component.animation, nullptr);
    EXPECT_EQ (component.animation->totalFrame(), 450u);
    EXPECT_EQ (component.getTimerInterval(), 33);
    EXPECT_TRUE (component.isPaused()) << "idle until a range is played";
}

// Every step advances one frame and wraps after the last; steps alternate
// between starting a render and showing it, so a picture stays for two steps.
TEST_F (Animation, StepsGoThroughTheRangeAndRenderEverySecondFrame)
{
    component.playRange (300, 449);
    std::vector<int> frames;
    frames.push_back (stepOnce (component)); // rendered synchronously
    const auto first = copyOfDisplay (component);
    frames.push_back (stepOnce (component)); // starts a render, still shows the first
    EXPECT_TRUE (samePixels (first, copyOfDisplay (component)));
    frames.push_back (stepOnce (component)); // collects it
    EXPECT_FALSE (samePixels (first, copyOfDisplay (component)));

    while (frames.size() < 152)
        frames.push_back (stepOnce (component));

    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ (frames[i], 300 + (int) (i + 1) % 150) << i;
}

// A paint only draws: repaints for any other reason (the host's, a part of
// the window uncovered) leave the animation's timing alone.
TEST_F (Animation, APaintDoesNotAdvanceTheAnimation)
{
    component.playRange (300, 449);
    EXPECT_EQ (stepOnce (component), 301);
    paint (component);
    paint (component);
    EXPECT_EQ (component.getCurrentFrame(), 301);
    EXPECT_EQ (stepOnce (component), 302);
}

// rlottie draws an unchanged frame number exactly as before: a held frame
// that is already shown is not rendered again.
TEST_F (Animation, AHeldFrameAlreadyShownIsNotRenderedAgain)
{
    component.playRange (0, 149);
    stepOnce (component);
    component.holdFrame (200);
    component.advance();
    EXPECT_TRUE (component.isRendering());
    component.advance(); // shows frame 200

    for (int i = 0; i < 4; ++i)
    {
        component.advance();
        EXPECT_FALSE (component.isRendering()) << i;
    }

    component.holdFrame (201);
    component.advance();
    EXPECT_TRUE (component.isRendering());
}

// The two images take turns: showing a frame copies and allocates nothing.
// (Starting a render allocates inside rlottie, which hands back a future.)
TEST_F (Animation, ShowingAFrameAllocatesNothing)
{
    if (! AllocationGuard::catchesMalloc())
        GTEST_SKIP() << "the sanitizers own malloc";

    component.playRange (300, 449);
    stepOnce (component);

    for (int i = 0; i < 10; ++i)
    {
        component.advance(); // starts a render
        ASSERT_TRUE (component.isRendering());
        const AllocationGuard::ScopedAudioThread counting;
        component.advance(); // collects and shows it
        EXPECT_EQ (counting.counts().allocations, 0) << i;
    }
}

TEST_F (Animation, HoldFramePausesAndIgnoresFramesOutsideTheAnimation)
{
    component.playRange (0, 149);
    stepOnce (component);
    stepOnce (component);

    for (const int outside : { 500, -1, 450 })
    {
        component.holdFrame (outside);
        EXPECT_TRUE (component.isPaused());
        EXPECT_EQ (stepOnce (component), 2) << outside;
    }

    component.holdFrame (200);
    EXPECT_EQ (stepOnce (component), 200);
    EXPECT_EQ (stepOnce (component), 200);

    component.playRange (0, 149);
    EXPECT_EQ (component.getCurrentFrame(), 0);
    EXPECT_EQ (stepOnce (component), 1);
}

TEST_F (Animation, AResizeWaitsForTheRenderInFlightAndShowsTwoBlankSteps)
{
    component.playRange (300, 449);
    stepOnce (component);
    stepOnce (component); // a render is in flight now

    component.setBounds (0, 0, 400, 240);
    stepOnce (component);
    EXPECT_TRUE (blank (*component.getDisplayImage()));
    stepOnce (component);
    EXPECT_TRUE (blank (*component.getDisplayImage()));
    stepOnce (component);
    EXPECT_FALSE (blank (*component.getDisplayImage()));
}

// rlottie reads an overridden property on its own thread while it renders: a
// value changed while a render is in flight reaches only the next render, so
// every frame shows the value asked for before its render started. Under
// ThreadSanitizer a change made during a render is reported as a race.
TEST_F (Animation, AFillOpacityChangedDuringARenderReachesOnlyTheNextRender)
{
    const std::string knob = "**.Mic.Knob Outline.**";
    const float opacities[] = { 80.0f, 0.0f };

    // The frames rendered with each value by animations of their own (rlottie
    // evaluates a property again only for a new frame number).
    std::unique_ptr<rlottie::Animation> references[2];
    for (int i = 0; i < 2; ++i)
    {
        references[i] = rlottie::Animation::loadFromData (std::string (TavrikAssets::animation_json, (size_t) TavrikAssets::animation_jsonSize), "", "", false);
        references[i]->setValue<rlottie::Property::FillOpacity> (knob, opacities[i]);
    }

    auto expected = [&] (int which, int frame)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::NativeImageType());
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        references[which]->renderSync ((size_t) frame, rlottie::Surface (reinterpret_cast<uint32_t*> (pixels.data), (size_t) pixels.width, (size_t) pixels.height, (size_t) pixels.lineStride), false);
        return image;
    };

    component.overrideFillOpacity (knob);
    component.holdFrame (299);
    component.setFillOpacity (opacities[1]);
    stepOnce (component); // rendered synchronously
    EXPECT_TRUE (samePixels (*component.getDisplayImage(), expected (1, 299)));

    for (int frame = 300; frame < 340; ++frame)
    {
        const int asked = frame % 2;
        component.holdFrame (frame);
        component.setFillOpacity (opacities[asked]);
        stepOnce (component); // starts a render
        component.setFillOpacity (opacities[1 - asked]);
        stepOnce (component); // collects it

        const auto wanted = expected (asked, frame);
        ASSERT_FALSE (samePixels (wanted, expected (1 - asked, frame))) << "the knob shows in frame " << frame;
        EXPECT_TRUE (samePixels (*component.getDisplayImage(), wanted)) << frame;
    }
}

TEST (AnimationThatDoesNotLoad, DrawsNothingAndNeverTicks)
{
    RLottieComponent broken (std::string ("{ this is not lottie"));
    broken.setBounds (0, 0, 100, 60);
    EXPECT_EQ (broken.animation, nullptr);
    EXPECT_FALSE (broken.isTimerRunning());

    broken.playRange (0, 10);
    broken.holdFrame (5);
    EXPECT_FALSE (broken.isTimerRunning());

    juce::Image target (juce::Image::ARGB, 100, 60, true);
    juce::Graphics g (target);
    broken.paintEntireComponent (g, false);
    EXPECT_EQ (target.getPixelAt (50, 30).getAlpha(), 0);
}

// With a backdrop, a frame whose pixels are the screen's is laid over a copy
// of the backdrop once and then copied, from two screen pixels to a logical
// one: the picture must be the one that painting the backdrop and blending
// the frame over it gives, after a new frame changed only some tiles, and
// after the backdrop changes. At 1.0 the two layers are painted.
TEST (AnimationOverABackdrop, PaintsWhatTheLayersPaint)
{
    for (const float scale : { 1.0f, 2.0f, 3.0f })
    {
        juce::Component host;
        RLottieComponent animation;
        host.addAndMakeVisible (animation);
        host.setTransform (juce::AffineTransform::scale (scale));
        host.setSize (400, 300);
        animation.setBounds (43, 18, 332, 198);

        // The editor's backdrop is a drawing cached at the screen's resolution.
        juce::Colour top = juce::Colours::darkblue;
        juce::Image drawing;
        auto drawBackdrop = [&]
        {
            drawing = juce::Image (juce::Image::RGB, juce::roundToInt (332 * scale), juce::roundToInt (198 * scale), true);
            juce::Graphics g (drawing);
            const auto area = drawing.getBounds().toFloat();
            g.setGradientFill (juce::ColourGradient (top, area.getTopLeft(), juce::Colours::orange, area.getBottomRight(), false));
            g.fillAll();
            g.setColour (juce::Colours::white);
            g.fillEllipse (area.reduced (40.0f, 30.0f));
        };
        drawBackdrop();
        auto paintBeneath = [&drawing, &animation] (juce::Graphics& g)
        { g.drawImage (drawing, animation.getLocalBounds().toFloat()); };
        animation.setBackdrop (paintBeneath);
        animation.holdFrame (320);
        animation.advance();

        // The first picture; a new frame, laid over the copy tile by tile where
        // it changed; then a changed backdrop.
        for (int round = 0; round < 3; ++round)
        {
            if (round == 1)
            {
                animation.playRange (321, 340);
                animation.advance(); // starts the render of the next frame
                animation.advance(); // collects it

                if (scale >= 2.0f)
                {
                    EXPECT_GT (animation.getTilesRepaintedByLastFrame(), 0) << "scale " << scale;
                    EXPECT_LT (animation.getTilesRepaintedByLastFrame(), animation.getNumTiles()) << "scale " << scale;
                }
            }

            if (round == 2)
            {
                top = juce::Colours::darkgreen;
                drawBackdrop();
                animation.backdropChanged();
            }

            const int width = juce::roundToInt (400 * scale), height = juce::roundToInt (300 * scale);
            juce::Image actual (juce::Image::ARGB, width, height, true);
            {
                juce::Graphics g (actual);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.reduceClipRegion (animation.getBounds());
                g.setOrigin (animation.getPosition());
                animation.paintEntireComponent (g, false);
            }
            EXPECT_EQ (animation.lastPaintWasComposite(), scale >= 2.0f) << "scale " << scale;

            juce::Image layered (juce::Image::ARGB, width, height, true);
            {
                juce::Graphics g (layered);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.reduceClipRegion (animation.getBounds());
                g.setOrigin (animation.getPosition());
                paintBeneath (g);
                g.drawImage (*animation.getDisplayImage(), animation.getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
            }

            const auto area = (animation.getBounds().toFloat() * scale).toNearestInt();
            int differing = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (actual.getPixelAt (x, y).withAlpha ((juce::uint8) 255) != layered.getPixelAt (x, y).withAlpha ((juce::uint8) 255))
                        ++differing;

            EXPECT_EQ (differing, 0) << "scale " << scale << ", round " << round;
        }
    }
}

// Under the user's global scale of 2.5 a frame pixel is a screen pixel, but
// a corner at x = 43 lands at 107.5: there the frame must be painted as the
// two layers are, and only on the grid (x = 42, at 105) be copied from the
// composite.
TEST (AnimationOverABackdrop, IsCopiedOnlyWhereTheDesktopScaleKeepsItOnThePixelGrid)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display";

    struct Layers : juce::Component
    {
        Layers (RLottieComponent& a, std::function<void (juce::Graphics&)> b) : animation (a), beneath (std::move (b)) { setOpaque (true); }

        void paint (juce::Graphics& g) override
        {
            {
                const juce::Graphics::ScopedSaveState state (g);
                beneath (g);
            }
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (*animation.getDisplayImage(), getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
        }

        RLottieComponent& animation;
        std::function<void (juce::Graphics&)> beneath;
    };

    // What the window's repaint does: its peer paints the whole tree.
    auto paintWindow = [] (juce::ComponentPeer& peer)
    {
        juce::Image image (juce::Image::RGB, peer.getBounds().getWidth(), peer.getBounds().getHeight(), true, juce::SoftwareImageType());
        juce::LowLevelGraphicsSoftwareRenderer renderer (image);
        peer.handlePaint (renderer);
        return image;
    };

    juce::Desktop::getInstance().setGlobalScaleFactor (2.5f);

    for (const int left : { 42, 43 })
    {
        juce::Component window;
        window.setOpaque (true);
        window.setSize (400, 300);
        RLottieComponent animation;
        window.addAndMakeVisible (animation);
        window.addToDesktop (0);
        window.setVisible (true);
        animation.setBounds (left, 18, 332, 198);
        ASSERT_NE (window.getPeer(), nullptr);

        // Stripes, so that half a pixel's shift shows everywhere.
        juce::Image drawing (juce::Image::RGB, 600, 450, true);
        {
            juce::Graphics g (drawing);
            for (int x = 0; x < 600; x += 2)
            {
                g.setColour (juce::Colour::fromHSV ((float) x / 600.0f, 0.8f, (x % 4) != 0 ? 0.9f : 0.3f, 1.0f));
                g.fillRect (x, 0, 2, 450);
            }
        }
        auto paintBeneath = [&] (juce::Graphics& g)
        {
            g.setOrigin (-animation.getPosition());
            g.drawImage (drawing, window.getLocalBounds().toFloat());
        };
        animation.setBackdrop (paintBeneath);
        animation.holdFrame (320);
        animation.advance();

        const auto actual = paintWindow (*window.getPeer());
        EXPECT_EQ (animation.lastPaintWasComposite(), left == 42);

        Layers layers (animation, paintBeneath);
        animation.setVisible (false);
        window.addAndMakeVisible (layers);
        layers.setBounds (animation.getBounds());
        const auto expected = paintWindow (*window.getPeer());

        const auto area = (animation.getBounds().toFloat() * 2.5f).getSmallestIntegerContainer();
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing += actual.getPixelAt (x, y) != expected.getPixelAt (x, y);

        EXPECT_EQ (differing, 0) << "left " << left;
        window.removeFromDesktop();
    }

    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

// rlottie 0.1 has no "force" flag; an unchanged frame number must still be
// drawn into a new surface, or a resize would leave the picture blank.
TEST_F (Animation, RlottieRedrawsAnUnchangedFrameIntoANewSurface)
{
    std::vector<uint32_t> a (100 * 60, 0), b (100 * 60, 0);
    component.animation->renderSync (42, rlottie::Surface (a.data(), 100, 60, 400), false);
    component.animation->renderSync (42, rlottie::Surface (b.data(), 100, 60, 400), false);
    EXPECT_NE (std::count (a.begin(), a.end(), 0u), (long) a.size());
    EXPECT_EQ (a, b);
}
} // namespace

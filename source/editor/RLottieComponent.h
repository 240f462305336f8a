#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <rlottie.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>

/** Plays the embedded Lottie animation through rlottie: a range of frames in
    a loop at the animation's rate, or one held frame. Frames are rendered at
    the display's physical resolution, one frame ahead on rlottie's threads:
    each step of the frame timer either starts a render or collects the one in
    flight, and only a collected frame repaints the component, so a picture
    that does not change costs nothing to show.

    Construction, resizing, destruction and the frame steps run on the message
    thread; paint runs where the parent paints, with the message-manager lock
    held. playRange and holdFrame may be called from either.
*/
class RLottieComponent : public juce::Component,
                         public juce::Timer
{
public:
    /** The embedded animation. */
    RLottieComponent();

    /** Any Lottie text, for tests of what happens when it does not load. */
    explicit RLottieComponent (std::string json);

    ~RLottieComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void moved() override;
    void timerCallback() override;

    /** One step of the animation: collects the render in flight, runs
        onFrame, advances the frame and starts the next render. The frame
        timer calls it while the component is showing. */
    void advance();

    /** Called by every step before the frame advances, while no render is in
        flight: the owner's tweens change the range, the held frame or the
        knob's opacity from here. */
    std::function<void()> onFrame;

    /** Paints what lies beneath the component, in the component's own
        coordinates. While one is set the component is opaque: a new frame
        repaints this rectangle alone, and nothing behind it is drawn again. */
    void setBackdrop (std::function<void (juce::Graphics&)> paintBeneath);

    /** What the backdrop paints has changed: its copy is made again. */
    void backdropChanged();

    void playRange (int first, int last);
    void holdFrame (int frame);

    /** Hands the fill opacity (0..100) of the fills under keyPath to
        setFillOpacity. Message thread, before the first render. */
    void overrideFillOpacity (const std::string& keyPath);

    /** Any thread. The value reaches the next render that starts; a render
        in flight keeps the one it started with, since rlottie reads it while
        it renders. */
    void setFillOpacity (float opacity) noexcept { requestedFillOpacity = opacity; }

    /** The loaded animation, or null; its owner may override its properties. */
    std::unique_ptr<rlottie::Animation> animation;

    int getCurrentFrame() const noexcept { return currentFrame; }
    bool isPaused() const noexcept { return paused; }
    bool isRendering() const noexcept { return pendingRender.valid(); }
    const juce::Image* getDisplayImage() const noexcept { return displayImage.get(); }

    /** Whether the last paint copied the frame laid over the backdrop's copy,
        rather than painting the two. */
    bool lastPaintWasComposite() const noexcept { return paintedComposite; }

    /** How many of the illustration's tiles the last new frame changed, and
        so repainted, out of how many; -1 when it repainted the whole. */
    int getTilesRepaintedByLastFrame() const noexcept { return tilesRepainted; }
    int getNumTiles() const noexcept;

private:
    void startFrameTimer();
    rlottie::Surface surfaceOver (juce::Image::BitmapData& pixels) const;
    void handPropertiesToRender();
    void takeRenderBack (bool keepResult);
    void showRenderedFrame();
    juce::AffineTransform frameToComponent() const;
    bool framePixelsAreScreenPixels (juce::Graphics& g) const;
    void paintComposite (juce::Graphics& g);
    void compositeTile (int tileX, int tileY);
    bool layNewFrameOverBackdrop();

    std::unique_ptr<juce::Image> displayImage;
    std::unique_ptr<juce::Image> renderImage;
    std::string jsonData;
    std::atomic<int> currentFrame { 0 };
    std::atomic<int> firstFrame { 0 };
    std::atomic<int> lastFrame { 0 };
    std::atomic<bool> paused { true };
    std::future<rlottie::Surface> pendingRender;
    bool renderSynchronously = true;

    std::function<void (juce::Graphics&)> backdrop;
    // Where a frame's pixels are the screen's, the backdrop beneath the
    // frame is painted once into backdropCopy, and each new frame is laid
    // over it once into composite, which a paint then only copies: one
    // image copy per paint instead of a copy and a blend.
    juce::Image backdropCopy;
    juce::Image composite;
    bool backdropCopyValid = false;
    std::atomic<bool> paintedComposite { false };
    int tilesRepainted = -1;
    // Square tiles of 32 x 32 logical pixels, in frame pixels: a frame
    // changes a few percent of its pixels, in places, and about a fifth of
    // these tiles; a tile it leaves alone is neither blended nor repainted.
    static constexpr int tileLogicalSize = 32;
    static constexpr double minimumScaleForComposite = 1.99;
    int tileSize = tileLogicalSize;
    juce::uint64 frameGeneration = 0;
    juce::uint64 compositeGeneration = 0;
    // What the last render drew, and whether displayImage shows it: rlottie
    // draws an unchanged frame number at an unchanged size exactly as before.
    int lastRenderedFrame = -1;
    bool showingLastRender = false;
    bool paintingFirstFrame = false;

    std::atomic<float> requestedFillOpacity { 100.0f };
    // Read by rlottie's render thread during a render; written only while no
    // render is in flight.
    float fillOpacityForRender = 100.0f;
    // rlottie passes a render to its thread and back through its own queue
    // and future, whose ordering ThreadSanitizer cannot see inside the
    // library; this carries the same ordering where it can, so that a change
    // made while a render is in flight is reported.
    std::atomic<int> propertyHandOver { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLottieComponent)
};

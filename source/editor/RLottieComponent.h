#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <rlottie.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>

/** Plays the embedded Lottie animation through rlottie: a range of frames in
    a loop at the animation's rate, or one held frame. Frames are rendered at
    the display's physical resolution, one frame ahead on rlottie's threads,
    and each paint either starts a render or collects the one in flight.

    Construction, resizing and destruction run on the message thread; paint
    runs where the parent paints, with the message-manager lock held.
    playRange and holdFrame may be called from either.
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
    void timerCallback() override;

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
    const juce::Image* getDisplayImage() const noexcept { return displayImage.get(); }

private:
    void startFrameTimer();
    rlottie::Surface surfaceOver (juce::Image::BitmapData& pixels) const;
    void handPropertiesToRender();

    std::unique_ptr<juce::Image> displayImage;
    std::unique_ptr<juce::Image> renderImage;
    std::string jsonData;
    std::atomic<int> currentFrame { 0 };
    std::atomic<int> firstFrame { 0 };
    std::atomic<int> lastFrame { 0 };
    std::atomic<bool> paused { true };
    std::future<rlottie::Surface> pendingRender;
    bool renderSynchronously = true;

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

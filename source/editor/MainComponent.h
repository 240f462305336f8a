#pragma once

#include "ConstrainerAndSVGResizer.h"
#include "ParameterBinding.h"
#include "GateIndicator.h"
#include "ParameterSlider.h"
#include "ParameterSwitch.h"
#include "RLottieComponent.h"
#include "SVGComponentOptimized.h"
#include "ToggleButton.h"
#include "Tweener.h"
#include "log/BackgroundLogger.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <array>

class Tavrik_rnn_denoiserAudioProcessor;

/** The editor's content: the background drawing, the switch bound to
    `bypass`, and the illustration that loops with the switch's state and
    plays a half-second transition whenever it changes, rendered through an
    OpenGL context attached to this component where the GL driver is a
    hardware one, and by JUCE's own renderer otherwise.

    The other parameters have their controls around the illustration, never
    over it: the channel switch in the top bar, right of the title, and the
    strength, voice gate and gate hold sliders in the bottom strip, left of
    the brand mark, with the voice gate's light beside its name. Their labels
    use the title's typeface (Inter SemiBold, compiled in).

    The illustration paints the background beneath itself and is opaque, so
    that a new frame repaints its rectangle alone; the tweens are stepped by
    the animation's frame steps.

    Everything runs on the message thread or in painting (with the
    message-manager lock held), except parameterChanged, which the host may
    call from any thread, its audio thread included: it only leaves the new
    value in an atomic for the next frame step to act on, and
    newOpenGLContextCreated, which runs on the OpenGL thread.
*/
class MainComponent : public juce::AudioProcessorEditor,
                      public juce::AudioProcessorValueTreeState::Listener,
                      private juce::OpenGLRenderer,
                      private juce::Timer
{
public:
    MainComponent (Tavrik_rnn_denoiserAudioProcessor& p, ConstrainerAndSVGResizer<Tavrik::SVGComponentOptimized>& c);
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void setScaleFactor (float newScale) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    Tweener& getTweener() noexcept { return tweener; }
    RLottieComponent& getAnimation() noexcept { return lottieAnimation; }
    ToggleButton& getBypassButton() noexcept { return bypassButton; }
    Tavrik::SVGComponentOptimized& getBackground() noexcept { return background; }
    ParameterSlider& getStrengthControl() noexcept { return strengthControl; }
    ParameterSlider& getVoiceGateControl() noexcept { return voiceGateControl; }
    ParameterSlider& getGateHoldControl() noexcept { return gateHoldControl; }
    ParameterSwitch& getChannelsControl() noexcept { return channelsControl; }
    GateIndicator& getGateIndicator() noexcept { return gateIndicator; }
    /** The control bound to a parameter, or nullptr (bypass has the switch). */
    ParameterControl* findControl (const juce::String& parameterID) noexcept;
    bool isUsingOpenGL() const noexcept { return openGLContext.isAttached(); }
    bool hasPainted() const noexcept { return painted; }
    bool foundSoftwareOpenGL() const noexcept { return softwareOpenGL; }

private:
    void stepAnimation();
    void setAnimationBackdrop (bool paintBeneath);
    void startTransition (bool bypassed);
    void timerCallback() override;
    GateIndicator::State getGateState() const noexcept;
    void layOutControls();
    std::array<ParameterControl*, 4> getControls() noexcept;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    juce::OpenGLContext openGLContext;
    BackgroundLogger backgroundLogger;
    Tavrik_rnn_denoiserAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& parameters;
    ConstrainerAndSVGResizer<Tavrik::SVGComponentOptimized>& boundsConstrainer;
    Tweener tweener;
    Tavrik::SVGComponentOptimized background;
    ToggleButton bypassButton;
    RLottieComponent lottieAnimation;
    std::unique_ptr<ParameterBinding> bypassBinding;
    const juce::Typeface::Ptr labelsTypeface;
    ParameterSlider strengthControl;
    ParameterSlider voiceGateControl;
    ParameterSlider gateHoldControl;
    ParameterSwitch channelsControl;
    // The parameter's own value, which the audio thread may write.
    const std::atomic<float>& voiceGateValue;
    const std::atomic<float>& bypassValue;
    GateIndicator gateIndicator;

    // -1: no change waiting; 0: switched on; 1: bypassed.
    std::atomic<int> pendingBypass { -1 };
    std::atomic<bool> openGLCreated { false };
    std::atomic<bool> softwareOpenGL { false };
    std::atomic<bool> painted { false };
    // Made on the message thread, copied on the OpenGL thread.
    const juce::Component::SafePointer<MainComponent> safeThis { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

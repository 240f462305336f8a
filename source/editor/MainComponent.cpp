#include "MainComponent.h"

#include "plugin/Tavrik_rnn_denoiserAudioProcessor.h"

#include <TavrikAssets.h>

namespace
{
const auto& bypassID = Tavrik_rnn_denoiserAudioProcessor::bypassParameterID;
const auto& voiceGateID = Tavrik_rnn_denoiserAudioProcessor::voiceGateParameterID;
const char* const knobKeyPath = "**.Mic.Knob Outline.**";

// Frames of the transition between the loops: 149 (bypassed) to 300 (active).
int transitionFrame (bool towardsActive, double progress)
{
    const double frame = towardsActive ? 149.0 + 151.0 * progress : 300.0 - 151.0 * progress;
    return (int) std::round (frame); // halves away from zero
}

juce::RangedAudioParameter& parameterFor (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID)
{
    auto* parameter = parameters.getParameter (parameterID);
    jassert (parameter != nullptr); // the processor's layout always has it
    return *parameter;
}

// The labels' font height (ascent plus descent) in the design's units: an em
// of 21, a little under the title's 25.
constexpr float labelHeight = 25.5f;
} // namespace

MainComponent::MainComponent (Tavrik_rnn_denoiserAudioProcessor& p, ConstrainerAndSVGResizer<Tavrik::SVGComponentOptimized>& c)
    : juce::AudioProcessorEditor (p)
    , audioProcessor (p)
    , parameters (p.getParameters())
    , boundsConstrainer (c)
    , background (TavrikAssets::background__svg, (size_t) TavrikAssets::background__svgSize)
    , labelsTypeface (juce::Typeface::createSystemTypefaceFor (TavrikAssets::labels_font_otf, (size_t) TavrikAssets::labels_font_otfSize))
    , strengthControl (parameterFor (parameters, Tavrik_rnn_denoiserAudioProcessor::strengthParameterID), parameters.undoManager)
    , voiceGateControl (parameterFor (parameters, voiceGateID), parameters.undoManager)
    , gateHoldControl (parameterFor (parameters, Tavrik_rnn_denoiserAudioProcessor::gateHoldParameterID), parameters.undoManager)
    , channelsControl (parameterFor (parameters, Tavrik_rnn_denoiserAudioProcessor::channelsParameterID), parameters.undoManager)
    , voiceGateValue (*parameters.getRawParameterValue (voiceGateID))
    , bypassValue (*parameters.getRawParameterValue (bypassID))
    , gateIndicator ([this] { return getGateState(); })
{
    if (auto* bypass = parameters.getParameter (bypassID))
        bypassBinding = ParameterBinding::bindToggle (*bypass, bypassButton, parameters.undoManager);

    // Only to learn which driver the context got; the components are drawn as usual.
    openGLContext.setRenderer (this);
    openGLContext.attachTo (*this);

    background.placement = juce::RectanglePlacement::stretchToFit;
    background.onCachedImageChanged = [this] { lottieAnimation.backdropChanged(); };
    addAndMakeVisible (background);
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (strengthControl);
    addAndMakeVisible (voiceGateControl);
    addAndMakeVisible (gateHoldControl);
    addAndMakeVisible (channelsControl);
    addAndMakeVisible (gateIndicator);
    addAndMakeVisible (lottieAnimation);

    // The hold only matters while the gate is on; it stays bound meanwhile.
    voiceGateControl.onValueChange = [this] { gateHoldControl.setEnabled (voiceGateControl.getSlider().getValue() > 0.0); };
    voiceGateControl.onValueChange();

    lottieAnimation.onFrame = [this] { stepAnimation(); };
    setAnimationBackdrop (true);

    const bool bypassed = bypassValue.load() != 0.0f;
    lottieAnimation.playRange (bypassed ? 0 : 300, bypassed ? 149 : 449);

    // The microphone's knob pulses: fill opacity 0 to 80 and back, 1.5 s each way.
    lottieAnimation.overrideFillOpacity (knobKeyPath);
    tweener.add ({ 0.0, 1.5, [this] (double v) { lottieAnimation.setFillOpacity ((float) (v * 80.0)); },
                   {}, easeInOutCubic, true, true, true });

    parameters.addParameterListener (bypassID, this);
    boundsConstrainer.components->add (&background);

    // Where no OpenGL driver works the context is never created: paint in
    // software after a moment.
    startTimer (2000);
}

MainComponent::~MainComponent()
{
    parameters.removeParameterListener (bypassID, this);
    boundsConstrainer.components->removeIf ([this] (const auto& entry) { return entry.getComponent() == &background; });
    stopTimer();
    openGLContext.detach();
}

void MainComponent::timerCallback()
{
    stopTimer();

    if (openGLContext.isAttached() && ! openGLCreated)
        openGLContext.detach();
}

GateIndicator::State MainComponent::getGateState() const noexcept
{
    // Bypassed, the gate mutes nothing, so it is as good as off.
    if (voiceGateValue.load() <= 0.0f || bypassValue.load() >= 0.5f)
        return GateIndicator::State::off;

    return audioProcessor.isGateOpen() ? GateIndicator::State::open : GateIndicator::State::closed;
}

std::array<ParameterControl*, 4> MainComponent::getControls() noexcept
{
    return { &strengthControl, &voiceGateControl, &gateHoldControl, &channelsControl };
}

ParameterControl* MainComponent::findControl (const juce::String& parameterID) noexcept
{
    for (auto* control : getControls())
        if (control->getParameter().paramID == parameterID)
            return control;

    return nullptr;
}

void MainComponent::newOpenGLContextCreated()
{
    // Where the driver rasterises in software (Mesa's llvmpipe, as on a server
    // or in a VM), JUCE's own renderer costs a fraction of it: leave at once.
    const auto* renderer = reinterpret_cast<const char*> (juce::gl::glGetString (juce::gl::GL_RENDERER));
    const juce::String name (renderer != nullptr ? renderer : "");
    softwareOpenGL = name.containsIgnoreCase ("llvmpipe") || name.containsIgnoreCase ("softpipe")
                  || name.containsIgnoreCase ("software rasterizer") || name.containsIgnoreCase ("swiftshader");
    openGLCreated = true;

    if (softwareOpenGL)
    {
        juce::MessageManager::callAsync ([safeThis = safeThis]
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->openGLContext.detach(); });
    }
}

void MainComponent::setAnimationBackdrop (bool paintBeneath)
{
    if (! paintBeneath)
    {
        lottieAnimation.setBackdrop (nullptr);
        return;
    }

    lottieAnimation.setBackdrop ([this] (juce::Graphics& g)
                                 {
                                     if (! background.getCachedImage().isValid())
                                     {
                                         g.fillAll (juce::Colours::black);
                                         return;
                                     }

                                     // Exactly where the background paints itself.
                                     g.setOrigin (background.getPosition() - lottieAnimation.getPosition());
                                     background.paintOpaqueArea (g, lottieAnimation.getBounds() - background.getPosition()); });
}

void MainComponent::visibilityChanged()
{
    // Hidden, the component is only drawn whole into the error overlay's
    // snapshot: there the layers are painted one over the other as the
    // snapshot has always shown them.
    setAnimationBackdrop (isVisible());
}

void MainComponent::paint (juce::Graphics&)
{
    painted = true;
}

void MainComponent::stepAnimation()
{
    const int change = pendingBypass.exchange (-1);

    if (change >= 0)
        startTransition (change == 1);

    tweener.update();
}

void MainComponent::startTransition (bool bypassed)
{
    tweener.stop();

    Tween transition;
    transition.startTime = 0.0;
    transition.endTime = 0.5;
    transition.easing = easeInOutCubic;
    transition.onUpdate = [this, bypassed] (double v) { lottieAnimation.holdFrame (transitionFrame (! bypassed, v)); };
    transition.onComplete = [this, bypassed] { lottieAnimation.playRange (bypassed ? 0 : 300, bypassed ? 149 : 449); };

    tweener.add (std::move (transition));
    tweener.start();
}

void MainComponent::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID != bypassID)
        return;

    // Possibly the audio thread: no allocation, no lock, no repaint. The next
    // frame step, at most one animation frame away, builds the tween.
    pendingBypass = newValue != 0.0f ? 1 : 0;
}

void MainComponent::resized()
{
    bypassButton.setBoundsRelative (377.0f / 1400.0f, 82.0f / 1032.0f, 70.0f / 1400.0f, 32.0f / 1032.0f);
    background.setBounds (0, 0, getWidth(), getHeight());

    if (! boundsConstrainer.isResizing)
        background.updateCachedImage();

    lottieAnimation.setBoundsRelative (80.0f / 1400.0f, 203.0f / 1032.0f, 1240.0f / 1400.0f, 683.0f / 1032.0f);
    layOutControls();

    // The background now lies differently beneath the animation, even where
    // the animation's own bounds stay, and during a drag its cached image is
    // only stretched.
    lottieAnimation.backdropChanged();
}

void MainComponent::layOutControls()
{
    const float scaleX = (float) getWidth() / 1400.0f;
    const float scaleY = (float) getHeight() / 1032.0f;
    const auto labels = juce::Font (labelsTypeface).withHeight (labelHeight * scaleY);

    for (auto* control : getControls())
        control->setFont (labels);

    // The bottom strip, centred on the brand mark's height (929 to 985): three
    // equal columns from the illustration's left edge to well short of the mark.
    strengthControl.setBoundsRelative (80.0f / 1400.0f, 926.0f / 1032.0f, 290.0f / 1400.0f, 62.0f / 1032.0f);
    voiceGateControl.setBoundsRelative (430.0f / 1400.0f, 926.0f / 1032.0f, 290.0f / 1400.0f, 62.0f / 1032.0f);
    gateHoldControl.setBoundsRelative (780.0f / 1400.0f, 926.0f / 1032.0f, 290.0f / 1400.0f, 62.0f / 1032.0f);

    // The top bar, level with the bypass switch and ending where the divider
    // ends; its width follows the text, so it is measured once the height is set.
    const int switchTop = juce::roundToInt (82.0f * scaleY);
    const int switchHeight = juce::roundToInt (32.0f * scaleY);
    channelsControl.setBounds (0, switchTop, 0, switchHeight);
    const int channelsWidth = channelsControl.getIdealWidth();
    channelsControl.setBounds (juce::roundToInt (1320.0f * scaleX) - channelsWidth, switchTop, channelsWidth, switchHeight);

    // The light follows the voice gate's name, centred on its text.
    const auto name = voiceGateControl.getNameArea() + voiceGateControl.getPosition().toFloat();
    const float light = 0.8f * labels.getHeight();
    gateIndicator.setBounds (juce::Rectangle<float> (light, light)
                                 .withPosition (name.getRight() + 0.3f * labels.getHeight(), name.getCentreY() - light / 2.0f)
                                 .toNearestInt());
}

void MainComponent::setScaleFactor (float)
{
    lottieAnimation.resized();
}

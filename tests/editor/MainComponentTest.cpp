#include "common/AllocationGuard.h"
#include "common/TestSignals.h"
#include "editor/MainComponent.h"
#include "plugin/Tavrik_rnn_denoiserAudioProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct Editor
{
    explicit Editor (bool bypassed = false)
    {
        if (bypassed)
            setBypass (1.0f);

        main = std::make_unique<MainComponent> (processor, constrainer);
        main->getTweener().setClock ([this] { return now; });
        main->setSize (750, 600);
    }

    ~Editor() { main.reset(); }

    void setBypass (float value) { processor.getBypassParameter()->setValueNotifyingHost (value); }

    /** One step of the animation's frame timer and a paint of the whole
        editor content, at the given time. */
    int paintAt (juce::int64 ms)
    {
        now = start + ms;
        main->getAnimation().advance();
        juce::Image target (juce::Image::ARGB, 750, 600, true);
        juce::Graphics g (target);
        main->paintEntireComponent (g, false);
        return main->getAnimation().getCurrentFrame();
    }

    Tavrik_rnn_denoiserAudioProcessor processor;
    ConstrainerAndSVGResizer<Tavrik::SVGComponentOptimized> constrainer;
    std::unique_ptr<MainComponent> main;
    const juce::int64 start = 5000000;
    juce::int64 now = start;
};

TEST (MainComponent, LaysOutItsPartsInTheDesignSpace)
{
    Editor editor;
    auto& main = *editor.main;
    EXPECT_EQ (main.getBypassButton().getBounds(), juce::Rectangle<int> (202, 48, 38, 19));
    EXPECT_EQ (main.getAnimation().getBounds(), juce::Rectangle<int> (43, 118, 664, 397));
    EXPECT_EQ (main.getBackground().getBounds(), juce::Rectangle<int> (0, 0, 750, 600));
    EXPECT_EQ (main.getStrengthControl().getBounds(), juce::Rectangle<int> (43, 538, 155, 36));
    EXPECT_EQ (main.getVoiceGateControl().getBounds(), juce::Rectangle<int> (230, 538, 155, 36));
    EXPECT_EQ (main.getGateHoldControl().getBounds(), juce::Rectangle<int> (418, 538, 155, 36));
    EXPECT_EQ (main.getChannelsControl().getBounds().getRight(), 707) << "where the divider ends";
    EXPECT_EQ (main.getChannelsControl().getBounds().getY(), main.getBypassButton().getY()) << "level with the bypass switch";
    EXPECT_EQ (main.getChannelsControl().getBounds().getHeight(), main.getBypassButton().getHeight());
    EXPECT_EQ (main.getBackground().getCachedImage().getWidth(), 750) << "rendered on layout";
    EXPECT_EQ (editor.constrainer.components->size(), 1);
}

TEST (MainComponent, OpensOnTheLoopThatMatchesBypass)
{
    Editor active;
    EXPECT_EQ (active.main->getAnimation().getCurrentFrame(), 300);
    EXPECT_FALSE (active.main->getBypassButton().getToggleState());
    EXPECT_EQ (active.paintAt (0), 301);

    Editor bypassed (true);
    EXPECT_EQ (bypassed.main->getAnimation().getCurrentFrame(), 0);
    EXPECT_TRUE (bypassed.main->getBypassButton().getToggleState());
    EXPECT_EQ (bypassed.paintAt (0), 1);
}

// Bypassing plays frames 300 down to 149 along the ease curve in half a
// second, then loops the bypassed range.
TEST (MainComponent, BypassingPlaysTheTransitionBackwardThenLoops)
{
    Editor editor;
    editor.paintAt (0);
    editor.setBypass (1.0f);

    EXPECT_EQ (editor.paintAt (100), 300) << "the clock restarts at the paint that sees the change";
    EXPECT_EQ (editor.paintAt (100 + 125), 300 - (int) std::round (151 * easeInOutCubic (0.25)));
    EXPECT_EQ (editor.paintAt (100 + 250), 225) << "halfway: 300 - 75.5, halves away from zero";
    EXPECT_EQ (editor.paintAt (100 + 500), 149);
    EXPECT_TRUE (editor.main->getAnimation().isPaused());

    EXPECT_EQ (editor.paintAt (100 + 510), 1) << "the loop starts at 0 and the paint advances it";
    EXPECT_FALSE (editor.main->getAnimation().isPaused());
    EXPECT_EQ (editor.paintAt (100 + 540), 2);
}

// Switched on again within the half second: the newer transition sets the
// frames, and the editor ends in the active loop.
TEST (MainComponent, AChangeBackWithinTheTransitionEndsInTheRightLoop)
{
    Editor editor;
    editor.paintAt (0);
    editor.setBypass (1.0f);
    editor.paintAt (10);
    editor.paintAt (210);

    editor.setBypass (0.0f);
    EXPECT_EQ (editor.paintAt (300), 149) << "the new tween starts from 149";
    EXPECT_GT (editor.paintAt (550), 149);
    editor.paintAt (810);
    EXPECT_EQ (editor.paintAt (840), 302);
    EXPECT_FALSE (editor.main->getAnimation().isPaused());
}

TEST (MainComponent, OtherParametersAreIgnored)
{
    Editor editor;
    editor.paintAt (0);
    editor.main->parameterChanged ("gain", 1.0f);
    EXPECT_EQ (editor.paintAt (100), 302);
    EXPECT_FALSE (editor.main->getAnimation().isPaused());
}

void pump (int ms = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

void setFromHost (juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

// Each control against its parameter, both ways: moved in the editor it sets
// the parameter; set by the host from another thread, as automation
// arrives, it moves and shows the parameter's own text.
TEST (MainComponent, EachControlIsBoundToItsParameterBothWays)
{
    struct Case
    {
        const char* parameterID;
        float editorValue;
        const char* editorText;
        float hostValue;
        const char* hostText;
    };

    const Case cases[] = { { "strength", 85.0f, "85 %", 40.0f, "40 %" },
                           { "voiceGate", 90.0f, "90 %", 0.0f, "Off" },
                           { "gateHold", 350.0f, "350 ms", 1000.0f, "1000 ms" },
                           { "channels", 1.0f, "Each on its own", 0.0f, "First to all" } };

    Editor editor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameterID);
        auto* control = editor.main->findControl (c.parameterID);
        ASSERT_NE (control, nullptr);
        auto& parameter = control->getParameter();
        EXPECT_EQ (control->getValueText(), parameter.getCurrentValueAsText()) << "opens showing the value";

        auto* slider = dynamic_cast<ParameterSlider*> (control);
        auto* choice = dynamic_cast<ParameterSwitch*> (control);
        ASSERT_TRUE (slider != nullptr || choice != nullptr);
        auto position = [&] { return slider != nullptr ? slider->getSlider().getValue() : (choice->getSwitch().getToggleState() ? 1.0 : 0.0); };

        if (slider != nullptr)
            slider->getSlider().setValue (c.editorValue, juce::sendNotificationSync);
        else
            choice->getSwitch().triggerClick();

        pump();
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValue()), c.editorValue);
        EXPECT_EQ (control->getValueText(), c.editorText);

        std::thread host ([&] { setFromHost (parameter, c.hostValue); });
        host.join();
        pump();
        EXPECT_DOUBLE_EQ (position(), c.hostValue);
        EXPECT_EQ (control->getValueText(), c.hostText);
    }
}

TEST (MainComponent, GateHoldIsGreyedButStillBoundWhileTheVoiceGateIsOff)
{
    Editor editor;
    auto& hold = editor.main->getGateHoldControl();
    auto& gate = editor.main->getVoiceGateControl().getParameter();
    EXPECT_FALSE (hold.isEnabled()) << "the gate is off by default";

    setFromHost (hold.getParameter(), 500.0f);
    EXPECT_EQ (hold.getValueText(), "500 ms");

    for (const auto& [value, enabled] : { std::pair { 30.0f, true }, { 0.0f, false }, { 1.0f, true } })
    {
        setFromHost (gate, value);
        EXPECT_EQ (hold.isEnabled(), enabled) << value;
        EXPECT_EQ (hold.getNameColour() == editor.main->getStrengthControl().getNameColour(), enabled) << "greyed text " << value;
    }
}

// The light reads the processor's gate while audio runs through it: grey with
// the gate off, faint while it keeps silence out, lit while a voice passes.
TEST (MainComponent, TheGateLightFollowsTheProcessorsGate)
{
    Editor editor;
    auto& processor = editor.processor;
    auto& light = editor.main->getGateIndicator();
    processor.prepareToPlay (48000.0, 480);

    auto play = [&processor] (const std::vector<float>& signal)
    {
        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;

        for (size_t start = 0; start + 480 <= signal.size(); start += 480)
        {
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, signal.data() + start, 480);

            processor.processBlock (block, midi);
        }
    };

    const std::vector<float> silence (48000, 0.0f);
    play (silence);
    pump (100);
    EXPECT_EQ (light.getState(), GateIndicator::State::off);

    setFromHost (editor.main->getVoiceGateControl().getParameter(), 50.0f);
    play (silence);
    pump (100);
    EXPECT_EQ (light.getState(), GateIndicator::State::closed);

    play (TestSignals::voice (48000.0, 48000));
    ASSERT_TRUE (processor.isGateOpen()) << "RNNoise takes the signal for a voice";
    pump (100);
    EXPECT_EQ (light.getState(), GateIndicator::State::open);

    play (silence);
    pump (100);
    EXPECT_EQ (light.getState(), GateIndicator::State::closed) << "after the hold";

    processor.releaseResources();
}

TEST (MainComponent, ClickingTheSwitchTogglesBypass)
{
    Editor editor;
    editor.main->getBypassButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_GE (editor.processor.getBypassParameter()->getValue(), 0.5f);

    editor.paintAt (0);
    editor.paintAt (250);
    EXPECT_TRUE (editor.main->getAnimation().isPaused()) << "the transition is playing";
}

// Host automation arrives on the audio thread while the editor paints: the
// listener neither allocates nor races with painting.
TEST (MainComponent, BypassChangesFromAnotherThreadAreSafeWhilePainting)
{
    Editor editor;
    std::atomic<bool> stop { false };
    std::atomic<std::int64_t> allocations { 0 };

    const juce::String bypassID ("bypass");

    std::thread automation ([&]
                            {
                                for (int i = 0; ! stop; ++i)
                                {
                                    const AllocationGuard::ScopedAudioThread audioThread;
                                    editor.main->parameterChanged (bypassID, (float) (i % 2));
                                    allocations += audioThread.counts().allocations;
                                } });

    for (int ms = 0; ms < 3000; ms += 33)
        editor.paintAt (ms);

    stop = true;
    automation.join();
    EXPECT_EQ (allocations.load(), 0);

    // After the last change settles, the editor shows a loop.
    editor.paintAt (4000);
    editor.paintAt (4600);
    editor.paintAt (4700);
    EXPECT_FALSE (editor.main->getAnimation().isPaused());
}
} // namespace

// While the user drags the window's corner the background is stretched
// rather than drawn again, and the animation's rounded bounds may not move:
// what the animation keeps of the background beneath it must still follow.
TEST (MainComponent, TheAnimationsBackdropFollowsEveryResize)
{
    Tavrik_rnn_denoiserAudioProcessor processor;
    ConstrainerAndSVGResizer<Tavrik::SVGComponentOptimized> constrainer;
    auto main = std::make_unique<MainComponent> (processor, constrainer);
    // Scaled by two, as a host on a high-density screen does: there the
    // animation keeps its copy of the background.
    juce::Component host;
    host.setTransform (juce::AffineTransform::scale (2.0f));
    host.addAndMakeVisible (*main);
    main->setSize (750, 600);
    main->getAnimation().resized();
    main->getAnimation().advance();

    auto paintMain = [&main]
    {
        juce::Image target (juce::Image::ARGB, 2 * main->getWidth(), 2 * main->getHeight(), true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        main->paintEntireComponent (g, false);
        return target;
    };

    paintMain();
    ASSERT_TRUE (main->getAnimation().lastPaintWasComposite());
    constrainer.resizeStart();

    // One pixel taller at a time until the animation's bounds stay put.
    juce::Rectangle<int> before;
    int height = 601;
    for (; height < 700; ++height)
    {
        main->setSize (750, height - 1);
        paintMain();
        before = main->getAnimation().getBounds();
        main->setSize (750, height);
        if (main->getAnimation().getBounds() == before)
            break;
    }
    ASSERT_LT (height, 700);

    const auto shown = paintMain();
    ASSERT_TRUE (main->getAnimation().lastPaintWasComposite());
    main->getAnimation().backdropChanged();
    const auto fresh = paintMain();

    int differing = 0;
    for (int y = 2 * before.getY(); y < 2 * before.getBottom(); ++y)
        for (int x = 2 * before.getX(); x < 2 * before.getRight(); ++x)
            differing += shown.getPixelAt (x, y) != fresh.getPixelAt (x, y);

    EXPECT_EQ (differing, 0) << "editor 750 x " << height;
    host.removeChildComponent (main.get());
}


namespace
{
// In a real window the OpenGL context renders; where the GL driver is a
// software rasteriser (Mesa's llvmpipe under Xvfb, as here) or no driver works,
// the component moves to JUCE's own renderer, which costs a fraction.
TEST (MainComponent, LeavesSoftwareOpenGLForJUCEsOwnRendererAtOnce)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display";

    // Mesa's driver keeps allocations that it frees only when unloaded, where
    // LeakSanitizer can no longer name it; the plain build runs this test.
    if (TAVRIK_SANITIZED)
        GTEST_SKIP() << "the GL driver's own allocations look like leaks to the sanitizers";

    Tavrik_rnn_denoiserAudioProcessor processor;
    ConstrainerAndSVGResizer<Tavrik::SVGComponentOptimized> constrainer;
    MainComponent main (processor, constrainer);
    main.setSize (750, 600);
    main.addToDesktop (0);
    main.setVisible (true);
    EXPECT_TRUE (main.isUsingOpenGL());

    // Long before the two seconds after which a context that never came up is given up.
    for (int i = 0; i < 100 && main.isUsingOpenGL(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_TRUE (main.foundSoftwareOpenGL()) << "Mesa's llvmpipe under Xvfb";
    EXPECT_FALSE (main.isUsingOpenGL());

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (main.hasPainted());

    main.removeFromDesktop();
}
} // namespace

namespace
{
// A host's change arrives on its audio thread (the LV2's control ports set
// the parameters there; a VST3 host's automation does too) while the editor
// is open. Like the bypass switch's listener, the controls' bindings must
// not allocate there: none of the four parameters may cost an allocation.
TEST (MainComponent, HostChangesOnTheAudioThreadDoNotAllocateWithTheEditorOpen)
{
    if (! AllocationGuard::catchesMalloc())
        GTEST_SKIP() << "the sanitizers own malloc";

    auto allocationsOfChanges = [] (juce::AudioProcessorParameter& parameter)
    {
        std::int64_t allocations = 0;

        for (int round = 0; round < 10; ++round)
        {
            pump (20); // what the last change posted is delivered
            std::thread audio ([&]
                               {
                                   const AllocationGuard::ScopedAudioThread audioThread;
                                   parameter.setValueNotifyingHost (round % 2 == 0 ? 1.0f : 0.0f);
                                   allocations += audioThread.counts().allocations; });
            audio.join();
        }

        return allocations;
    };

    Tavrik_rnn_denoiserAudioProcessor withoutEditor;
    ASSERT_EQ (allocationsOfChanges (*withoutEditor.getParameters().getParameter ("strength")), 0) << "the processor alone";

    Editor editor;

    for (const char* id : { "strength", "voiceGate", "gateHold", "channels" })
        EXPECT_EQ (allocationsOfChanges (editor.main->findControl (id)->getParameter()), 0) << id;
}

// The light is faint while the gate holds the output muted. Bypassed, nothing
// is muted: the input plays, delayed, whatever the gate decides, so the light
// must not say the gate keeps it out.
TEST (MainComponent, TheGateLightIsOffWhileBypassed)
{
    Editor editor;
    auto& processor = editor.processor;
    auto& light = editor.main->getGateIndicator();
    processor.prepareToPlay (48000.0, 480);
    setFromHost (editor.main->getVoiceGateControl().getParameter(), 50.0f);
    editor.setBypass (1.0f);

    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;
    float loudest = 0.0f;

    for (int k = 0; k < 200; ++k)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 480; ++i)
                block.setSample (channel, i, 0.2f * std::sin (0.05f * (float) (k * 480 + i)));

        processor.processBlock (block, midi);
        loudest = juce::jmax (loudest, block.getMagnitude (0, 480));
    }

    pump (100);
    EXPECT_GT (loudest, 0.1f) << "bypassed, the tone plays";
    EXPECT_EQ (light.getState(), GateIndicator::State::off) << "observed " << (int) light.getState() << " (1: closed, 2: open)";
    processor.releaseResources();
}
} // namespace

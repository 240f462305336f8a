#include "common/LogFile.h"
#include "editor/Palette.h"
#include "editor/Tavrik_rnn_denoiserAudioEditor.h"
#include "plugin/Tavrik_rnn_denoiserAudioProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
void pump (int ms = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

TEST (Editor, IsAFixedSevenFiftyBySixHundredWindow)
{
    Tavrik_rnn_denoiserAudioProcessor processor;
    Tavrik_rnn_denoiserAudioEditor editor (processor);

    EXPECT_EQ (editor.getWidth(), 750);
    EXPECT_EQ (editor.getHeight(), 600);
    EXPECT_FALSE (editor.isResizable());
    ASSERT_NE (editor.getConstrainer(), nullptr);
    EXPECT_DOUBLE_EQ (editor.getConstrainer()->getFixedAspectRatio(), 1.25);
    EXPECT_EQ (editor.getConstrainer()->getMinimumHeight(), 600);

    for (auto* child : editor.getChildren())
        EXPECT_EQ (dynamic_cast<juce::ResizableCornerComponent*> (child), nullptr) << "no corner resizer";

    EXPECT_EQ (editor.getMainComponent().getBounds(), editor.getLocalBounds());
    EXPECT_EQ (editor.getErrorOverlay().getBounds(), editor.getLocalBounds());
    EXPECT_FALSE (editor.getErrorOverlay().isVisible());
    EXPECT_EQ (editor.getIndexOfChildComponent (&editor.getErrorOverlay()), 1) << "above the content";
}

// A host scale keeps the logical size and re-renders everything at the new resolution.
TEST (Editor, AScaleFactorMakesSharpImagesAtTheNewResolution)
{
    Tavrik_rnn_denoiserAudioProcessor processor;
    Tavrik_rnn_denoiserAudioEditor editor (processor);

    for (const float scale : { 1.25f, 1.5f, 2.0f })
    {
        editor.setScaleFactor (scale);
        pump();

        EXPECT_EQ (editor.getWidth(), 750);
        EXPECT_EQ (editor.getScreenBounds().getWidth(), juce::roundToInt (750 * scale)) << scale;
        EXPECT_EQ (editor.getScreenBounds().getHeight(), juce::roundToInt (600 * scale)) << scale;

        const auto& background = editor.getMainComponent().getBackground().getCachedImage();
        EXPECT_NEAR (background.getWidth(), 750 * scale, 1.0) << scale;
        EXPECT_NEAR (background.getHeight(), 600 * scale, 1.0) << scale;
    }

    editor.getMainComponent().getAnimation().playRange (0, 149);
    juce::Image target (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (target);
    editor.getMainComponent().getAnimation().paintEntireComponent (g, false);
    const auto* frame = editor.getMainComponent().getAnimation().getDisplayImage();
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame->getWidth(), 664 * 2);
    EXPECT_EQ (frame->getHeight(), 397 * 2);

    ASSERT_TRUE (LogFile::waitFor ("Set new scale factor : 2"));
    EXPECT_TRUE (LogFile::messages().contains ("Set new scale factor : 1.5"));
}

TEST (Editor, AnErrorStoredBeforeOpeningShowsTheOverlayAtOnce)
{
    Tavrik_rnn_denoiserAudioProcessor processor;
    processor.getErrors().addError ({ "The denoiser is not available", "Details", "https://example.invalid/denoiser" });

    Tavrik_rnn_denoiserAudioEditor editor (processor);
    pump();
    EXPECT_TRUE (editor.getErrorOverlay().isVisible());
    EXPECT_FALSE (editor.getMainComponent().isVisible());
    EXPECT_EQ (editor.getErrorOverlay().getCurrentMessage(), "The denoiser is not available");
    EXPECT_FALSE (editor.isResizable()) << "still fixed";
}

TEST (Editor, OpeningAndClosingIsLoggedAndLeavesTheRegistryClean)
{
    Tavrik_rnn_denoiserAudioProcessor processor;
    ASSERT_TRUE (LogFile::waitFor ("Initialized Tavrik RNNDenoiser audio processor"));

    for (int i = 0; i < 2; ++i)
    {
        {
            Tavrik_rnn_denoiserAudioEditor editor (processor);
            EXPECT_EQ (processor.getErrors().getNumListeners(), 1u);
            pump (20);
        }
        EXPECT_EQ (processor.getErrors().getNumListeners(), 0u);
        pump (20);
    }

    ASSERT_TRUE (LogFile::waitFor ("Closed editor"));
    pump (100);
    auto lines = LogFile::messages();
    lines.removeString ("Initialized Tavrik RNNDenoiser audio processor");
    EXPECT_EQ (lines.joinIntoString (","), "Opened editor,Closed editor,Opened editor,Closed editor");
}
} // namespace

namespace
{
/** The editor as a host's window holds it, scaled by the host, on a frozen
    clock: the screenshot tool's --frames pictures, drawn without a window. */
struct FrozenEditor
{
    explicit FrozenEditor (float scale)
    {
        editor.getMainComponent().getTweener().setClock ([this] { return now; });
        holder.addAndMakeVisible (editor);
        editor.setScaleFactor (scale);
        holder.setSize (editor.getBoundsInParent().getWidth(), editor.getBoundsInParent().getHeight());
        pump();
    }

    void steps (int count)
    {
        for (int i = 0; i < count; ++i)
            editor.getMainComponent().getAnimation().advance();
    }

    juce::Image picture() { return holder.createComponentSnapshot (holder.getLocalBounds()); }

    Tavrik_rnn_denoiserAudioProcessor processor;
    Tavrik_rnn_denoiserAudioEditor editor { processor };
    juce::Component holder;
    juce::int64 now = 1800000000000;
};

/** Colours sampled from the pictures the editor showed before it repainted
    only what moves, at these points of the 750 x 600 editor: the title, the
    switch and the illustration. The parameter controls came later, around
    these points; TheControlsDrawInThePalette looks at them. */
const juce::Point<int> samplePoints[] = { { 60, 57 }, { 221, 57 }, { 342, 262 }, { 414, 244 }, { 522, 280 }, { 606, 250 } };

struct Samples
{
    const char* state;
    float scale;
    juce::uint32 rgb[6];
};

const Samples earlierPictures[] = {
    { "active", 1.0f, { 0x1753FF, 0x1753FF, 0x1753FF, 0x1753FF, 0x2B61FF, 0x1955FF } },
    { "active", 1.5f, { 0x1753FF, 0x1753FF, 0x1753FF, 0x1753FF, 0x235CFF, 0x5E88FC } },
    { "active", 2.0f, { 0x1753FF, 0x1753FF, 0x1753FF, 0x1753FF, 0x1753FF, 0x1753FF } },
    { "transition", 1.0f, { 0x1753FF, 0xD5D5D5, 0xF9FAFB, 0xF8F9F9, 0xF7F8F9, 0xF3F5F6 } },
    { "transition", 1.5f, { 0x1753FF, 0xD5D5D5, 0xF9FAFB, 0xF3F5F9, 0xF7F8F9, 0xF3F5F6 } },
    { "transition", 2.0f, { 0x1753FF, 0xD5D5D5, 0xF9FAFB, 0xF8F9F9, 0xF7F8F9, 0xF3F5F6 } },
    { "bypassed", 1.0f, { 0x1753FF, 0xD5D5D5, 0xE89655, 0xE89655, 0xFEA959, 0xED9F4E } },
    { "bypassed", 1.5f, { 0x1753FF, 0xD5D5D5, 0xCC9880, 0xC78B6F, 0xFEAB5E, 0xE0A251 } },
    { "bypassed", 2.0f, { 0x1753FF, 0xD5D5D5, 0xE89655, 0xE89655, 0xFFA755, 0xEBA14C } },
    { "overlay", 1.0f, { 0xB3C5F0, 0xD6D6D6, 0xFCFCFC, 0xFCFCFC, 0xB1C5FD, 0xFCFCFC } },
    { "overlay", 1.5f, { 0xB0C2F0, 0xDCDCDC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC } },
    { "overlay", 2.0f, { 0xA5BAF1, 0xD9D9D9, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC } },
};

class EditorPictures : public testing::TestWithParam<float>
{
};

// The same states as the screenshot tool's --frames: held frames 375
// (active loop), 291 (a quarter into the transition) and 75 (bypassed loop),
// and the overlay over the last. At 1.5 the illustration itself is left out:
// it used to be drawn into the rectangle of whole pixels around it, one pixel
// too large, and is now drawn into its own bounds.
TEST_P (EditorPictures, AreTheOnesTheEditorShowedBefore)
{
    const float scale = GetParam();
    FrozenEditor frozen (scale);
    auto& main = frozen.editor.getMainComponent();
    std::map<std::string, juce::Image> pictures;

    main.getAnimation().holdFrame (375);
    frozen.steps (4);
    pictures["active"] = frozen.picture();

    frozen.processor.getBypassParameter()->setValueNotifyingHost (1.0f);
    pump();
    frozen.steps (1);
    frozen.now += 125;
    frozen.steps (6);
    EXPECT_EQ (main.getAnimation().getCurrentFrame(), 291);
    pictures["transition"] = frozen.picture();

    frozen.now += 500;
    frozen.steps (1);
    main.getAnimation().holdFrame (75);
    frozen.steps (6);
    pictures["bypassed"] = frozen.picture();

    frozen.processor.getErrors().addError ({ "The microphone input is silent. Check that the right input is selected in your recording program.",
                                             "Read the guide", "https://example.invalid/guide" });
    pump();
    pictures["overlay"] = frozen.picture();

    for (const auto& samples : earlierPictures)
    {
        if (samples.scale != scale)
            continue;

        const auto& picture = pictures.at (samples.state);
        const size_t count = scale == 1.5f ? 2 : std::size (samplePoints);

        for (size_t i = 0; i < count; ++i)
        {
            const auto point = (samplePoints[i].toFloat() * scale).toInt();
            const auto expected = juce::Colour (0xFF000000 | samples.rgb[i]);
            const auto actual = picture.getPixelAt (point.x, point.y);
            const int difference = juce::jmax (std::abs (expected.getRed() - actual.getRed()), std::abs (expected.getGreen() - actual.getGreen()),
                                               std::abs (expected.getBlue() - actual.getBlue()));
            EXPECT_LE (difference, 1) << samples.state << " at " << point.toString() << ": " << actual.toDisplayString (false);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Scales, EditorPictures, testing::Values (1.0f, 1.5f, 2.0f));

// A repaint of part of the editor, as a new frame of the illustration makes
// one, draws what a repaint of the whole shows there.
TEST (Editor, APartialRepaintShowsWhatAFullOneShows)
{
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        FrozenEditor frozen (scale);
        frozen.editor.getMainComponent().getAnimation().holdFrame (320);
        frozen.steps (2);

        const auto full = frozen.picture();
        const juce::Rectangle<int> areas[] = { { 300, 150, 200, 120 }, { 0, 100, 400, 300 }, { 43, 118, 664, 397 }, { 30, 520, 560, 70 }, { 480, 40, 240, 40 } };

        for (const auto& area : areas)
        {
            const auto part = frozen.holder.createComponentSnapshot ((area.toFloat() * scale).getSmallestIntegerContainer());
            const auto origin = (area.toFloat() * scale).getSmallestIntegerContainer().getPosition();
            int worst = 0;

            for (int y = 1; y < part.getHeight() - 1; y += 3)
            {
                for (int x = 1; x < part.getWidth() - 1; x += 3)
                {
                    const auto a = part.getPixelAt (x, y), b = full.getPixelAt (origin.x + x, origin.y + y);
                    worst = juce::jmax (worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
                }
            }

            // At 1.5 the frames are resampled, and JUCE's resampler steps
            // along each line from where the clip starts.
            EXPECT_LE (worst, scale == 1.5f ? 2 : 1) << "scale " << scale << ", area " << area.toString();
        }
    }
}

/** Where a child of the main component lies in the holder's pixels, which
    are the screen's at the editor's scale. */
juce::Rectangle<int> pixelsOf (FrozenEditor& frozen, juce::Component& c)
{
    return frozen.holder.getLocalArea (&c, c.getLocalBounds());
}

// At both host scales every control and the gate's light lie inside the
// window, clear of the illustration, of one another, of the title with its
// switch and of the brand mark; the labels are at least 12 screen pixels
// tall, and each name leaves room for the longest value text beside it.
TEST (Editor, TheControlsLieAroundTheIllustrationAndTheirTextFits)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        FrozenEditor frozen (scale);
        auto& main = frozen.editor.getMainComponent();
        const auto window = frozen.holder.getLocalBounds();
        const auto design = [&] (float x, float y, float w, float h)
        { return (juce::Rectangle<float> (x, y, w, h) * (750.0f / 1400.0f * scale)).toNearestInt(); };

        juce::Component* controls[] = { &main.getStrengthControl(), &main.getVoiceGateControl(), &main.getGateHoldControl(),
                                        &main.getChannelsControl(), &main.getGateIndicator() };
        const std::set<juce::Component*> lightAndItsControl { &main.getGateIndicator(), &main.getVoiceGateControl() };
        const juce::Rectangle<int> keepClear[] = { pixelsOf (frozen, main.getAnimation()), pixelsOf (frozen, main.getBypassButton()),
                                                   design (80, 84, 260, 29), design (1122, 929, 199, 56) };

        for (auto* control : controls)
        {
            const auto area = pixelsOf (frozen, *control);
            SCOPED_TRACE (control->getName() + " at " + juce::String (scale) + ": " + area.toString());
            EXPECT_TRUE (control->isVisible());
            EXPECT_TRUE (window.contains (area));

            for (const auto& other : keepClear)
                EXPECT_FALSE (area.intersects (other)) << other.toString();

            // The light lies in the voice gate's text row, between name and value (below).
            for (auto* other : controls)
                if (other != control && std::set<juce::Component*> { control, other } != lightAndItsControl)
                    EXPECT_FALSE (area.intersects (pixelsOf (frozen, *other))) << other->getName();
        }

        EXPECT_GE ((float) (main.getGateIndicator().getX() - main.getVoiceGateControl().getX()), main.getVoiceGateControl().getNameArea().getRight());

        for (auto* slider : { &main.getStrengthControl(), &main.getVoiceGateControl(), &main.getGateHoldControl() })
        {
            const auto& font = slider->getFont();
            const auto& parameter = slider->getParameter();
            EXPECT_GE (font.getHeight(), 12.0f) << "logical pixels, the screen's at scale 1";
            float longest = 0.0f;
            for (const float value : { 0.0f, 0.5f, 1.0f })
                longest = juce::jmax (longest, font.getStringWidthFloat (parameter.getText (value, 64)));

            // The voice gate's light sits between its name and its value.
            const float nameEnd = slider == &main.getVoiceGateControl() ? (float) main.getGateIndicator().getRight() - (float) slider->getX()
                                                                       : slider->getNameArea().getRight();
            EXPECT_LT (nameEnd + 0.5f * font.getHeight() + longest, (float) slider->getWidth()) << slider->getName();
        }

        auto& channels = main.getChannelsControl();
        EXPECT_GE (channels.getFont().getHeight(), 12.0f);
        EXPECT_LE (channels.getIdealWidth(), channels.getWidth());
        EXPECT_TRUE (channels.getLocalBounds().contains (channels.getSwitch().getBounds()));
    }
}

int difference (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

/** How many pixels of an area are close to a colour. */
int pixelsNear (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += difference (picture.getPixelAt (x, y), colour) <= 24 ? 1 : 0;
    return count;
}

// The controls draw in the window's palette: blue tracks, thumbs, values and
// switch, dark grey names, a grey gate hold while the gate is off and a blue
// one once it is on, and a grey light while the gate is off.
TEST (Editor, TheControlsDrawInThePalette)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        FrozenEditor frozen (scale);
        auto& main = frozen.editor.getMainComponent();
        main.getAnimation().holdFrame (375);
        frozen.steps (2);
        auto picture = frozen.picture();

        auto at = [&] (juce::Component& c, float x, float y)
        {
            const auto p = frozen.holder.getLocalPoint (&c, juce::Point<float> (x, y)).roundToInt();
            return picture.getPixelAt (p.x, p.y);
        };
        // Along the thumb's path, which is inset by the thumb's radius.
        auto onTrack = [&] (ParameterSlider& control, float proportion)
        {
            auto& slider = control.getSlider();
            const float r = 0.5f * (float) slider.getHeight();
            return at (slider, r + proportion * ((float) slider.getWidth() - 2.0f * r), r);
        };
        auto textRow = [&] (ParameterControl& control, float from, float to)
        {
            const auto area = pixelsOf (frozen, control);
            return juce::Rectangle<int> (area.getX() + juce::roundToInt (from * (float) area.getWidth()), area.getY(),
                                         juce::roundToInt ((to - from) * (float) area.getWidth()),
                                         juce::roundToInt (control.getFont().getHeight() * scale));
        };

        auto& strength = main.getStrengthControl();
        auto& hold = main.getGateHoldControl();
        EXPECT_LE (difference (onTrack (strength, 0.3f), Palette::accentBlue), 1) << "the filled track";
        EXPECT_LE (difference (onTrack (strength, 1.0f), Palette::accentBlue), 1) << "the thumb at 100 %";
        EXPECT_LE (difference (onTrack (main.getVoiceGateControl(), 0.7f), Palette::lightGrey), 1) << "the empty track";
        EXPECT_LE (difference (onTrack (hold, 0.2f), Palette::lightGrey.darker (0.3f)), 1) << "gate hold, greyed";
        auto& light = main.getGateIndicator();
        EXPECT_LE (difference (at (light, 0.5f * (float) light.getWidth(), 0.5f * (float) light.getHeight()), Palette::lightGrey), 1) << "the light, off";
        auto& channels = main.getChannelsControl().getSwitch();
        EXPECT_LE (difference (at (channels, 0.9f * (float) channels.getWidth(), 0.5f * (float) channels.getHeight()), Palette::accentBlue), 1) << "the channel switch";

        // Text: the value in blue at the right of its row, the name in the
        // softened near-black over the background at the left, and no blue there.
        const int ink = juce::roundToInt (20.0f * scale * scale);
        const auto background = at (strength, 0.5f * (float) strength.getWidth(), 0.5f * strength.getFont().getHeight());
        const auto nameColour = background.overlaidWith (strength.getNameColour());
        EXPECT_GT (pixelsNear (picture, textRow (strength, 0.7f, 1.0f), Palette::accentBlue), ink) << "\"100 %\"";
        EXPECT_GT (pixelsNear (picture, textRow (strength, 0.0f, 0.4f), nameColour), ink) << "\"Strength\"";
        EXPECT_EQ (pixelsNear (picture, textRow (strength, 0.0f, 0.4f), Palette::accentBlue), 0);
        EXPECT_EQ (pixelsNear (picture, textRow (hold, 0.6f, 1.0f), Palette::accentBlue), 0) << "\"200 ms\", greyed";

        frozen.processor.getParameters().getParameter ("voiceGate")->setValueNotifyingHost (0.5f);
        pump();
        picture = frozen.picture();
        EXPECT_LE (difference (onTrack (hold, 0.1f), Palette::accentBlue), 1) << "gate hold, in use";
        EXPECT_GT (pixelsNear (picture, textRow (hold, 0.6f, 1.0f), Palette::accentBlue), ink) << "\"200 ms\", in use";
    }
}
} // namespace

#include "common/LogFile.h"
#include "editor/Tavrik_rnn_denoiserAudioEditor.h"
#include "plugin/Tavrik_rnn_denoiserAudioProcessor.h"

#include <gtest/gtest.h>

#include <map>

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
    only what moves, at these points of the 750 x 600 editor. */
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
        const juce::Rectangle<int> areas[] = { { 300, 150, 200, 120 }, { 0, 100, 400, 300 }, { 43, 118, 664, 397 } };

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
} // namespace

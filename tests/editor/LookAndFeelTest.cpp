/*
 * Checks how the editor's toggle switch, hyperlink and slider look-and-feel draw and behave,
 * mostly by painting a component into a cleared ARGB image and sampling single pixels. The toggle
 * tests read the geometry of the knob and track paths, then the painted colours for each toggle
 * and mouse state. The hyperlink tests read its font and text colours, and swap the browser
 * launcher for a recorder so that a click can be observed. The look-and-feel tests attach it to a
 * juce::Slider and clear that pointer again before the test ends.
 */
#include "errors/HyperlinkButton.h"
#include "editor/RNNDenoiserLookAndFeel.h"
#include "editor/ToggleButton.h"

#include <gtest/gtest.h>

namespace
{
// The image starts fully transparent and matches the component's size, so any pixel that nothing
// draws keeps alpha zero.
juce::Image paintInto (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

TEST (ToggleSwitch, KnobSitsAtEitherEndOfThePill)
{
    ToggleButton toggle;
    toggle.setBounds (0, 0, 60, 30);

    const auto off = toggle.getKnob (false).getBounds();
    const auto on = toggle.getKnob (true).getBounds();
    // With the default settings, off puts the knob at the right end: 45 is the width 60 less half
    // the height 30, and on gives 15.
    EXPECT_NEAR (off.getCentreX(), 45.0f, 1.0e-3f);
    EXPECT_NEAR (off.getCentreY(), 15.0f, 1.0e-3f);
    EXPECT_NEAR (on.getCentreX(), 15.0f, 1.0e-3f);
    EXPECT_NEAR (off.getWidth() / 2.0f, 12.1875f, 0.01f); // a circle of Bezier arcs
    EXPECT_EQ (toggle.getTrack().getBounds(), juce::Rectangle<float> (0, 0, 60, 30));

    // The pill's ends are round: its corner is outside the track.
    EXPECT_FALSE (toggle.getTrack().contains (1.0f, 1.0f));
    EXPECT_TRUE (toggle.getTrack().contains (30.0f, 1.0f));
}

TEST (ToggleSwitch, ColoursFollowTheStateAndTheMouse)
{
    ToggleButton toggle;
    toggle.setBounds (0, 0, 60, 30);

    // The track colour is a packed ARGB value, and knobX is where the white knob must appear.
    struct Case
    {
        bool on;
        juce::Button::ButtonState state;
        juce::uint32 track;
        int knobX;
    };

    for (const auto& c : { Case { false, juce::Button::buttonNormal, 0xFF1753FF, 45 },
                           Case { false, juce::Button::buttonOver, 0xFF5984FF, 45 },
                           Case { true, juce::Button::buttonNormal, 0xFFD5D5D5, 15 },
                           Case { true, juce::Button::buttonDown, 0xFFE1E1E1, 15 } })
    {
        toggle.setToggleState (c.on, juce::dontSendNotification);
        toggle.setState (c.state);
        const auto image = paintInto (toggle);
        // The track is sampled at the end opposite the knob, so the knob cannot cover that pixel.
        const int trackX = c.on ? 45 : 15;

        EXPECT_EQ (image.getPixelAt (trackX, 15).getARGB(), c.track) << c.on << " " << (int) c.state;
        EXPECT_EQ (image.getPixelAt (c.knobX, 15), juce::Colours::white);
    }
}

// Between two choices neither is "off": the knob sits on the right for the second.
TEST (ToggleSwitch, ASwitchBetweenTwoChoicesPutsTheSecondsKnobOnTheRight)
{
    ToggleButton toggle;
    toggle.knobLeftWhenOn = false;
    toggle.setBounds (0, 0, 60, 30);
    EXPECT_NEAR (toggle.getKnob (true).getBounds().getCentreX(), 45.0f, 1.0e-3f);
    EXPECT_NEAR (toggle.getKnob (false).getBounds().getCentreX(), 15.0f, 1.0e-3f);
}

// Makes the protected clicked callable, so a test can fire it without a mouse event.
class RecordingLink : public Tavrik::HyperlinkButton
{
public:
    using HyperlinkButton::clicked;
};

// Filled by the launcher that RecordedBrowser installs, one address string per open.
juce::StringArray opened;

// While one of these exists, links record their address instead of launching; the destructor
// resets the launcher to nullptr.
struct RecordedBrowser
{
    RecordedBrowser()
    {
        opened.clear();
        Tavrik::HyperlinkButton::setBrowserLauncher ([] (const juce::URL& link) { opened.add (link.toString (false)); });
    }
    ~RecordedBrowser() { Tavrik::HyperlinkButton::setBrowserLauncher (nullptr); }
};

TEST (Hyperlink, FontAndColoursFollowTheHeightAndTheMouse)
{
    juce::Component frame;
    RecordingLink link;
    // Parented, so the link's colour lookup can find the textColourId set on the frame.
    frame.addAndMakeVisible (link);
    frame.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xFF1753FF));
    link.setBounds (0, 0, 200, 40);
    link.setButtonText ("Read more");

    // With no font set, the height follows the bounds: 28 is 0.7 of the 40-pixel height.
    EXPECT_FLOAT_EQ (link.getFontToUse().getHeight(), 28.0f);
    EXPECT_TRUE (link.getFontToUse().isUnderlined());
    EXPECT_EQ (link.getTextColourToUse (false, false), juce::Colour (0xFF1753FF)) << "from the parent";
    // Hovered and pressed give darker shades of the parent colour (23, 83, 255), pressed the
    // darker of the two.
    EXPECT_EQ (link.getTextColourToUse (true, false), juce::Colour (16, 59, 182));
    EXPECT_EQ (link.getTextColourToUse (true, true), juce::Colour (10, 36, 110));

    link.setEnabled (false);
    // 102 is 40 % of 255.
    EXPECT_EQ (link.getTextColourToUse (false, false).getAlpha(), 102);

    // Once a font is set explicitly, its own height is used instead of one taken from the bounds.
    link.setFont (juce::Font(), false, juce::Justification::horizontallyCentred);
    EXPECT_FLOAT_EQ (link.getFontToUse().getHeight(), juce::Font().getHeight());
}

TEST (Hyperlink, OpensOnlyANonEmptyAddress)
{
    const RecordedBrowser browser;
    RecordingLink link;
    // With no URL set, a click opens nothing.
    link.clicked();
    EXPECT_TRUE (opened.isEmpty());

    link.setURL (juce::URL ("https://example.invalid/help"));
    EXPECT_EQ (link.getTooltip(), "https://example.invalid/help");
    link.clicked();
    EXPECT_EQ (opened, juce::StringArray ({ "https://example.invalid/help" }));
}

TEST (LookAndFeel, BarSlidersDrawNothingAndHorizontalOnesDrawTheirTrack)
{
    RNNDenoiserLookAndFeel lookAndFeel;
    lookAndFeel.setColourScheme (RNNDenoiserLookAndFeel::getEditorColourScheme());
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xFFFCFCFC));

    juce::Slider slider;
    slider.setLookAndFeel (&lookAndFeel);
    // With no text box, the whole 120 x 30 bounds belong to the track, and the thumb radius of 15
    // is half the height.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setBounds (0, 0, 120, 30);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::red);
    EXPECT_EQ (lookAndFeel.getSliderThumbRadius (slider), 15);

    juce::Image bar (juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g (bar);
        // Both bar styles draw into one transparent image; a single pixel with nonzero alpha would
        // mean one of them drew something.
        lookAndFeel.drawLinearSlider (g, 0, 0, 120, 30, 60.0f, 0.0f, 120.0f, juce::Slider::LinearBar, slider);
        lookAndFeel.drawLinearSlider (g, 0, 0, 120, 30, 60.0f, 0.0f, 120.0f, juce::Slider::LinearBarVertical, slider);
    }
    bool anything = false;
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 30; ++y)
            anything = anything || bar.getPixelAt (x, y).getAlpha() != 0;
    EXPECT_FALSE (anything);

    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // At the minimum, the thumb's centre sits one radius in from the left edge, at x 15, where red
    // must show.
    slider.setValue (slider.getMinimum());
    const auto horizontal = paintInto (slider);
    EXPECT_GT (horizontal.getPixelAt (15, 15).getRed(), 200) << "the thumb at the start";
    slider.setLookAndFeel (nullptr);
}

// The track is filled up to the thumb and empty after it; out of use, thumb
// and filled track turn grey.
TEST (LookAndFeel, HorizontalSlidersFillUpToTheThumbAndGreyOutWhenDisabled)
{
    RNNDenoiserLookAndFeel lookAndFeel;
    lookAndFeel.setColourScheme (RNNDenoiserLookAndFeel::getEditorColourScheme());
    // Disabling this parent disables the slider with it, which the greyed cases rely on.
    juce::Component parent;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setRange (0.0, 1.0);
    slider.setBounds (0, 0, 120, 20);
    parent.addAndMakeVisible (slider);
    const auto blue = juce::Colour (0xFF1753FF), grey = juce::Colour (0xFFD5D5D5);

    struct Case
    {
        double value;
        bool enabled;
        int x;
        juce::Colour expected;
        const char* what;
    };

    // At 0.5 on a 0-to-1 range the thumb sits around x 60, so x 30 lies in the filled part and x
    // 80 in the empty part; at 0, x 27 is just right of the thumb.
    for (const auto& c : { Case { 0.0, true, 27, grey, "right of the thumb at the start: empty" },
                           Case { 0.5, true, 30, blue, "left of the thumb: filled" },
                           Case { 0.5, true, 80, grey, "right of the thumb: empty" },
                           Case { 0.5, true, 60, blue, "the thumb" },
                           Case { 0.5, false, 30, grey.darker (0.3f), "filled, disabled" },
                           Case { 0.5, false, 60, grey.darker (0.3f), "the thumb, disabled" } })
    {
        slider.setValue (c.value);
        parent.setEnabled (c.enabled);
        EXPECT_EQ (paintInto (slider).getPixelAt (c.x, 10), c.expected) << c.what;
    }

    // Clears the slider's pointer to the look-and-feel before either goes out of scope.
    slider.setLookAndFeel (nullptr);
}
} // namespace

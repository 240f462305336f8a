/*
 * Builds the switch's track and its two knob paths whenever the size changes, and paints them in
 * colours chosen by the toggle state and hover, with an optional label beside the knob. paint
 * fills whatever paths the last resized built.
 */
#include "ToggleButton.h"

float ToggleButton::getKnobRadius() const noexcept
{
    return juce::jmin ((float) getWidth(), (float) getHeight()) * 0.5f;
}

void ToggleButton::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    track.clear();
    track.addRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f, h / 2.0f, true, true, true, true);
    track.closeSubPath();

    const float r = getKnobRadius();
    knobOff.clear();
    // The knob sits r in from the right edge at 0.8125 of r: for 60 by 24, r is 12, the centre
    // (48, 12), the radius 9.75.
    knobOff.addCentredArc (w - r, h / 2.0f, 0.8125f * r, 0.8125f * r, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, true);
    knobOff.closeSubPath();

    knobOn = knobOff;
    // Moving by 2r - w takes the centre from w - r to r: -36 for 60 wide, so the centre lands at
    // 12.
    knobOn.applyTransform (juce::AffineTransform::translation (2.0f * r - w, 0.0f));

    // Swapped, the on knob is the one at the right.
    if (! knobLeftWhenOn)
        std::swap (knobOn, knobOff);
}

void ToggleButton::paint (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState saved (g);

    const bool on = getToggleState();
    const bool hover = isOver() || isDown();

    g.setColour (on ? (hover ? onHoverColour : onColour) : (hover ? offHoverColour : offColour));
    g.fillPath (track);

    const auto& label = on ? onText : offText;

    if (label.isNotEmpty())
    {
        const auto w = (float) getWidth();
        const auto h = (float) getHeight();
        const float d = 1.75f * getKnobRadius();
        const float labelWidth = juce::jmax (0.0f, juce::jmax (0.0f, w - d) - 0.3f * h);
        // The label fills the space beside the knob with margins of 0.15h: for 60 by 24, d is 21,
        // the width 31.8, and it starts at 24.6 when the knob is on the left.
        const float left = on == knobLeftWhenOn ? d + 0.15f * h : 0.15f * h;

        g.setColour (on ? onTextColour : offTextColour);
        g.drawFittedText (label, juce::roundToInt (left), juce::roundToInt (0.15f * h), juce::roundToInt (labelWidth),
                          juce::roundToInt (0.7f * h), juce::Justification::centred, 1, 0.0f);
    }

    g.setColour (juce::Colours::white);
    // The knob is filled last, over the track and any label.
    g.fillPath (on ? knobOn : knobOff);
}

/*
 * Base for the editor's parameter controls: holds the parameter, the label font and the value text
 * last shown, and gives subclasses the coloured name and value drawing their paint uses.
 */
#include "ParameterControl.h"

#include "Palette.h"

namespace
{
// Light enough to read as out of use, dark enough to stay legible.
constexpr float disabledAlpha = 0.35f;
} // namespace

ParameterControl::ParameterControl (juce::RangedAudioParameter& parameterToShow)
    : parameter (parameterToShow)
    , valueText (parameterToShow.getCurrentValueAsText())
{
    setName (parameter.getName (64));
}

void ParameterControl::setFont (const juce::Font& newFont)
{
    font = newFont;
    // resized is virtual, so the subclass lays itself out again for the new font height.
    resized();
    repaint();
}

// Disabled, the name's alpha is 0.72 × 0.35, about 0.25.
juce::Colour ParameterControl::getNameColour() const
{
    // The near-black of the brand mark, softened so that the values lead.
    return Palette::nearBlack.withAlpha (isEnabled() ? 0.72f : 0.72f * disabledAlpha);
}

juce::Colour ParameterControl::getValueColour() const
{
    return Palette::accentBlue.withAlpha (isEnabled() ? 1.0f : disabledAlpha);
}

void ParameterControl::enablementChanged()
{
    repaint();
}

void ParameterControl::updateValueText()
{
    auto text = parameter.getCurrentValueAsText();

    // Only a change in the shown text counts: a move too small to change "85 %" neither repaints
    // nor calls onValueChange.
    if (text == valueText)
        return;

    valueText = std::move (text);
    repaint();

    if (onValueChange != nullptr)
        onValueChange();
}

void ParameterControl::drawName (juce::Graphics& g, juce::Rectangle<float> area, juce::Justification justification) const
{
    g.setFont (font);
    g.setColour (getNameColour());
    g.drawText (getName(), area, justification, false);
}

void ParameterControl::drawValue (juce::Graphics& g, juce::Rectangle<float> area, juce::Justification justification) const
{
    g.setFont (font);
    g.setColour (getValueColour());
    g.drawText (valueText, area, justification, false);
}

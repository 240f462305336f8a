/*
 * Lays out a slider bound to the parameter below a text row as high as the font, with the name and
 * value drawn in that row.
 */
#include "ParameterSlider.h"

ParameterSlider::ParameterSlider (juce::RangedAudioParameter& parameterToShow, juce::UndoManager* undoManager)
    : ParameterControl (parameterToShow)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setTitle (getName());
    // Set before bindSlider, which keeps this callback and runs it after its own; set afterwards,
    // it would replace the binding's.
    slider.onValueChange = [this] { updateValueText(); };
    binding = ParameterBinding::bindSlider (parameterToShow, slider, undoManager);
    addAndMakeVisible (slider);
}

juce::Rectangle<float> ParameterSlider::getTextRow() const
{
    return getLocalBounds().toFloat().withHeight (std::ceil (getFont().getHeight()));
}

juce::Rectangle<float> ParameterSlider::getNameArea() const
{
    return getTextRow().withWidth (getFont().getStringWidthFloat (getName()));
}

void ParameterSlider::paint (juce::Graphics& g)
{
    const auto row = getTextRow();
    drawName (g, row, juce::Justification::centredLeft);
    drawValue (g, row, juce::Justification::centredRight);
}

void ParameterSlider::resized()
{
    // The slider takes what the text row leaves, less a gap of a fifth of the text.
    const auto row = getTextRow();
    // E.g. font height 14.3: the row is 15 high and the slider starts at round(15 + 3) = 18; jmin
    // keeps the trim within a short component.
    const auto top = juce::roundToInt (row.getBottom() + 0.2f * row.getHeight());
    slider.setBounds (getLocalBounds().withTrimmedTop (juce::jmin (top, getHeight())));
}

/*
 * Lays out name, switch and value text in one row, with the gap and the switch width both scaled
 * from the component's height.
 */
#include "ParameterSwitch.h"

#include "Palette.h"

namespace
{
// The bypass switch's proportions.
constexpr float switchAspect = 70.0f / 32.0f;
} // namespace

ParameterSwitch::ParameterSwitch (juce::RangedAudioParameter& parameterToShow, juce::UndoManager* undoManager)
    : ParameterControl (parameterToShow)
{
    toggle.onColour = toggle.offColour = Palette::accentBlue;
    toggle.onHoverColour = toggle.offHoverColour = Palette::accentBlue.brighter (0.4f);
    toggle.knobLeftWhenOn = false;
    toggle.setTitle (getName());
    // The binding sets the toggle state with a notification, so host changes update the value text
    // as well as clicks.
    toggle.onStateChange = [this] { updateValueText(); };
    binding = ParameterBinding::bindToggle (parameterToShow, toggle, undoManager);
    addAndMakeVisible (toggle);
}

float ParameterSwitch::getGap() const noexcept
{
    return 0.5f * (float) getHeight();
}

float ParameterSwitch::getSwitchWidth() const noexcept
{
    return switchAspect * (float) getHeight();
}

int ParameterSwitch::getIdealWidth() const
{
    const auto& labels = getFont();
    const auto& choice = getParameter();
    // The normalised ends 0 and 1 give the two choices' texts; the wider one fixes the width.
    const float longestValue = juce::jmax (labels.getStringWidthFloat (choice.getText (0.0f, 64)),
                                           labels.getStringWidthFloat (choice.getText (1.0f, 64)));
    // E.g. height 20: gap 10, switch 43.75, so a 50 wide name and a 30 wide value give ceil(50 +
    // 20 + 43.75 + 30) = 144.
    return (int) std::ceil (labels.getStringWidthFloat (getName()) + 2.0f * getGap() + getSwitchWidth() + longestValue);
}

void ParameterSwitch::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    drawName (g, bounds.withRight ((float) toggle.getX()), juce::Justification::centredLeft);
    drawValue (g, bounds.withLeft ((float) toggle.getRight() + getGap()), juce::Justification::centredLeft);
}

void ParameterSwitch::resized()
{
    // The switch starts one gap after the name; paint puts the value text one gap after the
    // switch.
    const float left = getFont().getStringWidthFloat (getName()) + getGap();
    toggle.setBounds (juce::roundToInt (left), 0, juce::roundToInt (getSwitchWidth()), getHeight());
}

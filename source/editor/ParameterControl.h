#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** A control bound to one of the processor's parameters, drawn with the
    parameter's name and its value text: the parameter's own text, as a host
    shows it ("85 %", "Off", "200 ms"). Subclasses own the widget and its
    binding, lay them out, and call updateValueText whenever the widget
    moved, which the binding makes it do for host changes as well.
    Message thread. */
class ParameterControl : public juce::Component
{
public:
    explicit ParameterControl (juce::RangedAudioParameter& parameterToShow);

    /** The labels' font; its height sets the text row's. */
    void setFont (const juce::Font& newFont);
    const juce::Font& getFont() const noexcept { return font; }

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }
    const juce::String& getValueText() const noexcept { return valueText; }

    /** The name's colour, and the value's (the title's blue), both faded while disabled. */
    juce::Colour getNameColour() const;
    juce::Colour getValueColour() const;

    /** Called after the value text changed, whoever moved the parameter. */
    std::function<void()> onValueChange;

    void enablementChanged() override;

protected:
    void updateValueText();
    void drawName (juce::Graphics&, juce::Rectangle<float> area, juce::Justification) const;
    void drawValue (juce::Graphics&, juce::Rectangle<float> area, juce::Justification) const;

private:
    juce::RangedAudioParameter& parameter;
    juce::Font font;
    juce::String valueText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterControl)
};

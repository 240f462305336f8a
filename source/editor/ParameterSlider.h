#pragma once

#include "ParameterBinding.h"
#include "ParameterControl.h"

/** A horizontal slider for a continuous parameter, with the parameter's name
    at the left and its value text at the right of a row above it.
    Message thread. */
class ParameterSlider : public ParameterControl
{
public:
    ParameterSlider (juce::RangedAudioParameter& parameterToShow, juce::UndoManager* undoManager);

    juce::Slider& getSlider() noexcept { return slider; }

    /** Where the name is drawn, in this component's coordinates. */
    juce::Rectangle<float> getNameArea() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Rectangle<float> getTextRow() const;

    juce::Slider slider;
    std::unique_ptr<ParameterBinding> binding;
};

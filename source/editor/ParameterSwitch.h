#pragma once

#include "ParameterBinding.h"
#include "ParameterControl.h"
#include "ToggleButton.h"

/** A switch for a two-way choice, in one row: the parameter's name, the
    switch, and the chosen value's text. Both ways are choices rather than on
    and off, so the switch is blue in both and its knob sits on the right for
    the second. Message thread. */
class ParameterSwitch : public ParameterControl
{
public:
    ParameterSwitch (juce::RangedAudioParameter& parameterToShow, juce::UndoManager* undoManager);

    ToggleButton& getSwitch() noexcept { return toggle; }

    /** The width that shows the name, the switch and the longer of the two
        value texts at the current height and font, so the layout stays put
        when the value changes. */
    int getIdealWidth() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    float getGap() const noexcept;
    float getSwitchWidth() const noexcept;

    ToggleButton toggle;
    std::unique_ptr<ParameterBinding> binding;
};

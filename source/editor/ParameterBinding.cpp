/*
 * Keeps one parameter and one widget in step both ways: the parameter's listener, or a 30 Hz timer
 * for changes made off the message thread, pushes the value into the widget through setWidget,
 * while the widget callbacks that bindSlider and bindToggle wire send the user's moves back as
 * gestures.
 */
#include "ParameterBinding.h"

ParameterBinding::ParameterBinding (juce::RangedAudioParameter& parameterToBind, std::function<void (float)> setWidgetTo, juce::UndoManager* undo)
    : parameter (parameterToBind)
    , undoManager (undo)
    , setWidget (std::move (setWidgetTo))
{
    // The listener goes on before the first update, so a change made right after update still
    // reaches parameterValueChanged.
    parameter.addListener (this);
    update();
    startTimerHz (30);
}

ParameterBinding::~ParameterBinding()
{
    parameter.removeListener (this);
}

void ParameterBinding::parameterValueChanged (int, float)
{
    // The value argument is unused: update reads the parameter itself, so a flagged change shows
    // the value current at the tick.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        update();
    else
        changedElsewhere = true;
}

void ParameterBinding::timerCallback()
{
    // exchange clears the flag as it reads it, so several changes between ticks cost a single
    // update.
    if (changedElsewhere.exchange (false))
        update();
}

void ParameterBinding::update()
{
    if (setWidget != nullptr)
        setWidget (parameter.convertFrom0to1 (parameter.getValue()));
}

void ParameterBinding::beginGesture()
{
    // A new transaction first, so what the undo manager records during this gesture stays apart
    // from what came before.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    parameter.beginChangeGesture();
}

void ParameterBinding::setValueAsPartOfGesture (float value)
{
    const auto normalised = parameter.convertTo0to1 (value);

    // Comparing normalised values skips a host notification when the widget reports the value the
    // parameter already has.
    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);
}

void ParameterBinding::endGesture()
{
    parameter.endChangeGesture();
}

void ParameterBinding::setValueAsCompleteGesture (float value)
{
    // An unchanged value opens no gesture and no undo transaction.
    if (parameter.getValue() == parameter.convertTo0to1 (value))
        return;

    beginGesture();
    setValueAsPartOfGesture (value);
    endGesture();
}

std::unique_ptr<ParameterBinding> ParameterBinding::bindSlider (juce::RangedAudioParameter& parameter, juce::Slider& slider, juce::UndoManager* undo)
{
    const auto& range = parameter.getNormalisableRange();
    // The slider takes the parameter's range, interval and skew, so the slider's value is the
    // parameter's value in its own units.
    juce::NormalisableRange<double> sliderRange ((double) range.start, (double) range.end, (double) range.interval, (double) range.skew, range.symmetricSkew);
    slider.setNormalisableRange (sliderRange);
    slider.valueFromTextFunction = [&parameter] (const juce::String& text) { return (double) parameter.convertFrom0to1 (parameter.getValueForText (text)); };
    slider.textFromValueFunction = [&parameter] (double value) { return parameter.getText (parameter.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));

    // The widget's own notifications while the binding sets it are not the user's.
    auto settingWidget = std::make_shared<bool> (false);
    auto binding = std::make_unique<ParameterBinding> (parameter, [&slider, settingWidget] (float value)
                                                       {
                                                           const juce::ScopedValueSetter<bool> setting (*settingWidget, true);
                                                           slider.setValue (value, juce::sendNotificationSync); },
                                                       undo);
    auto* b = binding.get();
    slider.onDragStart = [b] { b->beginGesture(); };
    slider.onDragEnd = [b] { b->endGesture(); };
    // An onValueChange set before binding still runs, after the parameter has been given the new
    // value.
    auto previous = std::move (slider.onValueChange);
    slider.onValueChange = [b, &slider, settingWidget, previous]
    {
        if (! *settingWidget)
            b->setValueAsPartOfGesture ((float) slider.getValue());

        if (previous != nullptr)
            previous();
    };

    return binding;
}

std::unique_ptr<ParameterBinding> ParameterBinding::bindToggle (juce::RangedAudioParameter& parameter, juce::Button& button, juce::UndoManager* undo)
{
    // As in bindSlider, the flag marks state changes made by update, so that onClick does not send
    // them back to the parameter.
    auto settingWidget = std::make_shared<bool> (false);
    auto binding = std::make_unique<ParameterBinding> (parameter, [&button, settingWidget] (float value)
                                                       {
                                                           const juce::ScopedValueSetter<bool> setting (*settingWidget, true);
                                                           button.setToggleState (value >= 0.5f, juce::sendNotificationSync); },
                                                       undo);
    auto* b = binding.get();
    button.setClickingTogglesState (true);
    auto previous = std::move (button.onClick);
    button.onClick = [b, &button, settingWidget, previous]
    {
        // Clicking toggles the state before onClick runs, so getToggleState is already the new
        // choice; a click has no drag, so it is one complete gesture.
        if (! *settingWidget)
            b->setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);

        if (previous != nullptr)
            previous();
    };

    return binding;
}

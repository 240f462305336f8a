#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

/** Keeps a widget and a parameter in step, as JUCE's parameter attachments
    do, except for a change made on another thread: a host's automation and
    an LV2 control port both set parameters on the audio thread, where JUCE's
    attachments post a message, and posting allocates whenever JUCE's message
    queue is empty. Here that change only raises a flag, which a timer on the
    message thread reads 30 times a second. A change on the message thread
    reaches the widget at once.

    bindSlider and bindToggle wire the two kinds of widget the editor has.
    Message thread, except the parameter's listener callback. */
class ParameterBinding : private juce::AudioProcessorParameter::Listener,
                         private juce::Timer
{
public:
    /** setWidget is given the parameter's value in its own range. */
    ParameterBinding (juce::RangedAudioParameter& parameter, std::function<void (float)> setWidget, juce::UndoManager* undoManager);
    ~ParameterBinding() override;

    void beginGesture();
    void setValueAsPartOfGesture (float value);
    void endGesture();
    void setValueAsCompleteGesture (float value);

    /** The slider's range, text and default from the parameter; a drag is one gesture. */
    static std::unique_ptr<ParameterBinding> bindSlider (juce::RangedAudioParameter&, juce::Slider&, juce::UndoManager*);

    /** The toggle's state from the parameter (on at 0.5 and above); a click is one gesture. */
    static std::unique_ptr<ParameterBinding> bindToggle (juce::RangedAudioParameter&, juce::Button&, juce::UndoManager*);

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;
    void update();

    juce::RangedAudioParameter& parameter;
    juce::UndoManager* undoManager;
    std::function<void (float)> setWidget;
    std::atomic<bool> changedElsewhere { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterBinding)
};

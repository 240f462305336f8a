#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The voice gate's light: a dot that shines blue while the gate lets the
    voice through, shows faintly while it holds the output muted, and is grey
    while the gate is off. It asks its source 30 times a second from a timer
    and repaints only when the answer changed. Message thread; the source
    may read what the audio thread writes, but only through atomics. */
class GateIndicator : public juce::Component,
                      private juce::Timer
{
public:
    enum class State
    {
        off,
        closed,
        open
    };

    explicit GateIndicator (std::function<State()> stateSource);
    ~GateIndicator() override;

    State getState() const noexcept { return state; }

    /** The dot's colour in a state. */
    static juce::Colour getColour (State) noexcept;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    std::function<State()> source;
    State state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GateIndicator)
};

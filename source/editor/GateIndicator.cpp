/*
 * Shows the gate's state as a coloured dot. The constructor takes the source's first answer, a 30
 * Hz timer polls it again, and a repaint follows only when the answer changes.
 */
#include "GateIndicator.h"

#include "Palette.h"

GateIndicator::GateIndicator (std::function<State()> stateSource)
    : source (std::move (stateSource))
    , state (source())
{
    startTimerHz (30);
}

GateIndicator::~GateIndicator()
{
    stopTimer();
}

juce::Colour GateIndicator::getColour (State s) noexcept
{
    switch (s)
    {
        case State::open:
            return Palette::accentBlue;
        case State::closed:
            return Palette::accentBlue.withAlpha (0.3f);
        case State::off:
            break;
    }

    // Off, and any value outside the three cases, falls through to grey.
    return Palette::lightGrey;
}

void GateIndicator::timerCallback()
{
    const auto now = source();

    if (now == state)
        return;

    state = now;
    repaint();
}

void GateIndicator::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto dot = bounds.withSizeKeepingCentre (0.6f * bounds.getWidth(), 0.6f * bounds.getHeight());

    // An open gate glows: a faint ring of its colour around the dot.
    if (state == State::open)
    {
        g.setColour (getColour (state).withAlpha (0.25f));
        // The faint ring fills the whole bounds, so it must be drawn before the smaller dot.
        g.fillEllipse (bounds);
    }

    g.setColour (getColour (state));
    g.fillEllipse (dot);
}

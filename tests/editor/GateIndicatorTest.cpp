#include "editor/GateIndicator.h"
#include "editor/Palette.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

juce::Image paintInto (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

int largestDifference (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

// The light takes each new state from its source on its own timer, not at
// once, and draws it: a grey dot while the gate is off, a faint blue one
// while it is closed, a full blue one with a glow around it while open.
TEST (GateIndicator, FollowsItsSourceOnItsTimerAndShowsEachState)
{
    using State = GateIndicator::State;
    std::atomic<State> source { State::off };
    GateIndicator light ([&source] { return source.load(); });
    light.setSize (20, 20);
    EXPECT_EQ (light.getState(), State::off) << "asked at once on construction";

    for (const auto state : { State::closed, State::open, State::off, State::open, State::closed })
    {
        const auto before = light.getState();
        source = state;
        EXPECT_EQ (light.getState(), before) << "only its timer asks";
        pump (100);
        ASSERT_EQ (light.getState(), state);

        const auto picture = paintInto (light);
        EXPECT_LE (largestDifference (picture.getPixelAt (10, 10), GateIndicator::getColour (state)), 2) << (int) state;
        EXPECT_EQ (picture.getPixelAt (10, 2).getAlpha() > 0, state == State::open) << "the glow, beyond the dot";
    }

    // Grey, faint blue, blue: told apart without colour too.
    EXPECT_EQ (GateIndicator::getColour (State::off), Palette::lightGrey);
    EXPECT_EQ (GateIndicator::getColour (State::open), Palette::accentBlue);
    EXPECT_LT (GateIndicator::getColour (State::closed).getAlpha(), 128);
}

} // namespace

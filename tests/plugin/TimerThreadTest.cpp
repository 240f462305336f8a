#include "common/ThreadActivity.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace
{
struct FirstCall : juce::Timer
{
    double started = 0.0, calledAt = 0.0;

    void begin (int periodMs)
    {
        started = juce::Time::getMillisecondCounterHiRes();
        startTimer (periodMs);
    }

    void timerCallback() override
    {
        calledAt = juce::Time::getMillisecondCounterHiRes();
        stopTimer();
    }
};

void runMessageLoop (double milliseconds, const std::function<bool()>& done = [] { return false; })
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// The module's timer thread sleeps until its first timer is due, or with no
// timer at all until one starts. A timer started after such a sleep must be
// called, and not before its period is over: the time the thread slept is not
// its to count. (JUCE's own thread woke every 100 ms, so it could call a new
// timer up to 100 ms early; the bound allows for that and no more.)
TEST (TimerThread, ATimerStartedAfterALongSleepIsCalledAfterItsWholePeriod)
{
    constexpr int period = 400;

    for (const bool anotherTimerPending : { false, true })
    {
        SCOPED_TRACE (anotherTimerPending ? "with a timer due later" : "with no timer running");
        FirstCall later;
        if (anotherTimerPending)
            later.startTimer (60000);

        runMessageLoop (1500.0);

        FirstCall timer;
        timer.begin (period);
        runMessageLoop (10000.0, [&] { return timer.calledAt != 0.0; });

        ASSERT_NE (timer.calledAt, 0.0) << "a timer started while the thread slept was never called";
        EXPECT_GE (timer.calledAt - timer.started, period - 100.0);
        EXPECT_EQ (later.calledAt, 0.0);
    }
}
/** How often the timer threads woke while this slept, in all. */
long timerThreadWakeUpsWhileSleeping (int milliseconds)
{
    const auto before = ThreadActivity::snapshot();
    juce::Thread::sleep (milliseconds);
    long wakeUps = 0;

    for (const auto& [id, thread] : ThreadActivity::between (before, ThreadActivity::snapshot()))
        if (thread.name == "JUCE Timer")
            wakeUps += thread.voluntary;

    return wakeUps;
}

// The module's JUCE is the patched one: its timer thread does not wake before
// its first timer is due, nor at all with no timer. JUCE's own wakes ten times
// a second either way, so a patch that stops applying to JUCE's text (which
// configuring only warns about) shows here.
TEST (TimerThread, SleepsUntilItsFirstTimerIsDue)
{
    FirstCall later;
    later.startTimer (60000);
    runMessageLoop (300.0); // the thread starts with the message loop

    EXPECT_LE (timerThreadWakeUpsWhileSleeping (1000), 2) << "with a timer due in a minute";

    later.stopTimer();
    runMessageLoop (50.0);
    EXPECT_LE (timerThreadWakeUpsWhileSleeping (1000), 2) << "with no timer";
}
} // namespace

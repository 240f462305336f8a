#include "log/BackgroundLogger.h"

#include <gtest/gtest.h>

namespace
{
double millisecondsOf (const std::function<void()>& call)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    call();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// With lines waiting, each time slice writes one and asks to be called again
// at once, so a burst goes out in order without delay. With none, a writer's
// slice sleeps instead of polling, and a line queued anywhere (here, signalled
// before the slice even starts to wait) ends the sleep at once.
TEST (BackgroundLogger, WorksThroughWaitingLinesAtOnceAndSleepsUntilALineIsQueued)
{
    BackgroundLogger writer;
    writer.startWriting();
    auto& shared = writer.getSharedState();
    shared.tasks.resize (20);

    std::vector<int> ran;
    shared.tasks.push ([&ran] { ran.push_back (1); });
    shared.tasks.push ([&ran] { ran.push_back (2); });
    EXPECT_EQ (writer.useTimeSlice(), 0);
    EXPECT_EQ (writer.useTimeSlice(), 0);
    EXPECT_EQ (ran, (std::vector<int> { 1, 2 }));

    // Nothing queued and nothing to wake it: it sleeps (a lower bound, which
    // a busy machine only lengthens).
    EXPECT_GE (millisecondsOf ([&] { EXPECT_EQ (writer.useTimeSlice(), 0); }), 0.8 * BackgroundLogger::idleWaitMs);

    // A line queued by another logger wakes it; the next slice writes it.
    shared.tasks.push ([&ran] { ran.push_back (3); });
    shared.wakeWriters();
    EXPECT_EQ (writer.useTimeSlice(), 0);
    EXPECT_EQ (ran, (std::vector<int> { 1, 2, 3 }));
    EXPECT_LT (millisecondsOf ([&] { EXPECT_EQ (writer.useTimeSlice(), 0); }), 0.8 * BackgroundLogger::idleWaitMs)
        << "the wake-up from the push is still pending, so the empty slice returns at once";

    // wake() ends a sleeping slice too: a thread asked to stop does not wait.
    writer.wake();
    EXPECT_LT (millisecondsOf ([&] { writer.useTimeSlice(); }), 0.8 * BackgroundLogger::idleWaitMs);
}
} // namespace

#include "log/BackgroundLogger.h"

#include <gtest/gtest.h>

namespace
{
// An idle log thread sleeps instead of polling: with nothing to write it asks
// to be called again only after a pause, short enough that a line pushed
// meanwhile is still written promptly; with lines waiting it writes one and
// asks to be called again at once, so a burst goes out in order without delay.
TEST (BackgroundLogger, SleepsWhileIdleAndWorksThroughWaitingLinesAtOnce)
{
    BackgroundLogger logger;
    auto& tasks = logger.getSharedState().tasks;
    tasks.resize (20);

    const int idle = logger.useTimeSlice();
    EXPECT_GE (idle, 10);
    EXPECT_LE (idle, 100);

    std::vector<int> ran;
    tasks.push ([&ran] { ran.push_back (1); });
    tasks.push ([&ran] { ran.push_back (2); });

    EXPECT_EQ (logger.useTimeSlice(), 0);
    EXPECT_EQ (logger.useTimeSlice(), 0);
    EXPECT_EQ (ran, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (logger.useTimeSlice(), idle);
}
} // namespace

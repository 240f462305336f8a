#include "log/BackgroundLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Runs one time slice of the writer on a thread of its own, so that a slice
    that sleeps can be watched from here. */
class SliceInProgress
{
public:
    explicit SliceInProgress (BackgroundLogger& w)
        : writer (w), thread ([this] { writer.useTimeSlice(); returned = true; finished.signal(); })
    {
    }

    // A slice that failed to wake is woken here, so that the failure is
    // reported rather than the test hanging.
    ~SliceInProgress()
    {
        if (! returned)
            writer.wake();
        thread.join();
    }

    bool hasReturnedWithin (int milliseconds) { return finished.wait ((double) milliseconds); }

private:
    BackgroundLogger& writer;
    std::atomic<bool> returned { false };
    juce::WaitableEvent finished;
    std::thread thread;
};

// With lines waiting, each time slice writes one and asks to be called again
// at once, so a burst goes out in order without delay. With none, a writer's
// slice sleeps for as long as nothing is queued, and a line queued anywhere
// (even before the slice starts to wait) or a request to stop ends the sleep.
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

    {
        // Nothing queued: it sleeps, however long (a lower bound, which a
        // busy machine cannot make fail), until a line queued by another
        // logger wakes it.
        SliceInProgress slice (writer);
        EXPECT_FALSE (slice.hasReturnedWithin (600));
        shared.tasks.push ([&ran] { ran.push_back (3); });
        shared.wakeWriters();
        EXPECT_TRUE (slice.hasReturnedWithin (10000));
    }
    EXPECT_EQ (writer.useTimeSlice(), 0);
    EXPECT_EQ (ran, (std::vector<int> { 1, 2, 3 }));

    {
        // A line queued while the writer was busy leaves the wake-up pending,
        // so the next empty slice returns at once.
        shared.tasks.push ([&ran] { ran.push_back (4); });
        shared.wakeWriters();
        EXPECT_EQ (writer.useTimeSlice(), 0);
        SliceInProgress slice (writer);
        EXPECT_TRUE (slice.hasReturnedWithin (10000));
    }
    EXPECT_EQ (ran, (std::vector<int> { 1, 2, 3, 4 }));

    {
        // wake() ends a sleeping slice too: a thread asked to stop does not wait.
        SliceInProgress slice (writer);
        EXPECT_FALSE (slice.hasReturnedWithin (100));
        writer.wake();
        EXPECT_TRUE (slice.hasReturnedWithin (10000));
    }
}
// A writer's thread stops when the thread alone is asked to: what
// juce::Thread::stopThread does (set the flag, notify the thread), and all
// that juce::TimeSliceThread's destructor does. That destructor is what stops
// the thread when no processor destructor runs, as when the processor's
// constructor throws after starting it. A slice asleep on the writer's own
// event must not outlast the request: the thread would be killed half-way,
// with its locks held.
TEST (BackgroundLogger, AThreadAskedToStopEndsItsWritersSleep)
{
    BackgroundLogger writer;
    writer.startWriting();
    writer.getSharedState().tasks.resize (20);

    juce::TimeSliceThread thread ("Writer under test");
    thread.addTimeSliceClient (&writer, 0);
    thread.startThread();
    juce::Thread::sleep (200); // nothing queued: asleep in a slice

    thread.signalThreadShouldExit();
    thread.notify();
    const auto stopped = thread.waitForThreadToExit (2000);

    if (! stopped)
        writer.wake(); // so that the failure is reported rather than the thread killed
    thread.stopThread (-1);

    EXPECT_TRUE (stopped) << "the thread slept on through the request to stop";
}
} // namespace

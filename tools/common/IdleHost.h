#pragma once

#include <juce_events/juce_events.h>

#include <sys/resource.h>

namespace juce
{
// JUCE's own message loop step (juce_linux_Messaging.cpp), which its
// application loop uses: it waits in poll() for the next event.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Runs the message loop as a host's does, asleep until something happens.
    runDispatchLoopUntil polls every millisecond, which would be measured too.
    The loop ends with the timer's own call: JUCE's timers count whole
    milliseconds and may fire a little before a finer clock's deadline. */
inline void runLikeAHost (double ms)
{
    bool due = false;
    juce::Timer::callAfterDelay (juce::jmax (1, juce::roundToInt (ms)), [&due]
                                 { due = true; });

    while (! due)
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** What the whole process has used so far, all its threads, ended ones too. */
struct ProcessUsage
{
    double cpuSeconds;
    /** A thread that sleeps and is woken again counts one. */
    long wakeUps;

    static ProcessUsage now()
    {
        rusage usage{};
        getrusage (RUSAGE_SELF, &usage);
        return { (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6,
                 usage.ru_nvcsw };
    }
};

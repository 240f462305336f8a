#pragma once

#include "LoggerInstance.h"
#include "TaskQueue.h"

/** The one log file writer and the one queue of log tasks in the process,
    reached only through juce::SharedResourcePointer: the first reference
    creates it, the last one destroys it with the tasks still waiting.

    The writers (each processor's log thread) sleep until a line is queued:
    each registers an event that every push signals. */
struct SharedLogState
{
    LoggerInstance loggerInstance;
    TaskQueue tasks;

    void addWriter (juce::WaitableEvent& wake)
    {
        const juce::ScopedLock hold (writersLock);
        writers.addIfNotAlreadyThere (&wake);
    }

    void removeWriter (juce::WaitableEvent& wake)
    {
        const juce::ScopedLock hold (writersLock);
        writers.removeFirstMatchingValue (&wake);
    }

    void wakeWriters()
    {
        const juce::ScopedLock hold (writersLock);

        for (auto* wake : writers)
            wake->signal();
    }

private:
    juce::CriticalSection writersLock;
    juce::Array<juce::WaitableEvent*> writers;
};

#include "BackgroundLogger.h"

#include <utility>

void BackgroundLogger::log (const juce::String& message)
{
    auto* writer = &sharedState->loggerInstance;

    sharedState->tasks.push ([writer, message]
                             {
                                 const juce::ScopedLock hold (writer->fileLock);
                                 writer->writeToFile (message); });
    sharedState->wakeWriters();
}

BackgroundLogger::~BackgroundLogger()
{
    if (writing)
        sharedState->removeWriter (wakeEvent);
}

void BackgroundLogger::startWriting()
{
    if (! std::exchange (writing, true))
        sharedState->addWriter (wakeEvent);
}

int BackgroundLogger::useTimeSlice()
{
    if (auto task = sharedState->tasks.pop())
    {
        task();
        return 0; // more may be waiting
    }

    // Nothing to write: sleep until a line is queued, for as long as that
    // takes (an idle instance costs its host nothing). The event stays
    // signalled until this wait takes it, so a line queued since the queue
    // was found empty, or a request to stop, ends the wait at once. The
    // thread's own request to stop wakes it too, however the thread is
    // stopped (its destructor alone, when no processor destructor runs): this
    // listens to it for as long as it sleeps, while both are sure to exist.
    auto* thread = juce::Thread::getCurrentThread();

    if (thread != nullptr)
        thread->addListener (this);

    if (thread == nullptr || ! thread->threadShouldExit())
        wakeEvent.wait();

    if (thread != nullptr)
        thread->removeListener (this);

    return 0;
}

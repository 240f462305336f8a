#include "BackgroundLogger.h"

void BackgroundLogger::log (const juce::String& message)
{
    auto* writer = &sharedState->loggerInstance;

    sharedState->tasks.push ([writer, message]
                             {
                                 const juce::ScopedLock hold (writer->fileLock);
                                 writer->writeToFile (message); });
}

int BackgroundLogger::useTimeSlice()
{
    if (auto task = sharedState->tasks.pop())
    {
        task();
        return 0; // more may be waiting
    }

    // Nothing to write: sleep rather than poll, so an idle instance costs no
    // CPU, yet a line pushed meanwhile is still written within idleWaitMs.
    return idleWaitMs;
}

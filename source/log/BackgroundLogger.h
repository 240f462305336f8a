#pragma once

#include "SharedLogState.h"

#include <juce_events/juce_events.h>

/** Hands log lines to the shared queue; a processor's "Background Thread"
    writes them to the file later, one per time slice, and sleeps while
    there is nothing to write.

    log() may be called from any thread but the audio thread (it allocates and
    takes a lock); it never waits for the file and silently drops the line
    when the queue is full.
*/
class BackgroundLogger : public juce::TimeSliceClient,
                         private juce::Thread::Listener
{
public:
    BackgroundLogger() = default;
    ~BackgroundLogger() override;

    void log (const juce::String& message);

    /** Writes one waiting line, or, with none, sleeps until one is queued,
        wake() is called or the calling thread is asked to stop. Asks to be
        called again at once. */
    int useTimeSlice() override;

    /** Makes this logger a writer: its time slices then sleep while there is
        nothing to write, and every line queued anywhere wakes them. */
    void startWriting();

    /** Ends a sleeping time slice at once: for a thread asked to stop. */
    void wake() { wakeEvent.signal(); }

    SharedLogState& getSharedState() noexcept { return *sharedState; }

private:
    void exitSignalSent() override { wake(); }

    juce::SharedResourcePointer<SharedLogState> sharedState;
    juce::WaitableEvent wakeEvent;
    bool writing = false;
};

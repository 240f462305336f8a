// A module that uses the C++ runtime's thread-local values and once-flags,
// linked as the plug-in is, for the tests to load, use and unload the way a
// host loads, uses and unloads the plug-in.

#include <chrono>
#include <condition_variable>
#include <iostream> // the standard streams' set-up and flush run on every load and unload
#include <mutex>
#include <stdexcept>
#include <thread>
#include <pthread.h>
#include <windows.h>

namespace
{
int destroyedValues = 0;

struct Counted
{
    int value = 0;

    ~Counted()
    {
        if (value != 0)
            ++destroyedValues;
    }
};

thread_local Counted perThread;

DWORD WINAPI setPerThreadValue (void*)
{
    perThread.value = 1;
    return 0;
}
} // namespace

// Sets a thread-local value on a thread of its own (a Windows thread, as
// JUCE's are), which then ends; returns how many values were destroyed.
extern "C" __declspec (dllexport) int tavrikProbeThreadEnd()
{
    destroyedValues = 0;
    HANDLE thread = CreateThread (nullptr, 0, setPerThreadValue, nullptr, 0, nullptr);

    if (thread == nullptr)
        return -1;

    WaitForSingleObject (thread, INFINITE);
    CloseHandle (thread);
    return destroyedValues;
}

// What JUCE's threads and its OpenGL renderer do with the C++ runtime: a
// std::thread that sleeps and then wakes this one, which waits for it on a
// condition variable, and a wait that times out. Returns 1 when each step did
// as it should.
extern "C" __declspec (dllexport) int tavrikProbeThreadsAndWaits()
{
    std::mutex mutex;
    std::condition_variable condition;
    bool woken = false;

    std::thread waker ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const std::lock_guard<std::mutex> lock (mutex);
        woken = true;
        condition.notify_one();
    });

    std::unique_lock<std::mutex> lock (mutex);
    const bool wokenInTime = condition.wait_for (lock, std::chrono::seconds (10), [&] { return woken; });
    const bool timedOut = condition.wait_for (lock, std::chrono::milliseconds (5)) == std::cv_status::timeout;
    lock.unlock();
    waker.join();
    return wokenInTime && timedOut ? 1 : 0;
}

// A thread-local object with a destructor, which counts its destruction in
// COUNTER, made on the calling thread.
namespace
{
struct Noted
{
    volatile LONG* counter = nullptr;

    ~Noted()
    {
        if (counter != nullptr)
            InterlockedIncrement (counter);
    }
};

thread_local Noted noted;
} // namespace

extern "C" __declspec (dllexport) void tavrikProbeNoteOnThisThread (volatile LONG* counter)
{
    noted.counter = counter;
}

// A once-flag whose first call throws: the next call runs it again, the
// one after that not. Returns how many calls ran.
extern "C" __declspec (dllexport) int tavrikProbeOnceAfterThrow()
{
    std::once_flag flag;
    int calls = 0;

    try
    {
        std::call_once (flag, [&calls] { ++calls; throw std::runtime_error ("first"); });
    }
    catch (const std::runtime_error&)
    {
    }

    std::call_once (flag, [&calls] { ++calls; });
    std::call_once (flag, [&calls] { ++calls; });
    return calls;
}

// Thread-local keys as the C++ runtime and the libraries in the module expect
// them of pthreads.
namespace
{
pthread_key_t probedKey;
volatile LONG destructorCalls = 0, valuesSeenCleared = 0;
bool setAgainOnce = false;
int firstSet = 1, setAgain = 2; // the values set, told apart by address
HANDLE holderMayEnd = nullptr, holderHasSet = nullptr;

void countingDestructor (void* value)
{
    InterlockedIncrement (&destructorCalls);

    if (pthread_getspecific (probedKey) == nullptr)
        InterlockedIncrement (&valuesSeenCleared);

    if (setAgainOnce && value == &firstSet)
        pthread_setspecific (probedKey, &setAgain);
}

DWORD WINAPI holdValue (void*)
{
    pthread_setspecific (probedKey, &firstSet);
    SetEvent (holderHasSet);
    WaitForSingleObject (holderMayEnd, INFINITE);
    return 0;
}

// Runs a thread that sets a value of a new key and waits for END: while it
// waits, the key is deleted when DELETE_WHILE_HELD, then the thread ends.
// Returns how many times the key's destructor ran, and through CLEARED how
// many of those calls found the value cleared.
int runKeyCase (bool deleteWhileHeld, bool setAgain, int* cleared)
{
    destructorCalls = 0;
    valuesSeenCleared = 0;
    setAgainOnce = setAgain;

    if (pthread_key_create (&probedKey, countingDestructor) != 0)
        return -1;

    holderMayEnd = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    holderHasSet = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread (nullptr, 0, holdValue, nullptr, 0, nullptr);
    WaitForSingleObject (holderHasSet, INFINITE);

    if (deleteWhileHeld)
        pthread_key_delete (probedKey);

    SetEvent (holderMayEnd);
    WaitForSingleObject (thread, INFINITE);
    CloseHandle (thread);
    CloseHandle (holderMayEnd);
    CloseHandle (holderHasSet);

    if (! deleteWhileHeld)
        pthread_key_delete (probedKey);

    *cleared = valuesSeenCleared;
    return destructorCalls;
}
} // namespace

// A key deleted while another thread still holds a value: pthreads calls no
// destructor, then or when the thread ends (the owner of the values frees
// them itself). Returns the destructor's calls.
extern "C" __declspec (dllexport) int tavrikProbeKeyDeletedWhileHeld()
{
    int cleared = 0;
    return runKeyCase (true, false, &cleared);
}

// A thread ends holding a value whose destructor sets the value once more:
// pthreads clears a value before its destructor runs, and runs the
// destructors again for values set meanwhile (up to
// PTHREAD_DESTRUCTOR_ITERATIONS rounds). Returns calls * 10 + calls that
// found their value cleared.
extern "C" __declspec (dllexport) int tavrikProbeValueSetByItsDestructor()
{
    int cleared = 0;
    const int calls = runKeyCase (false, true, &cleared);
    return calls * 10 + cleared;
}


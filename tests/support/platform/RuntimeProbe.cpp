// A module that uses the C++ runtime's thread-local values, threads and
// waits, linked as the plug-in is, for the tests to load, use and unload the way a
// host loads, uses and unloads the plug-in.

#include <chrono>
#include <condition_variable>
#include <iostream> // the standard streams' set-up and flush run on every load and unload
#include <cstdlib>
#include <memory_resource>
#include <mutex>
#include <thread>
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

// A pool resource for threads makes a thread-local key of the runtime's and
// deletes it again when it goes, leaving the index to whoever takes it next.
extern "C" __declspec (dllexport) void tavrikProbePoolResource()
{
    std::pmr::synchronized_pool_resource pool;
    pool.deallocate (pool.allocate (64), 64);
}

// Counts, in the host's counter, that the module's last exit call ran. Wine
// swallows a fault while a module detaches (its TLS callbacks, DllMain, its
// exit calls) and unloads it all the same, so a fault in the release of the
// thread-local keys would go unseen without it. Registered before that
// release (this is where GCC puts a constructor of priority 40), it runs
// after it.
namespace
{
volatile LONG* unloadCounter = nullptr;

void countUnload()
{
    if (unloadCounter != nullptr)
        InterlockedIncrement (unloadCounter);
}

void registerUnloadWitness()
{
    std::atexit (countUnload);
}

__attribute__ ((section (".ctors.65495"), used)) void (*registerUnloadWitnessFirst)() = registerUnloadWitness;
} // namespace

extern "C" __declspec (dllexport) void tavrikProbeCountUnloadIn (volatile LONG* counter)
{
    unloadCounter = counter;
}

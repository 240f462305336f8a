// A module that uses the C++ runtime's thread-local values and once-flags,
// linked as the plug-in is, for the tests to load, use and unload the way a
// host loads, uses and unloads the plug-in.

#include <iostream> // the standard streams' set-up and flush run on every load and unload
#include <mutex>
#include <stdexcept>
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

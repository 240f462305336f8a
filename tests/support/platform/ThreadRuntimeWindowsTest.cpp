// What a module linked as the plug-in is (its once-flags and thread-local keys
// on Windows' own primitives) leaves behind in a Windows host process.

#include "support/platform/ProcessResources.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <utility>

namespace
{
using Probe = int (*)();

Probe probeIn (HMODULE module, const char* name)
{
    return reinterpret_cast<Probe> (reinterpret_cast<void*> (GetProcAddress (module, name)));
}

void loadUseAndUnload()
{
    HMODULE module = LoadLibraryA (TAVRIK_RUNTIME_PROBE);
    ASSERT_NE (module, nullptr) << GetLastError();
    auto threadEnd = probeIn (module, "tavrikProbeThreadEnd");
    auto threadsAndWaits = probeIn (module, "tavrikProbeThreadsAndWaits");
    ASSERT_NE (threadEnd, nullptr);
    ASSERT_NE (threadsAndWaits, nullptr);

    EXPECT_EQ (threadEnd(), 1) << "a thread's value is destroyed when the thread ends";
    EXPECT_EQ (threadsAndWaits(), 1) << "a std::thread woke a wait, and a wait timed out";

    ASSERT_TRUE (FreeLibrary (module));
    ASSERT_EQ (GetModuleHandleA (TAVRIK_RUNTIME_PROBE), nullptr);
}

DWORD WINAPI runProbe (void* context)
{
    auto* call = static_cast<std::pair<Probe, int>*> (context);
    call->second = call->first();
    return 0;
}
} // namespace

// std::call_once: a call that throws leaves the flag unset, and the next call
// runs. (winpthreads' pthread_once kept its lock when the call threw, and the
// next call waited for ever; here that is a failure after ten seconds.)
TEST (ThreadRuntimeOnWindows, AOnceFlagWhoseCallThrewRunsAgain)
{
    HMODULE module = LoadLibraryA (TAVRIK_RUNTIME_PROBE);
    ASSERT_NE (module, nullptr) << GetLastError();
    std::pair<Probe, int> call { probeIn (module, "tavrikProbeOnceAfterThrow"), -1 };
    ASSERT_NE (call.first, nullptr);

    HANDLE thread = CreateThread (nullptr, 0, runProbe, &call, 0, nullptr);
    ASSERT_NE (thread, nullptr);
    const bool finished = WaitForSingleObject (thread, 10000) == WAIT_OBJECT_0;

    // A thread stuck inside the module keeps it (and the call) alive.
    ASSERT_TRUE (finished) << "the call after the one that threw never returned";
    CloseHandle (thread);
    EXPECT_EQ (call.second, 2) << "the call that threw, then the next one, and no more";
    ASSERT_TRUE (FreeLibrary (module));
}

// Hosts that scan plug-ins load and unload them many times on one thread;
// whatever each unload leaves in that thread piles up. (winpthreads' own
// once-flags and keys left four handles and a thread-local slot each time.)
TEST (ThreadRuntimeOnWindows, AModuleLoadedUsedAndUnloadedLeavesNothingInTheHost)
{
    for (int round = 0; round < 3; ++round) // what Wine sets up once
        loadUseAndUnload();

    const DWORD handles = ProcessResources::handleCount();
    const DWORD slot = ProcessResources::firstFreeSlot();

    for (int round = 0; round < 20; ++round)
        loadUseAndUnload();

    EXPECT_EQ (ProcessResources::handleCount(), handles);
    EXPECT_EQ (ProcessResources::firstFreeSlot(), slot);
}

// Keys keep pthreads' rules, on which the libraries in the module rely: a
// key's owner deletes it after freeing every thread's value itself (as
// std::pmr::synchronized_pool_resource does), so a deletion runs no
// destructor; a value is cleared before its destructor runs, and one set
// again meanwhile is destroyed in a further round.
TEST (ThreadRuntimeOnWindows, KeysKeepThePthreadRules)
{
    struct Case
    {
        const char* probe;
        int expected;
        const char* what;
    };

    const Case cases[] = {
        { "tavrikProbeKeyDeletedWhileHeld", 0, "destructor calls for a key deleted while a thread held a value" },
        { "tavrikProbeValueSetByItsDestructor", 22, "destructor calls * 10 + calls that found the value cleared" },
    };

    HMODULE module = LoadLibraryA (TAVRIK_RUNTIME_PROBE);
    ASSERT_NE (module, nullptr) << GetLastError();

    for (const auto& c : cases)
    {
        auto probe = probeIn (module, c.probe);
        ASSERT_NE (probe, nullptr) << c.probe;
        EXPECT_EQ (probe(), c.expected) << c.probe << ": " << c.what;
    }

    ASSERT_TRUE (FreeLibrary (module));
}


// A thread-local object keeps the module loaded neither on the thread that
// unloads it (the object goes with the module) nor on a thread that outlives
// it (the object is left, its destructor gone), and that thread's end does
// no harm. (libstdc++ held the module for each thread with such an object
// until the thread ended, so a host could not unload it after its editor
// had drawn, and unloaded it from inside the thread's end, under the code
// that was still running there.)
TEST (ThreadRuntimeOnWindows, ThreadLocalObjectsLetTheModuleUnload)
{
    using Note = void (*) (volatile LONG*);

    struct Outliving
    {
        Note note;
        volatile LONG* counter;
        HANDLE noted, mayEnd;
    };

    for (bool onThisThread : { true, false })
    {
        SCOPED_TRACE (onThisThread ? "made on the unloading thread" : "made on a thread that outlives the module");
        HMODULE module = LoadLibraryA (TAVRIK_RUNTIME_PROBE);
        ASSERT_NE (module, nullptr) << GetLastError();
        auto note = reinterpret_cast<Note> (reinterpret_cast<void*> (GetProcAddress (module, "tavrikProbeNoteOnThisThread")));
        ASSERT_NE (note, nullptr);

        volatile LONG destroyed = 0;
        Outliving outliving { note, &destroyed, CreateEventA (nullptr, TRUE, FALSE, nullptr), CreateEventA (nullptr, TRUE, FALSE, nullptr) };
        HANDLE thread = nullptr;

        if (onThisThread)
        {
            note (&destroyed);
        }
        else
        {
            thread = CreateThread (nullptr, 0, [] (void* context) -> DWORD
            {
                auto* o = static_cast<Outliving*> (context);
                o->note (o->counter);
                SetEvent (o->noted);
                WaitForSingleObject (o->mayEnd, INFINITE);
                return 0;
            }, &outliving, 0, nullptr);
            ASSERT_NE (thread, nullptr);
            ASSERT_EQ (WaitForSingleObject (outliving.noted, 20000), WAIT_OBJECT_0);
        }

        ASSERT_TRUE (FreeLibrary (module));
        EXPECT_EQ (GetModuleHandleA (TAVRIK_RUNTIME_PROBE), nullptr) << "the module is still loaded";

        if (thread != nullptr)
        {
            SetEvent (outliving.mayEnd);
            EXPECT_EQ (WaitForSingleObject (thread, 20000), WAIT_OBJECT_0);
            DWORD exitCode = 0;
            GetExitCodeThread (thread, &exitCode);
            EXPECT_EQ (exitCode, 0u);
            CloseHandle (thread);
        }

        EXPECT_EQ (destroyed, onThisThread ? 1 : 0);
        CloseHandle (outliving.noted);
        CloseHandle (outliving.mayEnd);
    }
}

// A host that runs the module's code on fibres and deletes one of them: the
// deleting fibre's thread-local objects live on until its thread ends. (The
// callback for the deleted fibre's list ran this thread's list too, and
// destroyed objects that were still in use.)
TEST (ThreadRuntimeOnWindows, ADeletedFibreLeavesTheOtherFibresObjectsAlone)
{
    using Note = void (*) (volatile LONG*);

    struct Fibres
    {
        Note note;
        volatile LONG ownDestroyed = 0, otherDestroyed = 0, ownAfterDelete = -1;
        void* main = nullptr;
    };

    HMODULE module = LoadLibraryA (TAVRIK_RUNTIME_PROBE);
    ASSERT_NE (module, nullptr) << GetLastError();
    Fibres fibres { reinterpret_cast<Note> (reinterpret_cast<void*> (GetProcAddress (module, "tavrikProbeNoteOnThisThread"))) };
    ASSERT_NE (fibres.note, nullptr);

    HANDLE thread = CreateThread (nullptr, 0, [] (void* context) -> DWORD
    {
        auto* f = static_cast<Fibres*> (context);
        f->main = ConvertThreadToFiber (nullptr);

        if (f->main == nullptr)
            return 1;

        f->note (&f->ownDestroyed);
        void* other = CreateFiber (0, [] (void* c)
        {
            auto* g = static_cast<Fibres*> (c);
            g->note (&g->otherDestroyed);
            SwitchToFiber (g->main);
        }, f);

        if (other == nullptr)
            return 2;

        SwitchToFiber (other);
        DeleteFiber (other);
        f->ownAfterDelete = f->ownDestroyed;
        return 0;
    }, &fibres, 0, nullptr);
    ASSERT_NE (thread, nullptr);
    ASSERT_EQ (WaitForSingleObject (thread, 20000), WAIT_OBJECT_0);
    DWORD exitCode = 99;
    GetExitCodeThread (thread, &exitCode);
    CloseHandle (thread);
    ASSERT_EQ (exitCode, 0u);

    EXPECT_EQ (fibres.ownAfterDelete, 0) << "the deleting fibre's object was destroyed with the other fibre";
    EXPECT_EQ (fibres.ownDestroyed, 1) << "the thread's object is destroyed when the thread ends";
    ASSERT_TRUE (FreeLibrary (module));
    EXPECT_EQ (GetModuleHandleA (TAVRIK_RUNTIME_PROBE), nullptr);
}

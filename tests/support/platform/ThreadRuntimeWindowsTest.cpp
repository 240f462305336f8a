// What a module linked as the plug-in is (its thread-local storage given back
// on unload, its thread_local objects' destructors on the C runtime's list)
// leaves behind in a Windows host process.

#include "support/platform/ProcessResources.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <utility>
#include <vector>

namespace
{
using Probe = int (*)();

Probe probeIn (HMODULE module, const char* name)
{
    return reinterpret_cast<Probe> (reinterpret_cast<void*> (GetProcAddress (module, name)));
}

using CountIn = void (*) (volatile LONG*);

CountIn unloadCounterIn (HMODULE module)
{
    return reinterpret_cast<CountIn> (reinterpret_cast<void*> (GetProcAddress (module, "tavrikProbeCountUnloadIn")));
}

void loadUseAndUnload()
{
    HMODULE module = LoadLibraryA (TAVRIK_RUNTIME_PROBE);
    ASSERT_NE (module, nullptr) << GetLastError();
    auto threadEnd = probeIn (module, "tavrikProbeThreadEnd");
    auto threadsAndWaits = probeIn (module, "tavrikProbeThreadsAndWaits");
    auto countUnloadIn = unloadCounterIn (module);
    ASSERT_NE (threadEnd, nullptr);
    ASSERT_NE (threadsAndWaits, nullptr);
    ASSERT_NE (countUnloadIn, nullptr);

    EXPECT_EQ (threadEnd(), 1) << "a thread's value is destroyed when the thread ends";
    EXPECT_EQ (threadsAndWaits(), 1) << "a std::thread woke a wait, and a wait timed out";

    volatile LONG unloaded = 0;
    countUnloadIn (&unloaded);
    ASSERT_TRUE (FreeLibrary (module));
    ASSERT_EQ (GetModuleHandleA (TAVRIK_RUNTIME_PROBE), nullptr);
    EXPECT_EQ (unloaded, 1) << "the module's detach stopped before its last exit call";
}

DWORD WINAPI runProbe (void* context)
{
    auto* call = static_cast<std::pair<Probe, int>*> (context);
    call->second = call->first();
    return 0;
}
} // namespace

// Hosts that scan plug-ins load and unload them many times on one thread;
// whatever each unload leaves in that thread piles up. (GCC's emulated
// thread-local storage keeps a slot of its own for good, and libstdc++'s list
// of thread_local destructors another: two slots a load.)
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

// A host with many plug-ins may have used up the process's fibre-local
// storage slots (128 before Windows 10 1903): the module loads, keeps its
// thread-local values and unloads all the same. (Keys on fibre-local slots
// failed there, and the C++ runtime aborted the host on the first use of a
// thread_local variable.)
TEST (ThreadRuntimeOnWindows, AHostWithNoFibreLocalSlotsLeftRunsTheModule)
{
    std::vector<DWORD> taken;
    for (DWORD slot = FlsAlloc (nullptr); slot != FLS_OUT_OF_INDEXES; slot = FlsAlloc (nullptr))
        taken.push_back (slot);
    ASSERT_FALSE (taken.empty());

    for (int round = 0; round < 3; ++round)
        loadUseAndUnload();

    for (const auto slot : taken)
        FlsFree (slot);
}

// A thread-local key the module's runtime made and deleted again is the
// host's once the host takes its index: the module's unload leaves the host's
// value there alone. (A deleted key's destructor stayed registered, and ran
// on the host's value, which the unload then cleared.)
TEST (ThreadRuntimeOnWindows, AKeyTheModuleDeletedIsLeftToTheHost)
{
    HMODULE module = LoadLibraryA (TAVRIK_RUNTIME_PROBE);
    ASSERT_NE (module, nullptr) << GetLastError();
    auto pool = reinterpret_cast<void (*)()> (reinterpret_cast<void*> (GetProcAddress (module, "tavrikProbePoolResource")));
    auto countUnloadIn = unloadCounterIn (module);
    ASSERT_TRUE (pool != nullptr && countUnloadIn != nullptr);

    // Indexes are handed out lowest first: the host takes the pool's back.
    // (A first pool takes whatever the runtime keeps for good.)
    pool();
    const DWORD firstFree = ProcessResources::firstFreeSlot();
    pool();
    const DWORD slot = TlsAlloc();
    ASSERT_EQ (slot, firstFree);
    TlsSetValue (slot, reinterpret_cast<void*> (0x1234));

    volatile LONG unloaded = 0;
    countUnloadIn (&unloaded);
    ASSERT_TRUE (FreeLibrary (module));
    EXPECT_EQ (unloaded, 1) << "the module's detach stopped before its last exit call";
    EXPECT_EQ (TlsGetValue (slot), reinterpret_cast<void*> (0x1234));
    TlsFree (slot);
}

// A thread-local object keeps the module loaded neither on the thread that
// unloads it (the object goes with the module) nor on a thread that outlives
// it (the object is left, its destructor gone), and that thread's end does
// no harm. (libstdc++'s list held the module for each thread with such an
// object until the thread ended, so a host could not unload it after its
// editor had drawn, and unloaded it from inside the thread's end, under the
// code that was still running there.)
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

// A host that runs the module's code on fibres and deletes one of them:
// thread_local objects belong to the thread, as MSVC's do, so the deletion
// destroys nothing, and the thread's end destroys the object once.
TEST (ThreadRuntimeOnWindows, ADeletedFibreDestroysNoneOfTheThreadsObjects)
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

    EXPECT_EQ (fibres.ownAfterDelete, 0) << "the thread's object was destroyed with the deleted fibre";
    EXPECT_EQ (fibres.ownDestroyed + fibres.otherDestroyed, 1) << "the thread's object is destroyed once, when the thread ends";
    EXPECT_EQ (fibres.otherDestroyed, 1) << "the other fibre's note was made on the thread's one object";
    ASSERT_TRUE (FreeLibrary (module));
    EXPECT_EQ (GetModuleHandleA (TAVRIK_RUNTIME_PROBE), nullptr);
}

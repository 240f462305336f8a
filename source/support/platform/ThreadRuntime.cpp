// Once-flags and thread-local keys for the C++ runtime inside the Windows
// module, on Windows' own primitives instead of the MinGW thread library's.
//
// The MinGW thread library (winpthreads, linked into the module) gives each
// thread that runs a pthread_once a thread object of its own (an event and a
// duplicate of the thread's handle, found through a thread-local slot of its
// own), and sets up a lock of its own (two semaphores) for the first
// thread-local key. It closes the thread object only when the thread ends, and
// the lock and the slot never, so the host's thread that loads and unloads the
// module keeps four handles and a slot each time. libstdc++ does both on
// every load: the standard streams' set-up runs once-flags (every file that
// includes <iostream>, JUCE's among them, sets them up), and their flush on
// unload reads the exception state, which GCC keeps in emulated thread-local
// storage on a pthread key.
//
// The module is linked with --wrap for these five functions (the link options
// in cmake/SupportSources.cmake), so every call to them in the module
// (libstdc++, libgcc, JUCE, ours) lands here. Keys are fibre-local storage
// slots, whose callbacks Windows runs when a thread ends; each slot's
// callback runs its key's destructor by pthreads' rules. They are freed when
// the module unloads, after every other static destructor, so Windows never
// calls back into unmapped code. Once-flags are a word in place. Neither
// keeps anything per thread.

#if defined(__MINGW32__)

 #include <windows.h>

 #include <array>
 #include <atomic>
 #include <cerrno>
 #include <pthread.h>
 #include <utility>

namespace
{
constexpr LONG notRun = PTHREAD_ONCE_INIT, done = 1, running = 2;

// The keys the module holds; the C++ runtime makes one or two. Each slot has
// a callback of its own (below), so that a key's callback never changes while
// its slot holds it.
constexpr int maxKeys = 64;
using Destructor = void (*) (void*);

struct Key
{
    std::atomic<DWORD> index;
    std::atomic<Destructor> destructor; // null once deleted: nothing runs
    bool used;                          // under keysLock
};

Key keys[maxKeys]; // zero-initialised, usable before any constructor has run
SRWLOCK keysLock = SRWLOCK_INIT;

// The destructors of thread_local objects, which GCC registers with
// __cxa_thread_atexit: a list per thread, last made first, in a fibre-local
// slot of its own. libstdc++'s own registration holds the module loaded for
// each such thread until the thread ends, and lets go of it from inside the
// thread's end, in code of the module: so a host could not unload the module
// once its editor had drawn on the host's thread (rlottie keeps scratch data
// in a thread_local object), and a thread that ended after the host had
// unloaded it unmapped the code it was running. Here the module unloads when
// the host asks: the unloading thread's objects are destroyed then (see
// KeyRegistry), and those of threads that outlive the module are left as
// they are, with no code of theirs left to run.
//
// The objects live in the emulated thread-local storage, which a key's
// destructor frees at the thread's end; Windows runs the slots' callbacks in
// an order of its own, so whichever comes first runs the thread's list.
struct ThreadExitCall
{
    void (*destructor) (void*);
    void* object;
    ThreadExitCall* next;
    void* fibre; // the fibre that made the object; null on a thread that is none
};

void* currentFibre()
{
    return IsThreadAFiber() ? GetCurrentFiber() : nullptr;
}

std::atomic<DWORD> exitCallsSlot { FLS_OUT_OF_INDEXES };
std::atomic<bool> exitCallsRetired { false }; // the module is leaving
INIT_ONCE exitCallsSlotMade = INIT_ONCE_STATIC_INIT;

// Runs the calling thread's list one call at a time, last made first: an
// object a destructor makes goes to the head and is destroyed next, before
// the older ones, as C++ orders them.
void runExitCalls()
{
    const DWORD slot = exitCallsSlot.load (std::memory_order_acquire);

    if (slot == FLS_OUT_OF_INDEXES)
        return;

    while (auto* call = static_cast<ThreadExitCall*> (FlsGetValue (slot)))
    {
        FlsSetValue (slot, call->next);
        call->destructor (call->object);
        HeapFree (GetProcessHeap(), 0, call);
    }
}

// Windows runs it at a thread's end (or a fibre's), and inside FlsFree for
// every thread's list, which is left alone then.
//
// DeleteFiber runs it on the deleting fibre for the deleted one's list. That
// fibre's objects cannot be destroyed here: Windows may already have run
// the key callback that freed their storage, and this thread's own list is
// not theirs to run. Their storage goes with the fibre; only the list goes
// here.
//
// Whether the list is the calling fibre's is told by the slot, which Wine
// leaves set while the callback runs, or else by the fibre that made it.
void WINAPI exitCallsCallback (void* list)
{
    if (exitCallsRetired.load (std::memory_order_acquire))
        return;

    const DWORD slot = exitCallsSlot.load (std::memory_order_acquire);
    auto* calls = static_cast<ThreadExitCall*> (list);

    if (FlsGetValue (slot) != list && calls->fibre != currentFibre())
    {
        while (calls != nullptr)
        {
            ThreadExitCall* next = calls->next;
            HeapFree (GetProcessHeap(), 0, calls);
            calls = next;
        }

        return;
    }

    FlsSetValue (slot, list);
    runExitCalls();
}

BOOL CALLBACK makeExitCallsSlot (INIT_ONCE*, void*, void**)
{
    const DWORD slot = FlsAlloc (exitCallsCallback);
    exitCallsSlot.store (slot, std::memory_order_release);
    return slot != FLS_OUT_OF_INDEXES;
}

// pthreads' rules for a thread's value, which the callback that Windows runs
// at the thread's end does not keep by itself: the value is cleared before
// its destructor runs, and one set again meanwhile is destroyed in a further
// round. Windows runs the callback inside FlsFree too, for every thread's
// value: a deleted key's destructor is null by then, and nothing runs. Takes
// no lock (Windows holds its own around the callbacks).
void destroyValue (Key& key, void* value)
{
    const DWORD index = key.index.load (std::memory_order_acquire);

    for (int round = 0; value != nullptr && round < PTHREAD_DESTRUCTOR_ITERATIONS; ++round)
    {
        const Destructor destructor = key.destructor.load (std::memory_order_acquire);

        if (destructor == nullptr)
            return;

        // Another fibre's value (DeleteFiber): that one cannot be cleared
        // from here, and Windows clears it after the callback.
        if (FlsGetValue (index) != value)
        {
            destructor (value);
            return;
        }

        runExitCalls(); // the thread's objects first, while their storage lasts

        // Their destructors may have replaced the value: the emulated
        // thread-local storage grows its array with realloc when one of them
        // is the thread's first use of a further variable.
        value = FlsGetValue (index);

        if (value == nullptr)
            return;

        FlsSetValue (index, nullptr);
        destructor (value);
        value = FlsGetValue (index);
    }
}

template <int slot>
void WINAPI destroyValueOfSlot (void* value)
{
    destroyValue (keys[slot], value);
}

template <int... slot>
constexpr std::array<PFLS_CALLBACK_FUNCTION, maxKeys> makeCallbacks (std::integer_sequence<int, slot...>)
{
    return { &destroyValueOfSlot<slot>... };
}

constexpr auto callbacks = makeCallbacks (std::make_integer_sequence<int, maxKeys>());

struct KeyRegistry
{
    ~KeyRegistry()
    {
        // The module leaves, and with it every key still held, as if each
        // were deleted: no destructor runs for another thread's value, which
        // may still be in use there (libstdc++'s thread_local objects, for
        // one) and whose owner had its chance to free it. The unloading
        // thread's own values are destroyed first, as its end would have
        // done, since the module will not see that end: a host that scans
        // plug-ins on one thread would otherwise pile them up. This runs
        // after every other static destructor, so the keys' owners are done,
        // and without the lock, so that a destructor may use the keys; no
        // other thread runs the module's code any more.
        runExitCalls();

        for (auto& key : keys)
            if (key.destructor.load (std::memory_order_acquire) != nullptr)
                destroyValue (key, FlsGetValue (key.index.load (std::memory_order_acquire)));

        exitCallsRetired.store (true, std::memory_order_release);

        if (exitCallsSlot.load() != FLS_OUT_OF_INDEXES)
            FlsFree (exitCallsSlot.load());

        AcquireSRWLockExclusive (&keysLock);

        for (auto& key : keys)
        {
            if (key.used)
            {
                key.destructor.store (nullptr, std::memory_order_release);
                FlsFree (key.index.load (std::memory_order_relaxed));
                key.used = false;
            }
        }

        ReleaseSRWLockExclusive (&keysLock);
    }
};

// Made before, and so destroyed after, every other static object of the
// module: the last destructors may still read thread-local state.
KeyRegistry registry __attribute__ ((init_priority (101)));
} // namespace

extern "C" int __wrap_pthread_once (pthread_once_t* once, void (*function) (void))
{
    auto* state = reinterpret_cast<volatile LONG*> (once);

    for (;;)
    {
        const LONG seen = InterlockedCompareExchange (state, running, notRun);

        if (seen == done)
            return 0;

        if (seen == notRun)
            break;

        SwitchToThread(); // another thread is running it
    }

    try
    {
        function();
    }
    catch (...)
    {
        // std::call_once: the next caller tries again.
        InterlockedExchange (state, notRun);
        throw;
    }

    InterlockedExchange (state, done);
    return 0;
}

extern "C" int __wrap_pthread_key_create (pthread_key_t* key, void (*destructor) (void*))
{
    AcquireSRWLockExclusive (&keysLock);
    int result = EAGAIN;

    for (int slot = 0; slot < maxKeys; ++slot)
    {
        if (keys[slot].used)
            continue;

        const DWORD index = FlsAlloc (callbacks[slot]);

        if (index != FLS_OUT_OF_INDEXES)
        {
            keys[slot].index.store (index, std::memory_order_relaxed);
            keys[slot].destructor.store (destructor, std::memory_order_release);
            keys[slot].used = true;
            *key = index;
            result = 0;
        }

        break;
    }

    ReleaseSRWLockExclusive (&keysLock);
    return result;
}

// pthreads runs no destructor here: the key's owner frees every thread's
// value itself (std::pmr::synchronized_pool_resource does, while those
// threads still run), so the destructor goes before FlsFree, which would run
// it for every thread's value on this one.
extern "C" int __wrap_pthread_key_delete (pthread_key_t key)
{
    AcquireSRWLockExclusive (&keysLock);
    int result = EINVAL;

    for (auto& k : keys)
    {
        if (k.used && k.index.load (std::memory_order_relaxed) == key)
        {
            k.destructor.store (nullptr, std::memory_order_release);
            FlsFree (key);
            k.used = false;
            result = 0;
            break;
        }
    }

    ReleaseSRWLockExclusive (&keysLock);
    return result;
}

namespace
{
// The emulated thread-local storage, and the first use of a thread_local
// object, run between any system call and its GetLastError: what they call
// must leave the thread's last error as it was, as winpthreads does.
struct KeepLastError
{
    const DWORD error = GetLastError();
    ~KeepLastError() { SetLastError (error); }
};
} // namespace

extern "C" void* __wrap_pthread_getspecific (pthread_key_t key)
{
    const KeepLastError kept;
    return FlsGetValue (key);
}

extern "C" int __wrap_pthread_setspecific (pthread_key_t key, const void* value)
{
    const KeepLastError kept;
    return FlsSetValue (key, const_cast<void*> (value)) ? 0 : EINVAL;
}

extern "C" int __wrap___cxa_thread_atexit (void (*destructor) (void*), void* object, void*)
{
    const KeepLastError kept;

    if (! InitOnceExecuteOnce (&exitCallsSlotMade, makeExitCallsSlot, nullptr, nullptr))
        return -1;

    auto* call = static_cast<ThreadExitCall*> (HeapAlloc (GetProcessHeap(), 0, sizeof (ThreadExitCall)));

    if (call == nullptr)
        return -1;

    const DWORD slot = exitCallsSlot.load (std::memory_order_acquire);
    *call = { destructor, object, static_cast<ThreadExitCall*> (FlsGetValue (slot)), currentFibre() };
    FlsSetValue (slot, call);
    return 0;
}

#endif

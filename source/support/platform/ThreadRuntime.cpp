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
// slots, whose destructors Windows runs when a thread ends as pthreads would;
// they are freed when the module unloads, after every other static destructor,
// so Windows never calls a destructor in unmapped code. Once-flags are a word
// in place. Neither keeps anything per thread.

#if defined(__MINGW32__)

 #include <windows.h>

 #include <cerrno>
 #include <pthread.h>

namespace
{
constexpr LONG notRun = PTHREAD_ONCE_INIT, done = 1, running = 2;

// The keys the module holds; the C++ runtime makes one or two.
constexpr int maxKeys = 64;
DWORD keys[maxKeys];
int keyCount = 0;
SRWLOCK keysLock = SRWLOCK_INIT; // usable before any constructor has run

struct KeyRegistry
{
    ~KeyRegistry()
    {
        // Runs the destructor of every thread's value still set, here,
        // while the module's code is still mapped.
        AcquireSRWLockExclusive (&keysLock);

        for (int i = 0; i < keyCount; ++i)
            FlsFree (keys[i]);

        keyCount = 0;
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

    if (keyCount < maxKeys)
    {
        const DWORD index = FlsAlloc (reinterpret_cast<PFLS_CALLBACK_FUNCTION> (destructor));

        if (index != FLS_OUT_OF_INDEXES)
        {
            keys[keyCount++] = index;
            *key = index;
            result = 0;
        }
    }

    ReleaseSRWLockExclusive (&keysLock);
    return result;
}

extern "C" int __wrap_pthread_key_delete (pthread_key_t key)
{
    AcquireSRWLockExclusive (&keysLock);
    int result = EINVAL;

    for (int i = 0; i < keyCount; ++i)
    {
        if (keys[i] == key)
        {
            keys[i] = keys[--keyCount];
            FlsFree (key);
            result = 0;
            break;
        }
    }

    ReleaseSRWLockExclusive (&keysLock);
    return result;
}

// Both keep the thread's last error, as winpthreads does: the emulated
// thread-local storage runs between any system call and its GetLastError.
extern "C" void* __wrap_pthread_getspecific (pthread_key_t key)
{
    const DWORD lastError = GetLastError();
    void* value = FlsGetValue (key);
    SetLastError (lastError);
    return value;
}

extern "C" int __wrap_pthread_setspecific (pthread_key_t key, const void* value)
{
    const DWORD lastError = GetLastError();
    const bool set = FlsSetValue (key, const_cast<void*> (value));
    SetLastError (lastError);
    return set ? 0 : EINVAL;
}

#endif

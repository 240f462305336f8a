// Threads, condition variables and sleeps for the C++ runtime inside the
// Windows module, on Windows' own primitives instead of the MinGW thread
// library's.
//
// winpthreads (linked into the module) keeps a thread object for every thread
// that starts a pthread, joins one, waits on a condition variable or sleeps
// through nanosleep, found through a thread-local slot that it allocates the
// first time and never frees. So each load of the module in which any of
// that happens leaves a slot in the host, and the loading thread's object
// (two handles) with it. That is every load that opens the editor (JUCE's
// OpenGL renderer is a std::thread), and any load in which one of JUCE's
// threads had to wait for its start signal (JUCE's WaitableEvent is a
// std::condition_variable). Mutexes keep winpthreads': they keep nothing per
// thread.
//
// The module is linked with --wrap for these functions (the link options in
// cmake/SupportSources.cmake), so every call to them in the module lands here.
// Only libstdc++ and JUCE call them, through std::thread,
// std::condition_variable, std::this_thread::sleep_for and the guards of
// function-local statics; a pthread_t made here goes nowhere but to
// pthread_join and pthread_detach.

#if defined(__MINGW32__)

 #include <windows.h>

 #include <cerrno>
 #include <cstdint>
 #include <ctime>
 #include <process.h>
 #include <pthread.h>

namespace
{
//==============================================================================
// A pthread_t made here points to its thread's record, which the thread and
// its owner (who joins or detaches it) share; the last of the two to be done
// with it frees it.
struct ThreadRecord
{
    void* (*function) (void*);
    void* argument;
    void* result;
    HANDLE handle;
    LONG holders;
};

void release (ThreadRecord* record)
{
    if (InterlockedDecrement (&record->holders) == 0)
        HeapFree (GetProcessHeap(), 0, record);
}

unsigned __stdcall runThread (void* context)
{
    auto* record = static_cast<ThreadRecord*> (context);
    record->result = record->function (record->argument);
    release (record);
    return 0;
}

//==============================================================================
// A pthread_cond_t is one pointer wide, as a Windows condition variable is;
// the static initialiser (all bits set, which no Windows state can be)
// becomes an empty one on first use.
static_assert (sizeof (pthread_cond_t) == sizeof (CONDITION_VARIABLE));

CONDITION_VARIABLE* conditionOf (pthread_cond_t* cond)
{
    InterlockedCompareExchangePointer (reinterpret_cast<void* volatile*> (cond), nullptr,
                                       reinterpret_cast<void*> (PTHREAD_COND_INITIALIZER));
    return reinterpret_cast<CONDITION_VARIABLE*> (cond);
}

// A waiter holds its condition's lock from before it lets go of its mutex
// until Windows has it asleep, and whoever wakes the condition takes that
// lock first: so a wake that follows a change made under the mutex always
// finds the waiter that saw the state before the change. Conditions share
// the locks by address; each is held only for a few instructions.
SRWLOCK conditionLocks[64] = {}; // SRWLOCK_INIT is all zeros

SRWLOCK& lockOf (const pthread_cond_t* cond)
{
    const auto address = reinterpret_cast<std::uintptr_t> (cond);
    return conditionLocks[(address >> 3) % (sizeof (conditionLocks) / sizeof (conditionLocks[0]))];
}

int wait (pthread_cond_t* cond, pthread_mutex_t* mutex, DWORD milliseconds)
{
    CONDITION_VARIABLE* condition = conditionOf (cond);
    SRWLOCK& lock = lockOf (cond);
    AcquireSRWLockExclusive (&lock);

    if (const int error = pthread_mutex_unlock (mutex))
    {
        ReleaseSRWLockExclusive (&lock);
        return error;
    }

    const bool woken = SleepConditionVariableSRW (condition, &lock, milliseconds, 0);
    const DWORD error = woken ? ERROR_SUCCESS : GetLastError();
    ReleaseSRWLockExclusive (&lock);
    pthread_mutex_lock (mutex);

    if (woken)
        return 0;

    return error == ERROR_TIMEOUT ? ETIMEDOUT : EINVAL;
}

void wake (pthread_cond_t* cond, void (WINAPI* wakeWaiters) (CONDITION_VARIABLE*))
{
    CONDITION_VARIABLE* condition = conditionOf (cond);
    SRWLOCK& lock = lockOf (cond);
    AcquireSRWLockExclusive (&lock);
    wakeWaiters (condition);
    ReleaseSRWLockExclusive (&lock);
}

// Windows' clock as pthreads counts it: 100 ns ticks since 1970.
constexpr std::int64_t ticksFrom1601To1970 = 116444736000000000LL;

std::int64_t nowInTicks()
{
    FILETIME now;
    GetSystemTimeAsFileTime (&now);
    return ((static_cast<std::int64_t> (now.dwHighDateTime) << 32) | now.dwLowDateTime) - ticksFrom1601To1970;
}

bool isValid (const timespec& time)
{
    return time.tv_sec >= 0 && time.tv_nsec >= 0 && time.tv_nsec < 1000000000L;
}

// A time in 100 ns ticks; times too far off to count so (some 29,000 years)
// count as the farthest that can.
std::int64_t ticksIn (const timespec& time)
{
    constexpr std::int64_t mostSeconds = INT64_MAX / 10000000 - 1;
    const std::int64_t seconds = time.tv_sec < mostSeconds ? static_cast<std::int64_t> (time.tv_sec) : mostSeconds;
    return seconds * 10000000 + (time.tv_nsec + 99) / 100;
}

std::int64_t ticksUntil (const timespec& deadline)
{
    return ticksIn (deadline) - nowInTicks();
}

// Whole milliseconds, rounded up so that a wait never ends before its time;
// no wait is INFINITE unless asked to be.
DWORD millisecondsIn (std::int64_t ticks)
{
    constexpr std::int64_t longest = INFINITE - 1;
    const std::int64_t milliseconds = ticks / 10000 + (ticks % 10000 != 0 ? 1 : 0);
    return static_cast<DWORD> (milliseconds < longest ? milliseconds : longest);
}
} // namespace

//==============================================================================
extern "C" int __wrap_pthread_detach (pthread_t thread);

extern "C" int __wrap_pthread_create (pthread_t* thread, const pthread_attr_t* attributes,
                                      void* (*function) (void*), void* argument)
{
    if (thread == nullptr || function == nullptr)
        return EINVAL;

    std::size_t stackSize = 0;
    int detachState = PTHREAD_CREATE_JOINABLE;

    if (attributes != nullptr)
    {
        pthread_attr_getstacksize (attributes, &stackSize);
        pthread_attr_getdetachstate (attributes, &detachState);
    }

    auto* record = static_cast<ThreadRecord*> (HeapAlloc (GetProcessHeap(), 0, sizeof (ThreadRecord)));

    if (record == nullptr)
        return EAGAIN;

    *record = { function, argument, nullptr, nullptr, 2 };

    // _beginthreadex, so that the C runtime sets up and frees its per-thread
    // state, as it does for JUCE's threads.
    const auto handle = _beginthreadex (nullptr, static_cast<unsigned> (stackSize), runThread, record,
                                        CREATE_SUSPENDED, nullptr);

    if (handle == 0)
    {
        HeapFree (GetProcessHeap(), 0, record);
        return EAGAIN;
    }

    record->handle = reinterpret_cast<HANDLE> (handle);
    *thread = reinterpret_cast<pthread_t> (record);

    ResumeThread (record->handle);

    if (detachState == PTHREAD_CREATE_DETACHED)
        __wrap_pthread_detach (*thread);

    return 0;
}

extern "C" int __wrap_pthread_join (pthread_t thread, void** result)
{
    auto* record = reinterpret_cast<ThreadRecord*> (thread);

    if (record == nullptr)
        return ESRCH;

    if (GetThreadId (record->handle) == GetCurrentThreadId())
        return EDEADLK;

    WaitForSingleObject (record->handle, INFINITE);

    if (result != nullptr)
        *result = record->result;

    CloseHandle (record->handle);
    release (record);
    return 0;
}

extern "C" int __wrap_pthread_detach (pthread_t thread)
{
    auto* record = reinterpret_cast<ThreadRecord*> (thread);

    if (record == nullptr)
        return ESRCH;

    CloseHandle (record->handle);
    release (record);
    return 0;
}

//==============================================================================
extern "C" int __wrap_pthread_cond_init (pthread_cond_t* cond, const pthread_condattr_t*)
{
    if (cond == nullptr)
        return EINVAL;

    InitializeConditionVariable (reinterpret_cast<CONDITION_VARIABLE*> (cond));
    return 0;
}

// A Windows condition variable holds nothing to free.
extern "C" int __wrap_pthread_cond_destroy (pthread_cond_t* cond)
{
    return cond == nullptr ? EINVAL : 0;
}

extern "C" int __wrap_pthread_cond_signal (pthread_cond_t* cond)
{
    wake (cond, WakeConditionVariable);
    return 0;
}

extern "C" int __wrap_pthread_cond_broadcast (pthread_cond_t* cond)
{
    wake (cond, WakeAllConditionVariable);
    return 0;
}

extern "C" int __wrap_pthread_cond_wait (pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    return wait (cond, mutex, INFINITE);
}

// The deadline is on the system clock, as pthreads has it. A wait may end a
// little early (Windows counts in its own ticks), and one longer than
// Windows waits at a time ends before its deadline: both return as a
// spurious wake, which pthreads allows and every caller checks for.
extern "C" int __wrap_pthread_cond_timedwait (pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* deadline)
{
    if (deadline == nullptr || ! isValid (*deadline))
        return EINVAL;

    const std::int64_t left = ticksUntil (*deadline);

    if (left <= 0)
        return ETIMEDOUT;

    const int result = wait (cond, mutex, millisecondsIn (left));
    return result == ETIMEDOUT && ticksUntil (*deadline) > 0 ? 0 : result;
}

//==============================================================================
extern "C" int __wrap_nanosleep (const timespec* duration, timespec* remaining)
{
    if (duration == nullptr || ! isValid (*duration))
    {
        errno = EINVAL;
        return -1;
    }

    std::int64_t ticks = ticksIn (*duration);

    while (ticks > 0)
    {
        const DWORD milliseconds = millisecondsIn (ticks);
        Sleep (milliseconds);
        ticks -= static_cast<std::int64_t> (milliseconds) * 10000;
    }

    if (remaining != nullptr)
        *remaining = {};

    return 0;
}

#endif

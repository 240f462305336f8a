// The Windows module's thread_local variables live in GCC's emulated
// thread-local storage (libgcc's emutls, linked into the module): one array
// per thread, found through a thread-local storage index that emutls takes on
// first use and hands to the MinGW-w64 C runtime, whose key destructors free
// a thread's array when the thread ends. For a module that a host loads and
// unloads, two things go wrong with that alone:
//  - emutls never gives its index back: each load and unload would leave one
//    of the host's thread-local slots taken (a process has about a thousand);
//  - on unload the C runtime frees the unloading thread's array from a TLS
//    callback, which Windows runs before the module's entry point and so
//    before its static destructors, some of which still read thread-local
//    state (libstdc++'s stream flush at exit asks for the exception state):
//    they would read freed memory.
//
// So the runtime's key destructors are registered through here (the link
// option --wrap=__mingwthr_key_dtor, cmake/SupportSources.cmake). At a
// thread's end they run as before. While the module unloads they do not; the
// last static destructor runs them for the unloading thread instead and gives
// the indexes back. Other threads' arrays stay where they are, as the C
// runtime leaves their thread_local objects: a thread that outlives the
// module keeps its memory, and no code of the module is left to run for it.
// When the process is exiting nothing is cleaned up: the other threads have
// been killed wherever they were, and the memory goes with the process.
//
// The destructors of thread_local objects go to the MinGW-w64 C runtime's
// list (__mingw_cxa_thread_atexit, --wrap=__cxa_thread_atexit) rather than
// libstdc++'s. libstdc++'s holds the module loaded for every thread with such
// an object until that thread ends, then lets go of it from inside the
// thread's end: a host could not unload the module once its editor had drawn
// (rlottie keeps scratch data in a thread_local object), and a thread that
// ended after the host had unloaded it ran on in unmapped code. The C
// runtime's runs a thread's list when the thread ends and the unloading
// thread's when the module unloads, before the storage above is freed, and
// holds nothing.
//
// Nothing here uses fibre-local storage, and nothing is done for a thread but
// what the C runtime's own thread-end callback does.

#if defined(__MINGW32__)

 #include <windows.h>

 #include <algorithm>
 #include <array>
 #include <atomic>
 #include <utility>

extern "C" int __real___mingwthr_key_dtor (DWORD key, void (*destructor) (void*));
extern "C" int __mingw_cxa_thread_atexit (void (*destructor) (void*), void* object, void* module);

namespace
{
using Destructor = void (*) (void*);

struct Key
{
    DWORD index;
    Destructor destructor;
};

// emutls takes one key; room for a few more users of the runtime's keys.
constexpr int maxKeys = 8;
Key keys[maxKeys];
std::atomic<int> keyCount { 0 };
SRWLOCK registering = SRWLOCK_INIT;

// Set by the module's TLS callback when the module is detached from the
// process, before the C runtime's callbacks run for the same event.
std::atomic<bool> unloading { false };
std::atomic<bool> processExiting { false };

template <int slot>
void destroyAtThreadEnd (void* value)
{
    if (! unloading.load (std::memory_order_acquire))
        keys[slot].destructor (value);
}

template <int... slots>
constexpr std::array<Destructor, maxKeys> makeDestructors (std::integer_sequence<int, slots...>)
{
    return { &destroyAtThreadEnd<slots>... };
}

constexpr auto atThreadEnd = makeDestructors (std::make_integer_sequence<int, maxKeys>());

void NTAPI onModuleEvent (void*, DWORD reason, void* reserved)
{
    if (reason == DLL_PROCESS_DETACH)
    {
        processExiting.store (reserved != nullptr, std::memory_order_relaxed);
        unloading.store (true, std::memory_order_release);
    }
}

struct KeyRelease
{
    ~KeyRelease()
    {
        if (processExiting.load (std::memory_order_relaxed))
            return;

        const int count = std::min (keyCount.load (std::memory_order_acquire), maxKeys);

        for (int slot = 0; slot < count; ++slot)
        {
            const auto& key = keys[slot];

            if (void* value = TlsGetValue (key.index))
            {
                TlsSetValue (key.index, nullptr);
                key.destructor (value);
            }

            TlsFree (key.index);
        }
    }
};

// Constructed before, and so destroyed after, every other static object in
// the module, libstdc++'s standard streams (made at priority 90) among them.
// Priorities below 101 are the implementation's, and this is the
// implementation's business.
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wprio-ctor-dtor"
KeyRelease release __attribute__ ((init_priority (50)));
 #pragma GCC diagnostic pop
} // namespace

// TLS callbacks run in the order of their sections' names; the C runtime's
// own, which frees the unloading thread's arrays, is in .CRT$XLD.
extern "C" __attribute__ ((section (".CRT$XLC"), used)) const PIMAGE_TLS_CALLBACK tavrikThreadLocalKeysCallback = onModuleEvent;

extern "C" int __wrap___mingwthr_key_dtor (DWORD index, Destructor destructor)
{
    if (destructor == nullptr)
        return __real___mingwthr_key_dtor (index, destructor);

    AcquireSRWLockExclusive (&registering);
    const int slot = keyCount.load (std::memory_order_relaxed);

    if (slot < maxKeys)
    {
        keys[slot] = { index, destructor };
        keyCount.store (slot + 1, std::memory_order_release);
    }

    ReleaseSRWLockExclusive (&registering);

    // A key beyond the table keeps the runtime's own handling.
    return __real___mingwthr_key_dtor (index, slot < maxKeys ? atThreadEnd[(size_t) slot] : destructor);
}

extern "C" int __wrap___cxa_thread_atexit (void (*destructor) (void*), void* object, void* module)
{
    return __mingw_cxa_thread_atexit (destructor, object, module);
}

#endif

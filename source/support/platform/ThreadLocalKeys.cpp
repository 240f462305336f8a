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
// options --wrap=__mingwthr_key_dtor and --wrap=__gthr_win32_key_delete,
// cmake/SupportSources.cmake). At a thread's end they run as before, and a
// key its owner deletes is forgotten (libstdc++'s pool resources make and
// delete keys as they come and go). While the module unloads they do not
// run; the module's last exit call runs them for the unloading thread
// instead and gives the indexes back. Other threads' arrays stay where they
// are, as the C runtime leaves their thread_local objects: a thread that
// outlives the module keeps its memory, and no code of the module is left
// to run for it. When the process is exiting nothing is cleaned up: the
// other threads have been killed wherever they were, and the memory goes
// with the process.
//
// This rests on the order in which Windows detaches a module: its TLS
// callbacks first, in the order of their table (the C runtime's that frees
// the arrays is in .CRT$XLD; ours, which holds that back, in .CRT$XLC), then
// its entry point, which calls DllMain and then the module's exit calls.
// Windows documents only the table's order; the rest is what Windows and
// Wine do, and what the MinGW-w64 C runtime itself relies on.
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

 #include <array>
 #include <cstdlib>
 #include <utility>

extern "C" int __real___mingwthr_key_dtor (DWORD key, void (*destructor) (void*));
extern "C" int __mingwthr_remove_key_dtor (DWORD key);
extern "C" int __real___gthr_win32_key_delete (DWORD key);
extern "C" BOOL WINAPI __real_DllMain (HINSTANCE module, DWORD reason, void* reserved);
extern "C" int __mingw_cxa_thread_atexit (void (*destructor) (void*), void* object, void* module);

namespace
{
using Destructor = void (*) (void*);

struct Key
{
    DWORD index;
    Destructor destructor; // null: a free entry
};

// emutls takes one key, libstdc++ one or two more while it needs them.
constexpr int maxKeys = 8;
Key keys[maxKeys];
SRWLOCK registering = SRWLOCK_INIT;

// Both written on the unloading thread, under the loader's lock, which every
// thread's end takes too.
bool unloading = false;      // from our TLS callback on, for the C runtime's that follows
bool processExiting = false; // from DllMain's reserved argument: non-null when the process ends

template <int slot>
void destroyAtThreadEnd (void* value)
{
    // Null once released: an executable's exit calls run while its other
    // threads still may end.
    if (const auto destructor = keys[slot].destructor; destructor != nullptr && ! unloading)
        destructor (value);
}

template <int... slots>
constexpr std::array<Destructor, maxKeys> makeDestructors (std::integer_sequence<int, slots...>)
{
    return { &destroyAtThreadEnd<slots>... };
}

constexpr auto atThreadEnd = makeDestructors (std::make_integer_sequence<int, maxKeys>());

void NTAPI onModuleEvent (void*, DWORD reason, void*)
{
    // Windows passes TLS callbacks no word of whether the process is ending:
    // that comes with DllMain, later.
    if (reason == DLL_PROCESS_DETACH)
        unloading = true;
}

void releaseKeys()
{
    if (processExiting)
        return;

    // Taken out of the table under the lock, destroyed outside it: a
    // destructor may make or delete a key of its own.
    std::array<Key, maxKeys> held {};
    AcquireSRWLockExclusive (&registering);

    for (int slot = 0; slot < maxKeys; ++slot)
    {
        if (keys[slot].destructor != nullptr)
            __mingwthr_remove_key_dtor (keys[slot].index);

        held[(size_t) slot] = std::exchange (keys[slot], Key {});
    }

    ReleaseSRWLockExclusive (&registering);

    for (const auto& key : held)
    {
        if (key.destructor == nullptr)
            continue;

        if (void* value = TlsGetValue (key.index))
        {
            TlsSetValue (key.index, nullptr);
            key.destructor (value);
        }

        TlsFree (key.index);
    }
}

// The module's exit calls run last first, and static objects' destructors
// are among them, registered as each object is made. Registered before
// anything else, the release runs after everything else, libstdc++'s
// standard streams' flush among them (made at priority 90). This is where GCC
// puts a constructor of priority 50 (.ctors.<65535 - priority>); asked for
// with init_priority it warns that such priorities are the implementation's,
// and this is the implementation's business.
void registerKeyRelease()
{
    std::atexit (releaseKeys);
}

__attribute__ ((section (".ctors.65485"), used)) void (*registerKeyReleaseFirst)() = registerKeyRelease;
} // namespace

extern "C" __attribute__ ((section (".CRT$XLC"), used)) const PIMAGE_TLS_CALLBACK tavrikThreadLocalKeysCallback = onModuleEvent;

extern "C" BOOL WINAPI __wrap_DllMain (HINSTANCE module, DWORD reason, void* reserved)
{
    if (reason == DLL_PROCESS_DETACH)
        processExiting = reserved != nullptr;

    return __real_DllMain (module, reason, reserved);
}

extern "C" int __wrap___mingwthr_key_dtor (DWORD index, Destructor destructor)
{
    if (destructor == nullptr)
        return __real___mingwthr_key_dtor (index, destructor);

    AcquireSRWLockExclusive (&registering);
    int slot = 0;

    while (slot < maxKeys && keys[slot].destructor != nullptr)
        ++slot;

    if (slot < maxKeys)
        keys[slot] = { index, destructor };

    ReleaseSRWLockExclusive (&registering);

    // A key beyond the table keeps the runtime's own handling.
    return __real___mingwthr_key_dtor (index, slot < maxKeys ? atThreadEnd[(size_t) slot] : destructor);
}

extern "C" int __wrap___gthr_win32_key_delete (DWORD index)
{
    // The runtime's registration goes whether or not the key is in the
    // table (one beyond it kept the runtime's own).
    AcquireSRWLockExclusive (&registering);
    __mingwthr_remove_key_dtor (index);

    for (auto& key : keys)
        if (key.destructor != nullptr && key.index == index)
            key.destructor = nullptr;

    ReleaseSRWLockExclusive (&registering);
    return __real___gthr_win32_key_delete (index);
}

extern "C" int __wrap___cxa_thread_atexit (void (*destructor) (void*), void* object, void* module)
{
    return __mingw_cxa_thread_atexit (destructor, object, module);
}

#endif

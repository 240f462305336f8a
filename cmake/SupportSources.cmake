# The support library and its platform layer: plain C++, no JUCE, so they also
# build on their own (see SupportOnly.cmake).
set(TAVRIK_SUPPORT_SOURCES
    source/support/platform/RecursiveMutex.cpp
    source/support/platform/DebugOutput.cpp
    source/support/platform/LocalTime.cpp
    source/support/platform/GuardedCall.cpp
    source/support/CKvlThreadMutex.cpp
    source/support/CKvlRingBuffer.cpp
    source/support/KvlTrace.cpp)

# The Windows module's once-flags, thread-local keys and objects, threads,
# condition variables and sleeps on Windows' own primitives: these sources, and the link
# options that send the C++ runtime's calls to them instead of to winpthreads
# (see the sources).
set(TAVRIK_THREAD_RUNTIME_SOURCES
    source/support/platform/ThreadRuntime.cpp
    source/support/platform/ThreadStartsAndWaits.cpp)
set(TAVRIK_THREAD_RUNTIME_LINK_OPTIONS
    "LINKER:--wrap=pthread_once,--wrap=pthread_key_create,--wrap=pthread_key_delete"
    "LINKER:--wrap=pthread_getspecific,--wrap=pthread_setspecific"
    "LINKER:--wrap=pthread_create,--wrap=pthread_join,--wrap=pthread_detach"
    "LINKER:--wrap=pthread_cond_init,--wrap=pthread_cond_destroy,--wrap=pthread_cond_signal"
    "LINKER:--wrap=pthread_cond_broadcast,--wrap=pthread_cond_wait,--wrap=pthread_cond_timedwait"
    "LINKER:--wrap=nanosleep,--wrap=__cxa_thread_atexit")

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

# The Windows module's once-flags and thread-local keys on Windows' own
# primitives: this source, and the link options that send the C++ runtime's
# calls to it instead of to winpthreads (see the source).
set(TAVRIK_THREAD_RUNTIME_SOURCE source/support/platform/ThreadRuntime.cpp)
set(TAVRIK_THREAD_RUNTIME_LINK_OPTIONS
    "LINKER:--wrap=pthread_once,--wrap=pthread_key_create,--wrap=pthread_key_delete"
    "LINKER:--wrap=pthread_getspecific,--wrap=pthread_setspecific")

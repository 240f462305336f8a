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

# The Windows module's thread-local storage on the MinGW-w64 C runtime's own
# thread-end handling, given back when the module unloads: this source, and
# the link options that send the C++ runtime's calls to it (see the source).
set(TAVRIK_THREAD_LOCAL_SOURCES source/support/platform/ThreadLocalKeys.cpp)
set(TAVRIK_THREAD_LOCAL_LINK_OPTIONS
    "LINKER:--wrap=__mingwthr_key_dtor,--wrap=__gthr_win32_key_delete,--wrap=__cxa_thread_atexit,--wrap=DllMain")

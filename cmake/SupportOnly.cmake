# Only the support library and its tests, for checking the platform layer on
# another platform (the Windows side, cross-built with MinGW-w64 and run under
# Wine by scripts/test-windows-support.sh). No JUCE, no plug-in.

include(SupportSources)
list(TRANSFORM TAVRIK_SUPPORT_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")

add_library(tavrik_support STATIC ${TAVRIK_SUPPORT_SOURCES})
target_include_directories(tavrik_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/source")

# GoogleTest from the sources Debian ships with libgtest-dev.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

add_executable(tavrik_support_tests
    tests/support/CKvlRingBufferTest.cpp
    tests/support/KvlTraceTest.cpp
    tests/support/platform/GuardedCallTest.cpp)
target_include_directories(tavrik_support_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries(tavrik_support_tests PRIVATE tavrik_support gtest_main)
target_link_options(tavrik_support_tests PRIVATE -static)

if(WIN32)
    # A module to load and unload, as a host does with the plug-in.
    add_library(tavrik_guard_probe SHARED tests/support/platform/GuardProbe.cpp)
    target_link_libraries(tavrik_guard_probe PRIVATE tavrik_support)
    target_link_options(tavrik_guard_probe PRIVATE -static)
    set_target_properties(tavrik_guard_probe PROPERTIES PREFIX "")

    # A module that uses thread-local values, threads and waits, linked as the
    # plug-in is.
    add_library(tavrik_runtime_probe SHARED tests/support/platform/RuntimeProbe.cpp ${TAVRIK_THREAD_LOCAL_SOURCES})
    target_link_options(tavrik_runtime_probe PRIVATE -static ${TAVRIK_THREAD_LOCAL_LINK_OPTIONS})
    set_target_properties(tavrik_runtime_probe PROPERTIES PREFIX "")

    target_sources(tavrik_support_tests PRIVATE
        tests/support/platform/GuardedCallWindowsTest.cpp
        tests/support/platform/ThreadRuntimeWindowsTest.cpp)
    target_compile_definitions(tavrik_support_tests PRIVATE
        TAVRIK_GUARD_PROBE="$<TARGET_FILE_NAME:tavrik_guard_probe>"
        TAVRIK_RUNTIME_PROBE="$<TARGET_FILE_NAME:tavrik_runtime_probe>")
    add_dependencies(tavrik_support_tests tavrik_guard_probe tavrik_runtime_probe)

    # thread_local objects at a thread's end, in a program linked as the
    # plug-in is.
    add_executable(tavrik_thread_runtime_tests
        tests/support/platform/ThreadLocalObjectsWindowsTest.cpp ${TAVRIK_THREAD_LOCAL_SOURCES})
    target_link_libraries(tavrik_thread_runtime_tests PRIVATE gtest_main)
    target_link_options(tavrik_thread_runtime_tests PRIVATE -static ${TAVRIK_THREAD_LOCAL_LINK_OPTIONS})
    add_test(NAME thread_runtime_tests COMMAND tavrik_thread_runtime_tests)
endif()

enable_testing()
add_test(NAME support_tests COMMAND tavrik_support_tests)

if(WIN32)
    # Wine reports a crash on a thread of its own and may still exit with 0;
    # the debugger it would start for it can hang, so it starts none.
    set_tests_properties(support_tests thread_runtime_tests PROPERTIES
        FAIL_REGULAR_EXPRESSION "Unhandled (page fault|exception)"
        ENVIRONMENT "WINEDLLOVERRIDES=winedbg.exe=d" TIMEOUT 300)
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# Counts allocations on the "audio thread"; sanitizers bring their own malloc.
add_library(tavrik_test_support OBJECT
    tests/common/AllocationGuard.cpp
    tests/common/TestMain.cpp)
target_include_directories(tavrik_test_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries(tavrik_test_support PUBLIC GTest::gtest tavrik_juce_settings tavrik_x11_errors)
target_compile_definitions(tavrik_test_support PUBLIC TAVRIK_SANITIZED=$<BOOL:${TAVRIK_SANITIZE}>)

# JUCE on Linux takes its default typeface from whatever fonts the machine has
# (Liberation Sans before DejaVu Sans), so tests that look at pixels would
# depend on the machine. Test processes see only these fonts.
set(test_font_source /usr/share/fonts/truetype/dejavu)
set(test_fonts DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSansMono.ttf DejaVuSansMono-Bold.ttf DejaVuSerif.ttf DejaVuSerif-Bold.ttf)
set(test_font_dir "${CMAKE_BINARY_DIR}/test-fonts")
file(MAKE_DIRECTORY "${test_font_dir}")
foreach(font IN LISTS test_fonts)
    if(NOT EXISTS "${test_font_source}/${font}")
        message(FATAL_ERROR "${test_font_source}/${font} is missing: install Debian's fonts-dejavu-core")
    endif()
    file(CREATE_LINK "${test_font_source}/${font}" "${test_font_dir}/${font}" SYMBOLIC)
endforeach()
target_compile_definitions(tavrik_test_support PRIVATE TAVRIK_TEST_FONT_DIR="${test_font_dir}")

# Unit tests: the plug-in's code library, in process.
add_executable(tavrik_tests
    tests/support/CKvlRingBufferTest.cpp
    tests/support/KvlTraceTest.cpp
    tests/support/platform/GuardedCallTest.cpp
    tests/support/ErrorsTest.cpp
    tests/dsp/RNNDenoiserTest.cpp
    tests/dsp/EngineRNNoiseTest.cpp
    tests/dsp/StreamingResamplerTest.cpp
    tests/errors/ConvolveImageEffectTest.cpp
    tests/log/LoggerInstanceTest.cpp
    tests/log/TaskQueueTest.cpp
    tests/log/BackgroundLoggerTest.cpp
    tests/editor/ArtworkTest.cpp
    tests/editor/SVGComponentTest.cpp
    tests/editor/LookAndFeelTest.cpp
    tests/editor/TweenerTest.cpp
    tests/editor/FrameBlendTest.cpp
    tests/editor/RLottieComponentTest.cpp
    tests/editor/MainComponentTest.cpp
    tests/editor/EditorTest.cpp
    tests/editor/GateIndicatorTest.cpp
    tests/errors/BlurryErrorTest.cpp
    tests/plugin/ProcessorTest.cpp
    tests/plugin/ProcessorStateTest.cpp
    tests/plugin/TimerThreadTest.cpp
    tests/plugin/XmlWellFormednessTest.cpp)
target_link_libraries(tavrik_tests PRIVATE TavrikNoiseRemoval tavrik_rnnoise_reference tavrik_test_support)
# The SIMD kernels against RNNoise's functions themselves, which only a
# source build has under both names.
if(NOT TAVRIK_RNNOISE_SYSTEM)
    target_sources(tavrik_tests PRIVATE tests/dsp/RNNoiseKernelsTest.cpp)
    set_source_files_properties(tests/dsp/RNNoiseKernelsTest.cpp PROPERTIES INCLUDE_DIRECTORIES "${TAVRIK_RNNOISE_SOURCE_DIR}/src")
endif()
target_compile_definitions(tavrik_tests PRIVATE TAVRIK_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
gtest_discover_tests(tavrik_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 600)

# End-to-end tests: the built VST3 module loaded through JUCE's VST3 hosting.
add_executable(tavrik_host_tests
    tests/host/PluginHostTest.cpp
    tests/host/HostBehaviourTest.cpp
    tests/host/HostControlsTest.cpp
    tests/host/BareHostTest.cpp
    tests/host/HostTortureTest.cpp)
target_link_libraries(tavrik_host_tests PRIVATE tavrik_plugin_host tavrik_test_support)
target_include_directories(tavrik_host_tests PRIVATE
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_link_libraries(tavrik_host_tests PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(tavrik_host_tests PRIVATE TAVRIK_VERSION="${PROJECT_VERSION}")
add_dependencies(tavrik_host_tests TavrikNoiseRemoval_VST3)
gtest_discover_tests(tavrik_host_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host TIMEOUT 300)

# A host at its limit of open files: the module's message thread has no wake-up
# descriptor, and closing the instance must still end it.
add_test(NAME host.unloadWithoutAWakeUpDescriptor
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/check_unload_without_eventfd.sh"
            "${TAVRIK_PLUGIN_BUNDLE}" $<TARGET_FILE:tavrik-render>)
set_tests_properties(host.unloadWithoutAWakeUpDescriptor PROPERTIES LABELS host TIMEOUT 120)

# The engine's RNNoise against Debian's on the demo and on ten minutes of
# speech and noise synthesised for the run.
add_test(NAME reference.speechAndNoise
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tools/quality/compare_with_reference.sh" $<TARGET_FILE:tavrik-rnnoise-compare>)
set_tests_properties(reference.speechAndNoise PROPERTIES LABELS reference TIMEOUT 300)

# A few minutes of the hour-long soak (tools/soak), in every run.
add_test(NAME soak.threeMinutesOfAudio COMMAND tavrik-soak 3 44100)
set_tests_properties(soak.threeMinutesOfAudio PROPERTIES LABELS soak TIMEOUT 300)

# End-to-end tests through Ardour 7, a host that shares no code with the
# plug-in: a headless session per rate exports our noisy clip with the effect
# on, bypassed, and after a reload of the session saved bypassed. One at a
# time: Ardour 7.3's session tool crashes more often on a loaded machine.
foreach(rate 44100 48000 96000)
    add_test(NAME ardour.session${rate}Hz
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/ardour/run_ardour_tests.sh"
                "${TAVRIK_PLUGIN_BUNDLE}" ${rate} $<TARGET_FILE:tavrik-render>)
    set_tests_properties(ardour.session${rate}Hz PROPERTIES LABELS ardour TIMEOUT 600 RESOURCE_LOCK ardour)
endforeach()
# The driver's own crash handling, on crashes it causes on purpose: one in
# Ardour's code is retried, one in our module fails the run at once.
add_test(NAME ardour.crashHandling
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/ardour/check_crash_handling.sh"
            "${TAVRIK_PLUGIN_BUNDLE}" $<TARGET_FILE:tavrik-render>)
set_tests_properties(ardour.crashHandling PROPERTIES LABELS ardour TIMEOUT 600 RESOURCE_LOCK ardour)

# The display a test run draws on is its own, even with other runs on the machine.
add_test(NAME scripts.displayOfItsOwn COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/display_test.sh")
set_tests_properties(scripts.displayOfItsOwn PROPERTIES LABELS scripts TIMEOUT 120)
# The Debian package's bytes depend on its inputs alone, not the umask, folder or locale.
add_test(NAME scripts.makeDebUmask COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/make_deb_test.sh")
set_tests_properties(scripts.makeDebUmask PROPERTIES LABELS scripts TIMEOUT 120)

# The release tools: the notices name every package built into each module,
# and the moduleinfo.json schema refuses what the VST3 SDK's parser refuses.
add_test(NAME release.tools
    COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/tests/release/release_tools_test.py" "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(release.tools PROPERTIES LABELS scripts TIMEOUT 120)
# check_release refuses a Debian package with maintainer scripts, links, stray
# folders, unmet or other relations, wrong md5sums or odd modes.
add_test(NAME release.checkDeb
    COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/tests/release/check_deb_test.py" "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(release.checkDeb PROPERTIES LABELS scripts TIMEOUT 120)

# The documentation's links: every relative link and picture in README.md,
# CHANGELOG.md and docs/*.md names a file that exists, and every #anchor a
# heading of its page, so moving a section cannot leave a dead link behind.
add_test(NAME docs.linksResolve
    COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts/check_links.py" "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(docs.linksResolve PROPERTIES LABELS scripts TIMEOUT 60)

# The LV2 bundle's tests.
if(TARGET TavrikNoiseRemoval_LV2)
    include(Lv2Tests)
endif()

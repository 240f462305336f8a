# The LV2 bundle in hosts that share no code with it: lilv (the library
# Debian's LV2 hosts load plug-ins with) in a test program, Debian's LV2 tools
# and Ardour 7.

pkg_check_modules(LILV IMPORTED_TARGET lilv-0)
if(NOT LILV_FOUND)
    message(FATAL_ERROR "lilv not found: install liblilv-dev and lv2-dev (scripts/setup.sh --tests does)")
endif()

# A small LV2 host on lilv, for the tests and the describing tool (which
# count allocations with tests/common/AllocationGuard.cpp).
add_library(tavrik_lv2_host STATIC tests/lv2/Lv2Host.cpp)
target_include_directories(tavrik_lv2_host PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries(tavrik_lv2_host PUBLIC PkgConfig::LILV)
target_compile_definitions(tavrik_lv2_host PUBLIC
    TAVRIK_LV2_BUNDLE="${TAVRIK_LV2_BUNDLE}" TAVRIK_LV2_URI="${TAVRIK_LV2_URI}")

# What the bundle tells a host, latencies included, as tavrik-render --describe
# prints it for the VST3.
add_executable(tavrik-lv2-describe tools/lv2/tavrik_lv2_describe.cpp tests/common/AllocationGuard.cpp)
target_compile_definitions(tavrik-lv2-describe PRIVATE TAVRIK_SANITIZED=$<BOOL:${TAVRIK_SANITIZE}>)
target_link_libraries(tavrik-lv2-describe PRIVATE tavrik_lv2_host)
add_dependencies(tavrik-lv2-describe TavrikNoiseRemoval_LV2)

# The bundle through lilv, held to the VST3 of the same build.
add_executable(tavrik_lv2_tests tests/lv2/Lv2PluginTest.cpp)
target_link_libraries(tavrik_lv2_tests PRIVATE tavrik_lv2_host tavrik_plugin_host tavrik_test_support)
add_dependencies(tavrik_lv2_tests TavrikNoiseRemoval_LV2 TavrikNoiseRemoval_VST3)
gtest_discover_tests(tavrik_lv2_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lv2 TIMEOUT 300)

# The Turtle files against LV2's own vocabularies (sord_validate) and as lilv
# reads them (lv2info).
add_test(NAME lv2.turtleIsValid
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/validate_turtle.sh" "${TAVRIK_LV2_BUNDLE}" "${TAVRIK_LV2_URI}")
set_tests_properties(lv2.turtleIsValid PROPERTIES LABELS lv2 TIMEOUT 120)

# The demo through lilv's lv2apply against the VST3 through tavrik-render.
add_test(NAME lv2.lv2applyPlaysTheVst3Output
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/lv2apply_against_vst3.sh" "${TAVRIK_LV2_BUNDLE}" "${TAVRIK_LV2_URI}"
            $<TARGET_FILE:tavrik-render> $<TARGET_FILE:tavrik-lv2-describe>)
set_tests_properties(lv2.lv2applyPlaysTheVst3Output PROPERTIES LABELS lv2 TIMEOUT 300)

# Ardour 7 loads the LV2 by its URI from a throwaway LV2_PATH, as the VST3's
# Ardour tests load the VST3 (tests/host/ardour), and exports the clip with the
# effect on, bypassed, and after a reload of the session saved bypassed.
foreach(rate 44100 48000)
    add_test(NAME ardour.lv2Session${rate}Hz
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/ardour/run_ardour_tests.sh"
                "${TAVRIK_LV2_BUNDLE}" ${rate} $<TARGET_FILE:tavrik-lv2-describe>)
    set_tests_properties(ardour.lv2Session${rate}Hz PROPERTIES LABELS "ardour;lv2" TIMEOUT 600 RESOURCE_LOCK ardour)
endforeach()

# The editor through the LV2 UI in jalv.gtk3, in a real window; the
# screenshots stay in the build folder.
add_test(NAME lv2.editorInJalv
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/editor_in_jalv.sh" "${TAVRIK_LV2_BUNDLE}" "${TAVRIK_LV2_URI}"
            "${CMAKE_BINARY_DIR}/lv2-editor")
set_tests_properties(lv2.editorInJalv PROPERTIES LABELS lv2 TIMEOUT 120)

# The noise-free microphone: the PipeWire drop-in file users get, unchanged, in
# a private PipeWire daemon with the LV2, on noisy speech played in real time.
add_test(NAME pipewire.noiseFreeMicrophone
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/pipewire_noise_free_microphone.sh"
            "${CMAKE_CURRENT_SOURCE_DIR}/scripts/release/pipewire/tavrik-noise-free-microphone.conf"
            "${TAVRIK_LV2_BUNDLE}" $<TARGET_FILE:tavrik-lv2-describe>)
set_tests_properties(pipewire.noiseFreeMicrophone PROPERTIES LABELS "lv2;pipewire" TIMEOUT 240)

# The LV2 bundle in hosts that share no code with it: lilv (the library
# Debian's LV2 hosts load plug-ins with) in a test program, Debian's LV2 tools
# and Ardour 7.

pkg_check_modules(LILV IMPORTED_TARGET lilv-0)
if(NOT LILV_FOUND)
    message(FATAL_ERROR "lilv not found: install liblilv-dev and lv2-dev (scripts/setup.sh --tests does)")
endif()

# The bundle through lilv, held to the VST3 of the same build.
add_executable(tavrik_lv2_tests tests/lv2/Lv2Host.cpp tests/lv2/Lv2PluginTest.cpp)
target_link_libraries(tavrik_lv2_tests PRIVATE tavrik_plugin_host tavrik_test_support PkgConfig::LILV)
target_compile_definitions(tavrik_lv2_tests PRIVATE
    TAVRIK_LV2_BUNDLE="${TAVRIK_LV2_BUNDLE}" TAVRIK_LV2_URI="${TAVRIK_LV2_URI}")
add_dependencies(tavrik_lv2_tests TavrikNoiseRemoval_LV2 TavrikNoiseRemoval_VST3)
gtest_discover_tests(tavrik_lv2_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lv2 TIMEOUT 300)

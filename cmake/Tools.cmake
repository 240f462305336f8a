# The offline renderer: loads the built module like a host and runs a file through it.

add_library(tavrik_plugin_host STATIC tools/render/PluginHost.cpp)
target_include_directories(tavrik_plugin_host PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tools/render")
target_link_libraries(tavrik_plugin_host PUBLIC tavrik_host)
if(WIN32)
    # Relative to the renderer's folder: the build folder's path here means nothing to Windows.
    target_compile_definitions(tavrik_plugin_host PUBLIC
        TAVRIK_DEFAULT_PLUGIN_PATH="$<PATH:RELATIVE_PATH,${TAVRIK_PLUGIN_BUNDLE},${CMAKE_BINARY_DIR}>")
else()
    target_compile_definitions(tavrik_plugin_host PUBLIC TAVRIK_DEFAULT_PLUGIN_PATH="${TAVRIK_PLUGIN_BUNDLE}")
endif()

add_executable(tavrik-render tools/render/tavrik_render.cpp)
target_link_libraries(tavrik-render PRIVATE tavrik_plugin_host)
add_dependencies(tavrik-render TavrikNoiseRemoval_VST3)

# The engine's RNNoise against Debian's untouched one, on a recording: no
# JUCE, so that the Windows build runs it under Wine too.
add_executable(tavrik-rnnoise-compare tools/quality/rnnoise_compare.cpp)
target_include_directories(tavrik-rnnoise-compare PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries(tavrik-rnnoise-compare PRIVATE tavrik_rnnoise tavrik_rnnoise_reference)

# The bundle's moduleinfo.json, from what the module's factory says. Only the
# SDK's interface headers: no JUCE, so that the Windows build runs it under Wine.
add_executable(tavrik-moduleinfo tools/moduleinfo/tavrik_moduleinfo.cpp)
target_include_directories(tavrik-moduleinfo PRIVATE
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_link_libraries(tavrik-moduleinfo PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(tavrik-moduleinfo TavrikNoiseRemoval_VST3)

# The Windows build makes the module, the renderer, the comparison and the module's description only: the remaining
# tools open X11 windows or measure this machine.
if(WIN32)
    target_link_options(tavrik-render PRIVATE -static -static-libgcc -static-libstdc++)
    target_link_options(tavrik-moduleinfo PRIVATE -static)

    # Loads and unloads the module as a host that scans plug-ins does, and
    # counts the handles each cycle leaves in the process.
    add_executable(tavrik-module-cycles tools/smoke/module_cycles.cpp)
    # The VST3 interfaces from the SDK that Debian's JUCE carries.
    target_include_directories(tavrik-module-cycles PRIVATE
        "${CMAKE_CURRENT_SOURCE_DIR}/tests"
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
    target_link_libraries(tavrik-module-cycles PRIVATE shell32)
    target_link_options(tavrik-module-cycles PRIVATE -static)
    add_dependencies(tavrik-module-cycles TavrikNoiseRemoval_VST3)

    target_link_options(tavrik-rnnoise-compare PRIVATE -static -static-libgcc -static-libstdc++)
    return()
endif()

# Renders the compiled-in artwork to PNG files, for looking at it and for the README.
add_executable(tavrik-render-artwork tools/artwork/render_artwork.cpp)
target_link_libraries(tavrik-render-artwork PRIVATE TavrikNoiseRemoval)

# Opens the editor in a real window and writes screenshots, or measures its idle cost.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_library(tavrik_x11_errors STATIC tools/common/LenientXErrors.cpp)
target_include_directories(tavrik_x11_errors PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tools/common")
target_link_libraries(tavrik_x11_errors PUBLIC PkgConfig::X11)
target_sources(tavrik-render PRIVATE tools/common/LenientXErrorsAtStart.cpp)
target_link_libraries(tavrik-render PRIVATE tavrik_x11_errors)

add_executable(tavrik-screenshot tools/screenshot/tavrik_screenshot.cpp)
target_link_libraries(tavrik-screenshot PRIVATE TavrikNoiseRemoval tavrik_x11_errors)

# An hour of audio (or as many minutes as asked) through one processor.
add_executable(tavrik-soak tools/soak/tavrik_soak.cpp)
target_include_directories(tavrik-soak PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries(tavrik-soak PRIVATE TavrikNoiseRemoval)

# What idle instances cost while they have nothing to log.
add_executable(tavrik-logger-idle tools/benchmark/logger_idle.cpp)
target_include_directories(tavrik-logger-idle PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tools/common")
target_link_libraries(tavrik-logger-idle PRIVATE TavrikNoiseRemoval)

# What idle instances of the built module cost the host process that loads them.
add_executable(tavrik-host-idle tools/benchmark/host_idle.cpp)
target_include_directories(tavrik-host-idle PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/tools/common" "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries(tavrik-host-idle PRIVATE tavrik_plugin_host)
add_dependencies(tavrik-host-idle TavrikNoiseRemoval_VST3)

# The plug-in's code lives in one library: the shared-code target that
# juce_add_plugin makes. The VST3 module, the tests and the tools all link it,
# so they run exactly what ships, and every JUCE module is compiled once for it.

# Linux hosts built without VST3 (Debian's Audacity and Qtractor) load LV2: the
# same processor and editor in JUCE's LV2 wrapper, beside the VST3 (cmake/Lv2.cmake).
set(TAVRIK_PLUGIN_FORMATS VST3)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND TAVRIK_PLUGIN_FORMATS LV2)
endif()

juce_add_plugin(TavrikNoiseRemoval
    PRODUCT_NAME "TavrikNoiseRemoval"
    PLUGIN_NAME "Tavrik Noise Removal"
    COMPANY_NAME "Tavrik"
    DESCRIPTION "tavrik_rnn_denoiser"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Manu
    PLUGIN_CODE Gugp
    FORMATS ${TAVRIK_PLUGIN_FORMATS}
    # The LV2 plug-in's identity: hosts store it in every saved session, so it
    # never changes. A URN, since the plug-in has no web address of its own
    # (JUCE warns that it expected http: LV2 takes any URI).
    LV2URI "urn:tavrik:noise-removal"
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

include(SupportSources)
set(TAVRIK_SOURCES
    ${TAVRIK_SUPPORT_SOURCES}
    source/log/LoggerInstance.cpp
    source/log/TaskQueue.cpp
    source/log/BackgroundLogger.cpp
    source/errors/ConvolveImageEffect.cpp
    source/dsp/StreamingResampler.cpp
    source/dsp/CrossfadeRamp.cpp
    source/dsp/DryDelay.cpp
    source/dsp/VoiceGate.cpp
    source/dsp/RNNDenoiser.cpp
    source/editor/SVGComponentOptimized.cpp
    source/editor/RNNDenoiserLookAndFeel.cpp
    source/editor/ToggleButton.cpp
    source/editor/ParameterControl.cpp
    source/editor/ParameterBinding.cpp
    source/editor/ParameterSlider.cpp
    source/editor/ParameterSwitch.cpp
    source/editor/GateIndicator.cpp
    source/errors/HyperlinkButton.cpp
    source/editor/Tweener.cpp
    source/editor/FrameBlend.cpp
    source/editor/RLottieComponent.cpp
    source/editor/MainComponent.cpp
    source/editor/Tavrik_rnn_denoiserAudioEditor.cpp
    source/errors/BlurryError.cpp
    source/plugin/XmlWellFormedness.cpp
    source/plugin/Tavrik_rnn_denoiserAudioProcessor.cpp)
list(TRANSFORM TAVRIK_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")

target_sources(TavrikNoiseRemoval PRIVATE ${TAVRIK_SOURCES})
target_include_directories(TavrikNoiseRemoval PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/source")

target_link_libraries(TavrikNoiseRemoval
    PRIVATE
        juce::juce_audio_basics
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_opengl
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
    PUBLIC
        tavrik_juce_settings
        tavrik_rnnoise
        TavrikAssets
        PkgConfig::RLOTTIE)

# Where the built bundle is, for the tools and tests that load it like a host.
set(TAVRIK_PLUGIN_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:TavrikNoiseRemoval_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")

# Fixes to JUCE's VST3 client, made to the installed modules at configure time.
include(JucePatches)

# The LV2 bundle: where it is, and fixes to JUCE's LV2 client.
if(TARGET TavrikNoiseRemoval_LV2)
    include(Lv2)
endif()

if(NOT WIN32)
    # rlottie is linked in and stays private: a host or another plug-in with
    # its own rlottie must not bind to ours, nor ours to theirs.
    foreach(wrapper TavrikNoiseRemoval_VST3 TavrikNoiseRemoval_LV2)
        if(TARGET ${wrapper})
            target_link_options(${wrapper} PRIVATE "LINKER:--exclude-libs,librlottie.a")
        endif()
    endforeach()
endif()

if(WIN32)
    # The version resource, and a module that needs no MinGW runtime DLL
    # beside it: libgcc, libstdc++ and winpthread are linked in, so the
    # module imports only Windows' own DLLs.
    enable_language(RC)
    configure_file(source/plugin/TavrikNoiseRemoval.rc.in "${CMAKE_BINARY_DIR}/TavrikNoiseRemoval.rc" @ONLY)
    target_sources(TavrikNoiseRemoval_VST3 PRIVATE "${CMAKE_BINARY_DIR}/TavrikNoiseRemoval.rc")
    target_link_options(TavrikNoiseRemoval_VST3 PRIVATE -static -static-libgcc -static-libstdc++ -s)
    # No link time in the PE header: the same commit links to the same bytes.
    target_link_options(TavrikNoiseRemoval_VST3 PRIVATE LINKER:--no-insert-timestamp)

    # thread_local storage given back, and its objects destroyed by the C
    # runtime, when the module unloads (see ThreadLocalKeys.cpp).
    list(TRANSFORM TAVRIK_THREAD_LOCAL_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE thread_local_sources)
    target_sources(TavrikNoiseRemoval_VST3 PRIVATE ${thread_local_sources})
    target_link_options(TavrikNoiseRemoval_VST3 PRIVATE ${TAVRIK_THREAD_LOCAL_LINK_OPTIONS})

    # desktop.ini and PlugIn.ico in the bundle's top folder, for Explorer.
    include(WindowsBundle)
endif()

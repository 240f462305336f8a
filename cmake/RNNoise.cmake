# The RNNoise provider. By default the C sources unpacked by scripts/setup.sh;
# TAVRIK_RNNOISE_SOURCE_DIR can point at another RNNoise source tree, or
# TAVRIK_RNNOISE_SYSTEM uses an installed rnnoise found with pkg-config.
#
# Whichever is used declares here, and nowhere else, how many 48 kHz samples
# RNNoise itself delays its output: one 480-sample frame for the release that
# obs-studio carries, two frames for newer RNNoise releases.

option(TAVRIK_RNNOISE_SYSTEM "Use an installed rnnoise (pkg-config) instead of a source tree" OFF)
set(TAVRIK_RNNOISE_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/third_party/rnnoise"
    CACHE PATH "RNNoise source tree with include/rnnoise.h and src/")
option(TAVRIK_RNNOISE_FAST_KERNELS "Compute RNNoise 0.1's network and FFT with the project's SIMD kernels (source/dsp/rnnoise/*_fast.c)" ON)
set(TAVRIK_RNNOISE_DELAY_SAMPLES 480
    CACHE STRING "RNNoise's own processing delay in 48 kHz samples (480 for obs-studio's copy, 960 for RNNoise 0.2)")

if(TAVRIK_RNNOISE_SYSTEM)
    pkg_check_modules(RNNOISE REQUIRED IMPORTED_TARGET rnnoise)
    add_library(tavrik_rnnoise INTERFACE)
    target_link_libraries(tavrik_rnnoise INTERFACE PkgConfig::RNNOISE)
    # An installed RNNoise hides its state's layout: a transport reset then
    # makes a new state, which allocates.
    target_compile_definitions(tavrik_rnnoise INTERFACE TAVRIK_RNNOISE_RESET_IN_PLACE=0)
    # The installed library is then its own yardstick.
    add_library(tavrik_rnnoise_reference INTERFACE)
    target_include_directories(tavrik_rnnoise_reference INTERFACE "${PROJECT_SOURCE_DIR}/source/dsp/rnnoise")
    target_compile_definitions(tavrik_rnnoise_reference INTERFACE TAVRIK_RNNOISE_REFERENCE_IS_THE_ENGINE=1)
    target_link_libraries(tavrik_rnnoise_reference INTERFACE PkgConfig::RNNOISE)
else()
    if(NOT EXISTS "${TAVRIK_RNNOISE_SOURCE_DIR}/include/rnnoise.h")
        message(FATAL_ERROR "RNNoise sources not found in ${TAVRIK_RNNOISE_SOURCE_DIR}: run scripts/setup.sh, "
                            "which takes them from Debian's obs-studio source package")
    endif()

    set(rnnoise_src "${TAVRIK_RNNOISE_SOURCE_DIR}/src")
    set(wrappers "${PROJECT_SOURCE_DIR}/source/dsp/rnnoise")

    # The engine's RNNoise: Debian's files as they are, with rnn.c's network
    # and kiss_fft.c's FFT computed by rnn_fast.c and kiss_fft_fast.c (which
    # include those files) when the tree is the release they were written for.
    if(TAVRIK_RNNOISE_FAST_KERNELS)
        set(network_source "${wrappers}/rnn_fast.c")
        set(fft_source "${wrappers}/kiss_fft_fast.c")
        # Each lane must round as RNNoise's own code does: a multiply fused with its add would not.
        set_source_files_properties("${network_source}" "${fft_source}" PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
    else()
        set(network_source "${rnnoise_src}/rnn.c")
        set(fft_source "${rnnoise_src}/kiss_fft.c")
    endif()
    add_library(tavrik_rnnoise STATIC
        "${wrappers}/denoise_with_reset.c"
        "${fft_source}"
        "${rnnoise_src}/pitch.c"
        "${rnnoise_src}/celt_lpc.c"
        "${network_source}"
        "${rnnoise_src}/rnn_data.c")
    target_compile_definitions(tavrik_rnnoise INTERFACE TAVRIK_RNNOISE_RESET_IN_PLACE=1)

    # The same release untouched, every linker name prefixed: what the tests
    # compare the engine with and the benchmark measures it against.
    add_library(tavrik_rnnoise_reference STATIC
        "${rnnoise_src}/denoise.c"
        "${rnnoise_src}/kiss_fft.c"
        "${rnnoise_src}/pitch.c"
        "${rnnoise_src}/celt_lpc.c"
        "${rnnoise_src}/rnn.c"
        "${rnnoise_src}/rnn_data.c")
    target_compile_options(tavrik_rnnoise_reference PRIVATE -include "${wrappers}/reference_names.h")
    # Unfused like the engine's kernels, so that the two stay bit for bit the
    # same even where the compiler is told of FMA (-march=x86-64-v3, native).
    set_source_files_properties("${rnnoise_src}/rnn.c" "${rnnoise_src}/kiss_fft.c"
        TARGET_DIRECTORY tavrik_rnnoise_reference PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")

    foreach(library tavrik_rnnoise tavrik_rnnoise_reference)
        target_include_directories(${library}
            PUBLIC "${TAVRIK_RNNOISE_SOURCE_DIR}/include" "${wrappers}"
            PRIVATE "${rnnoise_src}")
        # COMPILE_OPUS brings opus_fft_c, which denoise.c calls.
        target_compile_definitions(${library} PRIVATE COMPILE_OPUS)
        set_target_properties(${library} PROPERTIES
            POSITION_INDEPENDENT_CODE ON
            C_VISIBILITY_PRESET hidden)
        target_compile_options(${library} PRIVATE -w)
    endforeach()
    # These two files take each frame's scratch arrays from malloc, in both copies; see the header.
    set_source_files_properties(
        "${rnnoise_src}/pitch.c"
        "${rnnoise_src}/celt_lpc.c"
        TARGET_DIRECTORY tavrik_rnnoise
        PROPERTIES COMPILE_OPTIONS "-include;${wrappers}/scratch_on_stack.h")
    find_library(MATH_LIBRARY m)
    if(MATH_LIBRARY)
        target_link_libraries(tavrik_rnnoise PUBLIC ${MATH_LIBRARY})
        target_link_libraries(tavrik_rnnoise_reference PUBLIC ${MATH_LIBRARY})
    endif()
endif()

target_compile_definitions(tavrik_rnnoise INTERFACE TAVRIK_RNNOISE_DELAY_SAMPLES=${TAVRIK_RNNOISE_DELAY_SAMPLES})

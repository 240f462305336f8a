# speexdsp's resampler, compiled from the sources that scripts/setup.sh unpacks
# from Debian's speexdsp source package, the same way for Linux and Windows so
# that both modules compute the same samples. It is built as the library
# intends to be embedded (OUTSIDE_SPEEX), its symbols renamed so that they never
# meet a host's own libspeexdsp.
#
# RESAMPLE_FULL_SINC_TABLE: Debian's libspeexdsp keeps a table of every filter
# phase only for ratios whose denominator is at most 16, and interpolates the
# filter for each output sample otherwise, 44.1 <-> 48 kHz (147/160) included:
# four times the work. With the full table the converter keeps the terms of
# its fraction small enough for the table to stay small.

set(TAVRIK_SPEEXDSP_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/third_party/speexdsp"
    CACHE PATH "speexdsp source tree with libspeexdsp/resample.c")
if(NOT EXISTS "${TAVRIK_SPEEXDSP_SOURCE_DIR}/libspeexdsp/resample.c")
    message(FATAL_ERROR "speexdsp sources not found in ${TAVRIK_SPEEXDSP_SOURCE_DIR}: run scripts/setup.sh, "
                        "which takes them from Debian's speexdsp source package")
endif()

add_library(tavrik_speexdsp STATIC "${TAVRIK_SPEEXDSP_SOURCE_DIR}/libspeexdsp/resample.c")
target_include_directories(tavrik_speexdsp PUBLIC "${TAVRIK_SPEEXDSP_SOURCE_DIR}/include/speex")
target_compile_definitions(tavrik_speexdsp
    PUBLIC OUTSIDE_SPEEX RANDOM_PREFIX=tavrik_speex
    PRIVATE FLOATING_POINT RESAMPLE_FULL_SINC_TABLE EXPORT=)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
    target_compile_definitions(tavrik_speexdsp PRIVATE USE_SSE USE_SSE2)
endif()
set_target_properties(tavrik_speexdsp PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden)
find_library(MATH_LIBRARY m)
if(MATH_LIBRARY)
    target_link_libraries(tavrik_speexdsp PUBLIC ${MATH_LIBRARY})
endif()

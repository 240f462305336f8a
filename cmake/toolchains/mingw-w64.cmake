# 64-bit Windows with Debian 13's MinGW-w64 GCC 14 in its win32 thread model,
# run from the build root that scripts/mingw-root.sh makes and caches; the
# results run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT TAVRIK_MINGW_BIN)
    execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../../scripts/mingw-root.sh"
                    OUTPUT_VARIABLE TAVRIK_MINGW_BIN OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    set(TAVRIK_MINGW_BIN "${TAVRIK_MINGW_BIN}" CACHE PATH "The MinGW-w64 tools' wrappers (scripts/mingw-root.sh)")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVRIK_MINGW_BIN)

set(prefix "${TAVRIK_MINGW_BIN}/x86_64-w64-mingw32-")
set(CMAKE_C_COMPILER "${prefix}gcc")
set(CMAKE_CXX_COMPILER "${prefix}g++")
set(CMAKE_RC_COMPILER "${prefix}windres")
set(CMAKE_AR "${prefix}ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${prefix}ranlib" CACHE FILEPATH "")
set(CMAKE_NM "${prefix}nm" CACHE FILEPATH "")
set(CMAKE_OBJDUMP "${prefix}objdump" CACHE FILEPATH "")
set(CMAKE_STRIP "${prefix}strip" CACHE FILEPATH "")
unset(prefix)

# The root's MinGW-w64 headers and libraries (zlib among them), as this
# machine sees them.
get_filename_component(TAVRIK_MINGW_SYSROOT "${TAVRIK_MINGW_BIN}/../root/usr/x86_64-w64-mingw32" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH "${TAVRIK_MINGW_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# The static libraries that scripts/static-deps.sh builds for this toolchain,
# found through their pkg-config files before MinGW's own (zlib).
if(TAVRIK_WINDOWS_DEPS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${TAVRIK_WINDOWS_DEPS_PREFIX}")
    set(ENV{PKG_CONFIG_LIBDIR} "${TAVRIK_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:${TAVRIK_MINGW_SYSROOT}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()

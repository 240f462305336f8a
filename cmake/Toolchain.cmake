# JUCE stamps __DATE__/__TIME__ into a few files; ccache may ignore that. With
# paths taken relative to the checkout, and the build folder left out of the
# hash of debug builds, a clone elsewhere (CI) hits the cache too.
# JUCE's __DATE__ and __TIME__ get fixed values, so that no build time
# reaches a module (builds of one commit are byte for byte the same, and
# ccache's time_macros sloppiness below hides nothing).
add_compile_options(-Wno-builtin-macro-redefined)
add_compile_definitions([[__DATE__="Jan 01 1970"]] [[__TIME__="00:00:00"]])

find_program(TAVRIK_CCACHE ccache)
if(TAVRIK_CCACHE)
    set(launcher env CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
                 "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=true)
    # The Windows compiler runs in its Debian 13 root, whose headers this
    # machine does not see where the compiler names them: ccache hashes its
    # preprocessed output rather than the headers themselves.
    if(TAVRIK_MINGW_BIN)
        list(APPEND launcher CCACHE_NODIRECT=true)
    endif()
    list(APPEND launcher "${TAVRIK_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

if(TAVRIK_SANITIZE)
    string(REPLACE ";" "," sanitizers "${TAVRIK_SANITIZE}")
    add_compile_options(-fsanitize=${sanitizers} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${sanitizers})
endif()

if(TAVRIK_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

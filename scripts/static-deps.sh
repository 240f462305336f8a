#!/usr/bin/env bash
# Builds, as static libraries into PREFIX, what the modules link in and a
# user's machine cannot be expected to have, each from Debian's own source
# package (with Debian's patches):
#  - windows: libpng, libjpeg and rlottie for MinGW-w64 (zlib comes from
#    libz-mingw-w64-dev in the compiler's root, scripts/mingw-root.sh);
#  - linux: rlottie, whose Debian library (librlottie.so.0-1) no desktop
#    installs and other distributions name differently.
# Does nothing for a library already built.
#   static-deps.sh windows|linux PREFIX WORK_DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
target=$1
prefix=$(realpath -m "$2")
work=$(realpath -m "$3")
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
case "$target" in
    # The compiler's headers are in its root, out of ccache's sight (see
    # cmake/Toolchain.cmake).
    windows) command -v ccache > /dev/null && launcher=("-DCMAKE_C_COMPILER_LAUNCHER=env;CCACHE_NODIRECT=true;ccache"
                                                         "-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_NODIRECT=true;ccache")
             toolchain=("-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/mingw-w64.cmake"
                        "-DTAVRIK_MINGW_BIN=$("$root/scripts/mingw-root.sh")"
                        "-DTAVRIK_WINDOWS_DEPS_PREFIX=$prefix" "${launcher[@]}") ;;
    linux) toolchain=("${launcher[@]}") ;;
    *) echo "static-deps: the target is windows or linux, not '$target'" >&2; exit 2 ;;
esac
mkdir -p "$prefix" "$work"

# A Debian source package, unpacked with its patches applied, into $work/NAME.
unpack() {
    local package=$1 dir="$work/$1"
    if [ ! -d "$dir/src" ]; then
        rm -rf "$dir"
        "$root/scripts/debian-source.sh" "$package" "$dir/download" >&2
        dpkg-source --no-check -x "$dir"/download/*.dsc "$dir/src" >&2
    fi
    echo "$dir"
}

# configure + build + install one CMake project into the prefix.
build() {
    local name=$1 dir=$2
    shift 2
    cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "${toolchain[@]}" "-DCMAKE_INSTALL_PREFIX=$prefix" \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF "$@" > "$dir/configure.log" 2>&1 \
        || { cat "$dir/configure.log"; exit 1; }
    cmake --build "$dir/build" -j "$(nproc)" > "$dir/build.log" 2>&1 || { tail -50 "$dir/build.log"; exit 1; }
    cmake --install "$dir/build" > "$dir/install.log" 2>&1 || { cat "$dir/install.log"; exit 1; }
    echo "static-deps: built $name"
}

if [ "$target" = windows ] && [ ! -f "$prefix/lib/pkgconfig/libpng.pc" ]; then
    dir=$(unpack libpng1.6)
    build libpng "$dir" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON
    # The Windows install names the file libpng16.pc only.
    [ -f "$prefix/lib/pkgconfig/libpng.pc" ] || cp "$prefix/lib/pkgconfig/libpng16.pc" "$prefix/lib/pkgconfig/libpng.pc"
fi

if [ "$target" = windows ] && [ ! -f "$prefix/lib/pkgconfig/libjpeg.pc" ]; then
    dir=$(unpack libjpeg-turbo)
    # JUCE only decodes the odd JPEG; the portable C code is plenty and needs no assembler.
    build libjpeg "$dir" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
        "-DCMAKE_INSTALL_LIBDIR=$prefix/lib" "-DCMAKE_INSTALL_INCLUDEDIR=$prefix/include"
    # Debian's packages install the private header too, and Debian's JUCE reads it.
    cp "$dir/src/jpegint.h" "$prefix/include/"
    # JUCE includes jpeglib.h inside a namespace after windows.h, and wants
    # `boolean` declared in that namespace; the header skips it when windows.h
    # came first. Same type (unsigned char) either way, so the ABI is unchanged.
    perl -0pi -e 's/#ifndef __RPCNDR_H__[^\n]*\ntypedef unsigned char boolean;\n#endif/typedef unsigned char boolean;/' \
        "$prefix/include/jconfig.h"
fi

# The Windows library is made without rlottie's render threads (see below);
# the marker tells a prefix built before that from one built after.
rlottie_done=$prefix/lib/pkgconfig/rlottie.pc
[ "$target" = linux ] || rlottie_done=$prefix/rlottie-without-threads
if [ ! -f "$rlottie_done" ]; then
    dir=$(unpack rlottie)
    # A static library has nothing to import or export: without this the
    # header marks every entry point __declspec(dllimport). -Werror goes too,
    # since another compiler's new warnings are not ours to fail on.
    { grep -rl '__declspec(dll' "$dir/src/inc" "$dir/src/src" || true; } | xargs -r sed -i 's/__declspec(dll\(im\|ex\)port)//' 
    sed -i '/^ *-Werror$/d' "$dir/src/CMakeLists.txt"
    # Debian's security patches spell unsigned long with glibc's ulong.
    sed -i 's/(ulong)/(unsigned long)/g' "$dir/src/src/vector/freetype/v_ft_stroker.cpp"
    # Debian's rlottie takes stb_image and RapidJSON from libstb-dev and
    # rapidjson-dev (both header only); those headers alone, so that no other
    # Linux header reaches the cross compiler.
    mkdir -p "$dir/include/stb"
    cp /usr/include/stb/stb_image.h "$dir/include/stb/"
    cp -r /usr/include/rapidjson "$dir/include/"
    # Debian 12's RapidJSON has an assignment operator that assigns to const
    # members; GCC 14 checks the body of a template's member before any use
    # and refuses it (RapidJSON itself has since deleted it). Nothing calls it.
    sed -i '/GenericStringRef& operator=(const GenericStringRef& rhs) { s = rhs.s; length = rhs.length; }/d' \
        "$dir/include/rapidjson/document.h"
    # LOT_BUILD is what a shared build defines for the library's own sources;
    # the static one needs it as well.
    grep -q 'PRIVATE LOT_BUILD' "$dir/src/CMakeLists.txt" \
        || sed -i 's/^add_library( rlottie )$/&\ntarget_compile_definitions(rlottie PRIVATE LOT_BUILD)/' "$dir/src/CMakeLists.txt"
    # On Windows without its own render threads: rlottie keeps them in a
    # static object whose destructor joins them, which a Windows DLL runs under
    # the loader lock at unload or after the system has killed them at exit,
    # and hangs (seen under Wine: the host never exits). The editor's frames
    # are then drawn on the thread that asks for them. On Linux it keeps them,
    # as Debian's shared library does.
    threads=ON
    [ "$target" = linux ] || threads=OFF
    # No path of this machine inside the library: releases are rebuilt
    # elsewhere and must come out the same.
    rm -rf "$dir/build"
    build rlottie "$dir" "-DCMAKE_CXX_FLAGS=-I$dir/include -ffile-prefix-map=$work=." \
        -DLOTTIE_MODULE=OFF -DLOTTIE_TEST=OFF -DLOTTIE_THREAD=$threads -DLOTTIE_CACHE=ON -DLIB_INSTALL_DIR="$prefix/lib"
    [ "$target" = linux ] || touch "$prefix/rlottie-without-threads"
fi

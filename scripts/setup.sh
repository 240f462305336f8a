#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, and
# unpacks RNNoise's C sources from Debian's obs-studio source package into
# third_party/. Safe to run again: it only does what is missing.
#   setup.sh [--tests]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
    build-essential cmake pkg-config ccache xz-utils dpkg-dev
    juce-modules-source libstb-dev rapidjson-dev ninja-build
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxcomposite-dev libgl-dev libglu1-mesa-dev
    zlib1g-dev libpng-dev libjpeg-dev
    sox espeak-ng
)
if [ "${1:-}" = "--tests" ]; then
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth clang libclang-rt-dev
               libgl1-mesa-dri mesa-utils imagemagick ardour python3-numpy gdb
               fonts-dejavu-core fonts-inter locales nsis librlottie-dev python3-jsonschema
               liblilv-dev lv2-dev lilv-utils sordi jalv jackd2 x11-utils pipewire pipewire-bin)
fi

"$root/scripts/install-packages.sh" setup "${packages[@]}"

# The plain suite runs under a German locale, whose decimal separator is a
# comma, so that nothing in it depends on the machine's language.
if [ "${1:-}" = "--tests" ] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    echo "setup: generating the de_DE.UTF-8 locale"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
    locale -a | grep -qix 'de_DE.utf8' || { echo "setup: FAIL (the de_DE.UTF-8 locale could not be made)"; exit 1; }
fi

# rlottie, linked in from Debian's source package (see static-deps.sh).
if [ ! -f "$root/third_party/rlottie/prefix/lib/pkgconfig/rlottie.pc" ]; then
    echo "setup: building rlottie from Debian's source package"
    "$root/scripts/static-deps.sh" linux "$root/third_party/rlottie/prefix" "$root/third_party/rlottie/work"
fi

# RNNoise has no Debian package; obs-studio's source package carries it.
rnnoise="$root/third_party/rnnoise"
if [ ! -f "$rnnoise/include/rnnoise.h" ] || [ ! -f "$rnnoise/debian/copyright" ]; then
    echo "setup: fetching RNNoise from Debian's obs-studio source package"
    download=$(mktemp -d)
    trap 'rm -rf "$download"' EXIT
    "$root/scripts/debian-source.sh" obs-studio "$download"
    tarball=$(ls "$download"/obs-studio_*.orig.tar.xz)
    top=$(tar -tJf "$tarball" | awk -F/ 'NR == 1 { print $1 }')
    tar -xJf "$tarball" -C "$download" "$top/plugins/obs-filters/rnnoise"
    mkdir -p "$root/third_party"
    rm -rf "$rnnoise"
    mv "$download/$top/plugins/obs-filters/rnnoise" "$rnnoise"
    # The package's copyright and version, for the notices that ship with the module.
    tar -xJf "$(ls "$download"/obs-studio_*.debian.tar.xz)" -C "$rnnoise" debian/copyright debian/changelog
fi

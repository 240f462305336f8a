#!/usr/bin/env bash
# Makes (once) a Debian 13 root with Debian's MinGW-w64 GCC 14 in its win32
# thread model, and prints the folder of wrappers that run its tools
# (x86_64-w64-mingw32-g++, -gcc, -ar, -windres, ...) as if they were this
# machine's. Debian 12's MinGW-w64 GCC 12 has std::mutex, std::thread and
# std::condition_variable only on winpthreads, which registers a vectored
# exception handler in every module it is linked into and keeps per-thread
# records and slots behind; GCC 14's win32 model builds them on Windows' own
# primitives.
#
# The root is kept (default /var/cache/tavrik/mingw-w64-debian13) and made
# again only when the packages asked for change. The tools run inside it with
# bubblewrap: the root as /, and this machine's folders where builds live
# (every top-level folder that is not the system's, /var/tmp and JUCE's
# modules) at their own paths, so that paths mean the same inside and out.
#   mingw-root.sh            prints the wrappers' folder
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${TAVRIK_MINGW_ROOT:-/var/cache/tavrik/mingw-w64-debian13}
suite=trixie
packages=g++-mingw-w64-x86-64-win32,libz-mingw-w64-dev
# What the root is made of; a change of it makes the root anew.
recipe="$suite $packages with copyright files"

"$root/scripts/install-packages.sh" mingw-root mmdebstrap bubblewrap debian-archive-keyring >&2

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# One build at a time makes the root or its wrappers; the others wait.
[ -d "$(dirname "$cache")" ] || "${sudo_cmd[@]}" mkdir -p "$(dirname "$cache")"
if [ -w "$(dirname "$cache")" ]; then
    exec 9>> "$cache.lock"
    flock 9
fi

if [ "$(cat "$cache/recipe" 2>/dev/null)" != "$recipe" ]; then
    echo "mingw-root: making a Debian 13 root with MinGW-w64 GCC 14 (win32 threads) in $cache" >&2
    "${sudo_cmd[@]}" rm -rf "$cache"
    "${sudo_cmd[@]}" mkdir -p "$cache"
    start=$SECONDS
    if ! "${sudo_cmd[@]}" mmdebstrap --mode=root --variant=essential --include="$packages" \
        --aptopt='Acquire::Languages "none"' \
        --dpkgopt='path-exclude=/usr/share/{doc,man,info,locale}/*' \
        --dpkgopt='path-include=/usr/share/doc/*/copyright' \
        "$suite" "$cache/root" http://deb.debian.org/debian > "$cache.log" 2>&1; then
        tail -30 "$cache.log" >&2
        exit 1
    fi
    "${sudo_cmd[@]}" cp "$cache.log" "$cache/mmdebstrap.log"
    echo "mingw-root: made in $((SECONDS - start)) s, $(du -sh "$cache/root" | cut -f1)" >&2
    # The exact compiler, for ccache (see the wrappers) and the notices.
    chroot_versions=$("${sudo_cmd[@]}" chroot "$cache/root" dpkg-query -W \
        -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-win32 \
        mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev)
    echo "$chroot_versions" | "${sudo_cmd[@]}" tee "$cache/versions" > /dev/null

    echo "$recipe" | "${sudo_cmd[@]}" tee "$cache/recipe" > /dev/null
fi

# The sources that Debian 12 installs for the builds (JUCE's modules,
# GoogleTest, CMake's own probes), bound where they are: the root's /usr is
# read-only inside, so their mount points are made here.
host_sources=(/usr/share/juce /usr/src/googletest /usr/share/cmake-*)
[ -d "$cache/bin" ] || "${sudo_cmd[@]}" mkdir -p "$cache/bin"
for d in "${host_sources[@]}"; do
    if [ -d "$d" ] && [ ! -d "$cache/root$d" ]; then
        "${sudo_cmd[@]}" mkdir -p "$cache/root$d"
    fi
done

wrapper() {
    cat <<WRAPPER
#!/bin/bash
# $1 from the Debian 13 root in $cache; its packages:
$(sed 's/^/#   /' "$cache/versions")
r=$(printf '%q' "$cache/root")
sources=($(printf '%q ' "${host_sources[@]}"))
WRAPPER
    cat <<'WRAPPER'
# The root's /usr and /etc, on an empty / where this machine's other
# folders (where builds, sources, caches and temporary files live) are bound
# at their own paths.
args=(--tmpfs / --ro-bind "$r/usr" /usr --ro-bind "$r/etc" /etc
      --symlink usr/bin /bin --symlink usr/sbin /sbin --symlink usr/lib /lib --symlink usr/lib64 /lib64
      --dev /dev --proc /proc --bind-try /var /var --bind-try /run /run --ro-bind "$r" "$r")
for d in "${sources[@]}"; do
    args+=(--ro-bind-try "$d" "$d")
done
for d in /*; do
    case $d in
        /bin|/boot|/dev|/etc|/lib|/lib32|/lib64|/libx32|/proc|/run|/sbin|/sys|/usr|/var) ;;
        # A symbolic link to a folder elsewhere (/home to /var/home) is made
        # inside too.
        *) [ -L "$d" ] && [ -d "$d" ] && args+=(--symlink "$(readlink "$d")" "$d") ;;&
        *) [ -d "$d" ] && [ ! -L "$d" ] && args+=(--bind "$d" "$d") ;;
    esac
done
case $PWD in
    /usr|/usr/*|/etc|/etc/*) echo "$(basename "$0"): cannot run in $PWD, which is the Debian 13 root's own" >&2; exit 2 ;;
esac
WRAPPER
    printf 'exec bwrap "${args[@]}" --chdir "$PWD" /usr/bin/%s "$@"\n' "$1"
}

# One wrapper per tool, made again whenever this script's text for them
# changes. A wrapper's text names the packages' versions, so that a new root
# writes new wrappers, which ccache (checking a compiler by its size and
# time) takes for another compiler.
for tool in "$cache"/root/usr/bin/x86_64-w64-mingw32-*; do
    # A plain name beside its -win32 tool is Debian's alternatives link to
    # it: one wrapper for both, written once.
    [ -e "$tool-win32" ] && continue
    name=$(basename "$tool")
    # The plain names are the win32 model's, as Debian's alternatives set them.
    target=$cache/bin/${name%-win32}
    if [ "$(cat "$target" 2>/dev/null)" != "$(wrapper "$name")" ]; then
        # Replaced whole, never rewritten in place: another build may be
        # running the old one.
        wrapper "$name" | "${sudo_cmd[@]}" tee "$target.new" > /dev/null
        "${sudo_cmd[@]}" chmod 755 "$target.new"
        "${sudo_cmd[@]}" mv -f "$target.new" "$target"
    fi
done

echo "$cache/bin"

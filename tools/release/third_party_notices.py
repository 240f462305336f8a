#!/usr/bin/python3
"""Writes THIRD-PARTY-NOTICES.txt for one module: every library compiled or
linked into it, with the copyright lines and licence texts of the exact
Debian package or source package the build took it from.

    third_party_notices.py linux|windows OUTPUT --rnnoise DIR --deps DIR [--mingw-root DIR]

--rnnoise is the RNNoise folder setup.sh unpacked from obs-studio's source
package (with its debian/ files); --deps is the work folder of
scripts/static-deps.sh for that platform (each source package unpacked in
NAME/src); --mingw-root is the Debian 13 root whose MinGW-w64 built the
Windows module (scripts/mingw-root.sh), where its runtime's packages are
installed. Licences that a copyright file only names by its Debian path
(/usr/share/common-licenses/...) are appended once at the end.
"""
import argparse
import pathlib
import re
import subprocess
import sys


def package_version(package, root=None):
    admin = ["--admindir", str(root / "var/lib/dpkg")] if root else []
    return subprocess.run(["dpkg-query", *admin, "-W", "-f=${Version}", package], check=True,
                          capture_output=True, text=True).stdout.strip()


def changelog_version(changelog):
    return subprocess.run(["dpkg-parsechangelog", "-l", str(changelog), "-S", "Version"], check=True,
                          capture_output=True, text=True).stdout.strip()


def installed(package, what, root=None):
    """A Debian binary package's own copyright file, installed on this
    machine or in ROOT."""
    where = f" (Debian 13, the Windows build's compiler)" if root else ""
    return (what, f"Debian package {package} {package_version(package, root)}{where}",
            (root or pathlib.Path("/")) / f"usr/share/doc/{package}/copyright")


def unpacked(source, folder, what):
    """A source package unpacked by static-deps.sh: its debian/copyright."""
    debian = folder / source / "src" / "debian"
    return (what, f"Debian source package {source} {changelog_version(debian / 'changelog')}",
            debian / "copyright")


def components(platform, rnnoise, deps, mingw_root):
    found = [
        installed("juce-modules-source", "JUCE 7 (with the VST3 SDK's interfaces it carries): the plug-in framework"),
        ("RNNoise 0.1: the noise suppression network",
         f"Debian source package obs-studio {changelog_version(rnnoise / 'debian' / 'changelog')}, "
         "folder plugins/obs-filters/rnnoise; its debian/copyright has no paragraph of its own for "
         "these files, so this is RNNoise's own COPYING from that folder",
         rnnoise / "COPYING"),
        unpacked("rlottie", deps, "rlottie: the editor's animation player"),
        # Debian's rlottie leaves its own copies of these out of its source,
        # and its copyright file with them: its build, and ours, compile
        # Debian's headers into the library instead.
        installed("rapidjson-dev", "RapidJSON: rlottie's JSON reader, compiled in from Debian's headers"),
        installed("libstb-dev", "stb_image: rlottie's image decoder, compiled in from Debian's header"),
        installed("fonts-inter", "Inter: the editor's labels, set in a subset of Inter SemiBold compiled in "
                                 "(assets/labels_font.otf, made by tools/artwork/generate_artwork.py)"),
    ]
    if platform == "windows":
        found += [
            unpacked("libpng1.6", deps, "libpng: PNG images"),
            unpacked("libjpeg-turbo", deps, "libjpeg-turbo: JPEG images"),
            installed("libz-mingw-w64-dev", "zlib: compression", mingw_root),
            installed("gcc-mingw-w64-x86-64-win32", "GCC's runtime libraries (libgcc, libstdc++), linked in",
                      mingw_root),
            installed("mingw-w64-x86-64-dev", "MinGW-w64's C runtime, linked in", mingw_root),
        ]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("platform", choices=["linux", "windows"])
    parser.add_argument("output", type=pathlib.Path)
    parser.add_argument("--rnnoise", type=pathlib.Path, required=True)
    parser.add_argument("--deps", type=pathlib.Path, required=True)
    parser.add_argument("--mingw-root", type=pathlib.Path)
    args = parser.parse_args()

    rule = "=" * 78
    system = ("the system's C and C++ runtimes, libGL, FreeType, libpng, libjpeg and zlib"
              if args.platform == "linux" else "Windows' own DLLs only")
    parts = [
        "Tavrik Noise Removal, " + ("Linux" if args.platform == "linux" else "64-bit Windows") + " module\n"
        "Third-party software compiled or linked into it\n\n"
        "The module itself is free software under the GNU General Public License,\n"
        "version 3 or later (LICENSE). It also contains the software below, each\n"
        "under its own licence, as the Debian package it was built from records it.\n"
        f"At run time it loads {system}.\n"
    ]
    common = []

    for what, origin, copyright_file in components(args.platform, args.rnnoise, args.deps, args.mingw_root):
        text = copyright_file.read_text(encoding="utf-8").rstrip() + "\n"
        parts.append(f"{rule}\n{what}\nFrom: {origin}\n{rule}\n\n{text}")
        for name in re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])", text):
            if name not in common:
                common.append(name)

    for name in common:
        licence = pathlib.Path("/usr/share/common-licenses") / name
        if licence.is_file():
            parts.append(f"{rule}\n/usr/share/common-licenses/{name}, named above\n{rule}\n\n"
                         + licence.read_text(encoding="utf-8").rstrip() + "\n")

    args.output.write_text("\n".join(parts), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())

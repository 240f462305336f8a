#!/usr/bin/python3
"""Checks the archives of a release as a user gets them: what each holds, the
bundles' resources (licences, moduleinfo.json against the SDK's keys,
snapshots), the LV2 bundle's files and licences, the PipeWire drop-in file,
the libraries the Linux modules need, and that no path of the machine that
built them is inside any; the Debian package: its fields, its Depends against
the libraries the modules need, its files, and its bundles and example against
the tarballs' and the drop-in file.

    check_release.py DIST_DIR VERSION CLASS_ID BUILD_ROOT

Prints one line per check and exits non-zero when any fails.
"""
import gzip
import hashlib
import io
import json
import pathlib
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import jsonschema

HERE = pathlib.Path(__file__).resolve().parent
BUNDLE = "TavrikNoiseRemoval.vst3"
LV2_BUNDLE = "TavrikNoiseRemoval.lv2"
# Under the name users give it in ~/.config/pipewire/pipewire.conf.d/.
PIPEWIRE_CONF = "tavrik-noise-free-microphone.conf"
DEB_PACKAGE = "tavrik-noise-removal"
DEB_DOC = f"usr/share/doc/{DEB_PACKAGE}/"
DEB_OVERRIDES = f"usr/share/lintian/overrides/{DEB_PACKAGE}"
# Where the package's files may be, and nowhere else.
DEB_PLACES = (f"usr/lib/vst3/{BUNDLE}/", f"usr/lib/lv2/{LV2_BUNDLE}/", DEB_DOC)
# The control archive holds these and nothing else: no maintainer scripts, no
# conffiles, no triggers.
DEB_CONTROL_MEMBERS = {"control", "md5sums"}
# The fields of the control file; no other relations than Depends and the
# Recommends of the X libraries the editor can do without.
DEB_FIELDS = {"Package", "Version", "Architecture", "Maintainer", "Installed-Size", "Depends", "Recommends",
              "Built-Using", "Section", "Priority", "Description"}

# What every x86-64 Linux desktop has: glibc's libraries, the C++ runtime,
# OpenGL, FreeType, libpng, libjpeg and zlib.
LINUX_ALLOWED = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1", "ld-linux-x86-64.so.2",
                 "libstdc++.so.6", "libgcc_s.so.1", "libGL.so.1", "libfreetype.so.6", "libpng16.so.16",
                 "libjpeg.so.62", "libz.so.1"}
# The newest symbol versions Debian 12's runtimes have.
NEWEST = {"GLIBC": (2, 36), "GLIBCXX": (3, 4, 30), "CXXABI": (1, 3, 13), "GCC": (12, 0, 0)}

# The Debian packages whose code each module holds: each needs its own
# section in the notices ("From: Debian package NAME ..." or "From: Debian
# source package NAME ..."), since the names of the libraries also turn up in
# other packages' copyright files (JUCE's names libpng and zlib).
NOTICES = {
    "linux": ["juce-modules-source", "obs-studio", "rlottie", "rapidjson-dev", "libstb-dev", "fonts-inter"],
    "windows": ["juce-modules-source", "obs-studio", "rlottie", "rapidjson-dev", "libstb-dev", "fonts-inter", "libpng1.6",
                "libjpeg-turbo", "libz-mingw-w64-dev", "gcc-mingw-w64-x86-64-win32", "mingw-w64-x86-64-dev"],
}

failures = []


def notice_sections(notices):
    """Package name -> its "From:" line, for each section of the notices."""
    return {m.group(1): m.group(0)
            for m in re.finditer(r"^From: Debian (?:source )?package (\S+) \S+", notices, re.MULTILINE)}


def notices_missing(notices, platform):
    sections = notice_sections(notices)
    return [p for p in NOTICES[platform] if p not in sections]


def check(ok, what):
    print(("ok      " if ok else "FAILED  ") + what)
    if not ok:
        failures.append(what)


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", data[16:24])


def check_bundle(label, files, version, class_id, platform):
    """files: member path inside the bundle -> bytes."""
    resources = "Contents/Resources/"
    for name in ("LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "moduleinfo.json"):
        check(resources + name in files, f"{label}: {resources}{name}")
    licence = files.get(resources + "LICENSE.txt", b"").decode("utf-8", "replace")
    check("GNU GENERAL PUBLIC LICENSE" in licence and "Version 3" in licence, f"{label}: the licence is the GPL version 3")
    notices = files.get(resources + "THIRD-PARTY-NOTICES.txt", b"").decode("utf-8", "replace")
    missing = notices_missing(notices, platform)
    check(not missing, f"{label}: the notices have a section from each of {', '.join(NOTICES[platform])}"
          + (f" (missing: {missing})" if missing else ""))

    try:
        info = json.loads(files.get(resources + "moduleinfo.json", b"{}"))
        schema = json.loads((HERE / "moduleinfo.schema.json").read_text())
        jsonschema.validate(info, schema)
        check(True, f"{label}: moduleinfo.json has the SDK's keys and types")
    except (ValueError, jsonschema.ValidationError) as error:
        check(False, f"{label}: moduleinfo.json: {str(error).splitlines()[0]}")
        return None
    check(info.get("Name") == "TavrikNoiseRemoval" and info.get("Version") == version,
          f"{label}: moduleinfo.json names TavrikNoiseRemoval {version} (has: {info.get('Name')} {info.get('Version')})")
    audio = [c for c in info.get("Classes", []) if c.get("Category") == "Audio Module Class"]
    check(len(audio) == 1 and audio[0]["CID"] == class_id and audio[0].get("Name") == "Tavrik Noise Removal"
          and audio[0].get("Version") == version and audio[0].get("Sub Categories") == ["Fx"],
          f"{label}: one audio class, {class_id}, \"Tavrik Noise Removal\" {version}, Fx")
    # Snapshot paths are relative to the bundle's root: the SDK's validation
    # looks for each file there, and refuses the bundle when one is missing.
    snapshots = {s["Scale Factor"]: s["Path"] for c in audio for s in c.get("Snapshots", [])}
    expected = {1: f"{resources}Snapshots/{class_id}_snapshot.png", 2: f"{resources}Snapshots/{class_id}_snapshot_2.0x.png"}
    check(snapshots == expected, f"{label}: moduleinfo.json lists the snapshots at scales 1 and 2 (has: {snapshots})")
    for scale, path in snapshots.items():
        check(path in files, f"{label}: the snapshot {path} is at that path from the bundle's root")
        size = png_size(files.get(path, b""))
        check(size == (750 * scale, 600 * scale), f"{label}: {path} is a {750 * scale} x {600 * scale} PNG (is: {size})")
    return info


def bundle_in_tarball(path, bundle, label):
    """The one bundle folder a tarball holds, owned by root and not writable
    by others: member path inside the bundle -> bytes."""
    with tarfile.open(path) as tar:
        members = tar.getmembers()
        tops = {m.name.split("/")[0] for m in members}
        check(tops == {bundle}, f"{label} holds {bundle} only (holds: {sorted(tops)})")
        check(all(m.uid == 0 and m.gid == 0 and (m.mode & 0o022) == 0 for m in members),
              f"{label}'s members belong to root and are not writable by others")
        return {m.name[len(bundle) + 1:]: tar.extractfile(m).read() for m in members if m.isfile()}


def check_pipewire_conf(path, dsp_ttl):
    """The drop-in file: a filter-chain running the LV2 the release carries,
    by the URI in its Turtle, as a microphone."""
    conf = path.read_text(encoding="utf-8") if path.is_file() else ""
    uri = re.search(r"^<([^>]+)>\s*$", dsp_ttl.decode("utf-8", "replace"), re.MULTILINE)
    check(uri is not None and f'plugin = "{uri.group(1)}"' in conf,
          f"{PIPEWIRE_CONF} loads the LV2 by the URI its Turtle names ({uri.group(1) if uri else 'none found'})")
    check("name = libpipewire-module-filter-chain" in conf and re.search(r"media\.class\s*=\s*Audio/Source", conf),
          f"{PIPEWIRE_CONF} makes a filter-chain into an Audio/Source")


def libraries_needed(path):
    dynamic = subprocess.run(["readelf", "-d", str(path)], check=True, capture_output=True, text=True).stdout
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic))


def check_linux_module(label, module):
    """The libraries and runtime versions a Linux module asks for."""
    if module is None:
        return
    with tempfile.NamedTemporaryFile(suffix=".so") as so:
        so.write(module)
        so.flush()
        needed = libraries_needed(so.name)
        check(needed <= LINUX_ALLOWED, f"{label} needs only what every desktop has ("
              + ", ".join(sorted(needed)) + ")" + (f"; not: {sorted(needed - LINUX_ALLOWED)}" if needed - LINUX_ALLOWED else ""))
        for runtime, newest in sorted(versions_needed(so.name).items()):
            limit = NEWEST[runtime]
            check(newest <= limit, f"{label} asks for {runtime} "
                  + ".".join(map(str, newest)) + " at most (Debian 12 has " + ".".join(map(str, limit)) + ")")


def versions_needed(module):
    """The newest version of each runtime's symbols the module asks for."""
    out = subprocess.run(["objdump", "-T", str(module)], check=True, capture_output=True, text=True).stdout
    newest = {}
    for prefix, numbers in re.findall(r"\b(GLIBC|GLIBCXX|CXXABI|GCC)_([0-9.]+)\b", out):
        v = tuple(int(n) for n in numbers.split("."))
        newest[prefix] = max(newest.get(prefix, v), v)
    return newest


def deb_files(path):
    """The data of a Debian package: path -> bytes of each file, whether
    every member belongs to root and is not writable by others, and the
    members that are neither a plain file (0644) nor a folder (0755) on the
    way to or inside the package's places."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(path)], check=True, capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        members = tar.getmembers()
        owned = all(m.uid == 0 and m.gid == 0 and (m.mode & 0o022) == 0 for m in members)
        files = {m.name.removeprefix("./"): tar.extractfile(m).read() for m in members if m.isfile()}
        odd = []
        for m in members:
            name = m.name.removeprefix("./").rstrip("/")
            if m.isfile() and m.mode == 0o644:
                continue
            places = DEB_PLACES + (DEB_OVERRIDES,)
            if m.isdir() and m.mode == 0o755 and (name in ("", ".") or any(
                    p.startswith(name + "/") or (name + "/").startswith(p) for p in places)):
                continue
            odd.append(f"{name or '.'} ({'folder' if m.isdir() else 'file' if m.isfile() else 'link or device'}, "
                       f"{m.mode:04o})")
    return files, owned, odd


def deb_control(path):
    """The control archive of a Debian package: name -> bytes."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["dpkg-deb", "-e", str(path), folder], check=True, capture_output=True)
        return {p.name: p.read_bytes() for p in pathlib.Path(folder).iterdir()}


def unmet_on_this_machine(depends):
    """The versioned Depends that the packages installed here, the Debian 12
    the release is built on, do not meet."""
    unmet = []
    for clause in (c.strip() for c in depends.split(",") if c.strip()):
        m = re.fullmatch(r"(\S+)(?: \((<<|<=|=|>=|>>) (\S+)\))?", clause)
        if not m:
            unmet.append(clause)
            continue
        installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", m.group(1)], capture_output=True,
                                   text=True).stdout
        if not installed or (m.group(2) and subprocess.run(
                ["dpkg", "--compare-versions", installed, {"<<": "lt", "<=": "le", "=": "eq", ">=": "ge", ">>": "gt"}[
                    m.group(2)], m.group(3)]).returncode != 0):
            unmet.append(clause)
    return unmet


def library_packages(soname):
    """The installed Debian packages that hold a library, by its name."""
    found = subprocess.run(["dpkg-query", "-S", f"*/x86_64-linux-gnu/{soname}"], capture_output=True, text=True).stdout
    return {line.split(":")[0] for line in found.splitlines() if ":" in line}


def check_deb(path, version, linux, lv2, pipewire_conf):
    """The Debian package: its fields, that Depends names a package for each
    library the modules need, where its files go, and that its bundles are the
    tarballs' file for file and its one example the released drop-in file."""
    def field(name):
        return subprocess.run(["dpkg-deb", "-f", str(path), name], check=True, capture_output=True,
                              text=True).stdout.strip()

    check((field("Package"), field("Version"), field("Architecture")) == (DEB_PACKAGE, version, "amd64"),
          f"the Debian package is {DEB_PACKAGE} {version} for amd64 (is: {field('Package')} {field('Version')} "
          f"{field('Architecture')})")
    depends = {d.strip().split(" ")[0] for d in field("Depends").split(",") if d.strip()}
    built_using = [b.strip() for b in field("Built-Using").split(",") if b.strip()]
    check(built_using and all(re.fullmatch(r"\S+ \(= \S+\)", b) for b in built_using),
          f"the Debian package's Built-Using names each source built in at one version ({field('Built-Using')})")

    control = deb_control(path)
    check(set(control) == DEB_CONTROL_MEMBERS, "the Debian package's control archive holds only "
          + ", ".join(sorted(DEB_CONTROL_MEMBERS)) + f" (holds: {sorted(control)})")
    fields = set(re.findall(r"^([A-Za-z][A-Za-z0-9-]*):", control.get("control", b"").decode("utf-8", "replace"),
                            re.MULTILINE))
    check(fields <= DEB_FIELDS, "the Debian package's control file has no other fields than "
          + ", ".join(sorted(DEB_FIELDS)) + (f" (also: {sorted(fields - DEB_FIELDS)})" if fields - DEB_FIELDS else ""))
    unmet = unmet_on_this_machine(field("Depends"))
    check(not unmet, "the Debian package's Depends are met by this Debian's packages" + (f" (not: {unmet})" if unmet else ""))

    files, owned, odd = deb_files(path)
    check(owned, "the Debian package's files belong to root and are not writable by others")
    check(not odd, "the Debian package holds only files (0644) and folders (0755) on the way to its places"
          + (f" (also: {odd})" if odd else ""))
    sums = {}
    for line in control.get("md5sums", b"").decode("utf-8", "replace").splitlines():
        digest, _, name = line.partition("  ")
        sums[name] = digest
    wrong = sorted(set(sums) ^ set(files)) or sorted(f for f in files if hashlib.md5(files[f]).hexdigest() != sums[f])
    check(not wrong, "the Debian package's md5sums name every file, each with its sum" + (f" (not: {wrong})" if wrong else ""))
    stray = sorted(f for f in files if not f.startswith(DEB_PLACES) and f != DEB_OVERRIDES)
    check(not stray, f"the Debian package installs only its two bundles and its doc files" + (f" (also: {stray})" if stray else ""))
    for label, place, bundle in (("VST3", f"usr/lib/vst3/{BUNDLE}/", linux), ("LV2", f"usr/lib/lv2/{LV2_BUNDLE}/", lv2)):
        inside = {f[len(place):]: data for f, data in files.items() if f.startswith(place)}
        differ = sorted(set(inside) ^ set(bundle)) or sorted(f for f in inside if inside[f] != bundle[f])
        check(not differ, f"the Debian package's {label} bundle, in /{place[:-1]}, is the tarball's file for file"
              + (f" (differ: {differ})" if differ else ""))

    with tempfile.TemporaryDirectory() as folder:
        for name, data in (("vst3.so", linux.get("Contents/x86_64-linux/TavrikNoiseRemoval.so")),
                           ("lv2.so", lv2.get("libTavrikNoiseRemoval.so"))):
            if data is None:
                continue
            (pathlib.Path(folder) / name).write_bytes(data)
            needed = libraries_needed(pathlib.Path(folder) / name)
            uncovered = sorted(so for so in needed if not library_packages(so) & depends)
            check(not uncovered, f"the Debian package's Depends holds every library its {name[:-3].upper()} module needs"
                  + (f" (not: {uncovered})" if uncovered else f" ({len(needed)})"))

    copyright = files.get(DEB_DOC + "copyright", b"").decode("utf-8", "replace")
    check(copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
          and "\nLicense: GPL-3+\n" in copyright,
          "the Debian package's copyright file is in Debian's machine-readable format, GPL-3+")
    missing = notices_missing(copyright.replace("\n ", "\n"), "linux")
    check(not missing, "the Debian package's copyright file has every section of the notices"
          + (f" (missing: {missing})" if missing else ""))
    changelog = gzip.decompress(files[DEB_DOC + "changelog.gz"]) if DEB_DOC + "changelog.gz" in files else b""
    check(changelog.startswith(f"{DEB_PACKAGE} ({version}) ".encode()),
          f"the Debian package's changelog.gz starts at {version}")
    examples = {f[len(DEB_DOC + "examples/"):]: d for f, d in files.items() if f.startswith(DEB_DOC + "examples/")}
    released = pipewire_conf.read_bytes() if pipewire_conf.is_file() else None
    check(examples == {PIPEWIRE_CONF: released}, f"the Debian package's one example is the released {PIPEWIRE_CONF} "
          f"(has: {sorted(examples)})")


def main(dist, version, class_id, build_root):
    dist = pathlib.Path(dist)
    name = f"TavrikNoiseRemoval-{version}"
    files = [f"{name}-windows-x64-setup.exe", f"{name}-windows-x64.zip", f"{name}-linux-x86_64.tar.gz",
             f"{name}-linux-x86_64-lv2.tar.gz", PIPEWIRE_CONF, f"{DEB_PACKAGE}_{version}_amd64.deb"]
    for f in files + ["SHA256SUMS"]:
        check((dist / f).is_file(), f"dist/{f}")
    sums = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist, capture_output=True, text=True)
    listed = sorted(line.split()[1] for line in (dist / "SHA256SUMS").read_text().splitlines()) \
        if (dist / "SHA256SUMS").is_file() else []
    check(sums.returncode == 0 and listed == sorted(files), f"SHA256SUMS lists the {len(files)} files and matches them")

    # The Linux tarball: one bundle folder, to unpack into ~/.vst3.
    linux = bundle_in_tarball(dist / files[2], BUNDLE, "the tarball")
    module = linux.get("Contents/x86_64-linux/TavrikNoiseRemoval.so")
    check(module is not None, "the tarball holds the Linux module")
    check("Contents/Resources/INSTALL.txt" in linux, "the tarball says how to install")
    check_bundle("Linux bundle", linux, version, class_id, "linux")
    check_linux_module("the Linux module", module)

    # The LV2 tarball: one bundle folder, to unpack into ~/.lv2, with its
    # Turtle files, its module, the licences and how to install.
    lv2 = bundle_in_tarball(dist / files[3], LV2_BUNDLE, "the LV2 tarball")
    for member in ("manifest.ttl", "dsp.ttl", "ui.ttl", "libTavrikNoiseRemoval.so", "LICENSE.txt",
                   "THIRD-PARTY-NOTICES.txt", "INSTALL.txt"):
        check(member in lv2, f"the LV2 bundle holds {member}")
    check(b"GNU GENERAL PUBLIC LICENSE" in lv2.get("LICENSE.txt", b""), "the LV2 bundle's licence is the GPL")
    missing = notices_missing(lv2.get("THIRD-PARTY-NOTICES.txt", b"").decode("utf-8", "replace"), "linux")
    check(not missing, "the LV2 bundle's notices have every section" + (f" (missing: {missing})" if missing else ""))
    check(f'doap:revision "{version}"'.encode() in lv2.get("dsp.ttl", b""), f"the LV2 bundle's Turtle names version {version}")
    lv2_module = lv2.get("libTavrikNoiseRemoval.so")
    check_linux_module("the LV2 module", lv2_module)

    check_pipewire_conf(dist / PIPEWIRE_CONF, lv2.get("dsp.ttl", b""))

    # The Debian package: both bundles, for apt.
    if (dist / files[5]).is_file():
        check_deb(dist / files[5], version, linux, lv2, dist / PIPEWIRE_CONF)

    # The Windows zip: the bundle, the licences and how to install.
    with zipfile.ZipFile(dist / files[1]) as archive:
        names = archive.namelist()
        tops = {n.split("/")[0] for n in names}
        check(tops == {BUNDLE, "INSTALL.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"},
              f"the zip holds the bundle, INSTALL.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt (holds: {sorted(tops)})")
        windows = {n[len(BUNDLE) + 1:]: archive.read(n) for n in names if n.startswith(BUNDLE + "/") and not n.endswith("/")}
    check("Contents/x86_64-win/TavrikNoiseRemoval.vst3" in windows, "the zip holds the Windows module")
    for name in ("desktop.ini", "PlugIn.ico"):
        check(name in windows, f"the Windows bundle has {name} (Explorer shows it as a plug-in)")
    check_bundle("Windows bundle", windows, version, class_id, "windows")

    # Nothing of the machine that built them.
    root = build_root.encode()
    for label, data in (("Linux", module or b""), ("LV2", lv2_module or b""),
                        ("Windows", windows.get("Contents/x86_64-win/TavrikNoiseRemoval.vst3", b""))):
        check(root not in data, f"the {label} module holds no path of the build machine ({build_root})")

    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))

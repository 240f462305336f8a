#!/usr/bin/python3
"""What the Debian package says about the software inside it, taken from the
bundles' THIRD-PARTY-NOTICES.txt (third_party_notices.py), so that the
package names the same code and licences as the tarballs.

    debian_package.py copyright NOTICES YEAR OUTPUT
        writes /usr/share/doc/<package>/copyright in Debian's machine-readable
        format: our code under the GPL version 3 or later, and every section
        of the notices in full.
    debian_package.py built-using NOTICES
        prints the Built-Using field: the source package and exact version of
        each piece of code compiled or linked into the modules, as Debian
        policy asks of a package that carries other packages' code.
"""
import re
import subprocess
import sys

FIRST_YEAR = 2026
RULE = "=" * 78
COMMON_LICENCE = re.compile(r"^/usr/share/common-licenses/\S+, named above$")
ORIGIN = re.compile(r"^From: Debian (source )?package (\S+) ([^\s,]+)", re.MULTILINE)

GPL_3_PLUS = """\
This program is free software: you can redistribute it and/or modify it under
the terms of the GNU General Public License as published by the Free Software
Foundation, either version 3 of the License, or (at your option) any later
version.

This program is distributed in the hope that it will be useful, but WITHOUT
ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS
FOR A PARTICULAR PURPOSE. See the GNU General Public License for more details.

On Debian systems, the complete text of the GNU General Public License version
3 can be found in "/usr/share/common-licenses/GPL-3"."""


def sections(notices):
    """The notices' sections, each as its heading lines and its text, less
    the common licences appended at the end: a Debian system has those in
    /usr/share/common-licenses already, where the copyright files point."""
    parts = notices.split(RULE + "\n")
    # parts: introduction, then heading and body by turns.
    found = []
    for heading, body in zip(parts[1::2], parts[2::2]):
        if COMMON_LICENCE.match(heading.strip()):
            continue
        found.append((heading.strip(), body.strip("\n")))
    return found


def field_text(text):
    """Text as the continuation lines of a field: blank lines become " ."."""
    return "\n".join(" " + line.rstrip() if line.strip() else " ." for line in text.splitlines())


def copyright_file(notices, year):
    years = str(FIRST_YEAR) if year == FIRST_YEAR else f"{FIRST_YEAR}-{year}"
    comment = ("The modules, TavrikNoiseRemoval.vst3/Contents/x86_64-linux/TavrikNoiseRemoval.so\n"
               "and TavrikNoiseRemoval.lv2/libTavrikNoiseRemoval.so, also hold the software\n"
               "below, compiled or linked in, each under its own licence as the Debian package\n"
               "it was built from records it. JUCE and the VST3 SDK interfaces it carries are\n"
               "under the GPL version 3, so the modules as a whole are given out under it.\n")
    for heading, body in sections(notices):
        comment += f"\n{RULE}\n{heading}\n{RULE}\n\n{body}\n"
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: Tavrik Noise Removal\n"
            "\n"
            "Files: *\n"
            f"Copyright: {years} Tavrik\n"
            "License: GPL-3+\n"
            "Comment:\n"
            f"{field_text(comment)}\n"
            "\n"
            "License: GPL-3+\n"
            f"{field_text(GPL_3_PLUS)}\n")


def installed_source(package, version):
    """The source package and version of an installed binary package, which
    must be the version the notices were written from."""
    fields = subprocess.run(["dpkg-query", "-W", "-f=${Version}\t${source:Package}\t${source:Version}", package],
                            check=True, capture_output=True, text=True).stdout.split("\t")
    if fields[0] != version:
        sys.exit(f"debian_package: the notices name {package} {version}, but {fields[0]} is installed")
    return fields[1], fields[2]


def built_using(notices):
    found = []
    for is_source, package, version in ORIGIN.findall(notices):
        source = (package, version) if is_source else installed_source(package, version)
        if source not in found:
            found.append(source)
    if not found:
        sys.exit("debian_package: the notices name no Debian package")
    return ", ".join(f"{name} (= {version})" for name, version in sorted(found))


def main(argv):
    if len(argv) == 5 and argv[1] == "copyright":
        with open(argv[2], encoding="utf-8") as f:
            text = copyright_file(f.read(), int(argv[3]))
        with open(argv[4], "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    if len(argv) == 3 and argv[1] == "built-using":
        with open(argv[2], encoding="utf-8") as f:
            print(built_using(f.read()))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

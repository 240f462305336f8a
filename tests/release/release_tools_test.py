#!/usr/bin/python3
"""The release tools hold what they promise:
 - the notices of each module have a section for every Debian package whose
   code is built into it, and check_release.py notices a section missing;
 - moduleinfo.schema.json refuses what the VST3 SDK's moduleinfo parser
   refuses, and takes what tavrik-moduleinfo writes;
 - the Debian package's copyright file, written from the notices, is in
   Debian's machine-readable format and keeps every section, and its
   Built-Using names the source of each.

    release_tools_test.py CHECKOUT   (third_party/ made by scripts/setup.sh)

Ends with "release_tools_test: PASS" or "release_tools_test: FAIL (...)".
"""
import copy
import importlib.util
import json
import pathlib
import re
import struct
import subprocess
import sys
import tempfile

import jsonschema

checkout = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
tools = pathlib.Path(__file__).resolve().parents[2] / "tools" / "release"


def tool(name):
    spec = importlib.util.spec_from_file_location(name, tools / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


check_release = tool("check_release")
debian_package = tool("debian_package")

failures = []


def expect(ok, what):
    print(("ok      " if ok else "FAILED  ") + what)
    if not ok:
        failures.append(what)


# The Linux notices, made as package.sh makes them.
with tempfile.TemporaryDirectory() as work:
    notices_file = pathlib.Path(work) / "notices.txt"
    subprocess.run([sys.executable, str(tools / "third_party_notices.py"), "linux", str(notices_file),
                    "--rnnoise", str(checkout / "third_party" / "rnnoise"),
                    "--deps", str(checkout / "third_party" / "rlottie" / "work")], check=True)
    notices = notices_file.read_text(encoding="utf-8")

for package in check_release.NOTICES["linux"]:
    expect(check_release.notice_sections(notices).get(package) is not None,
           f"the Linux notices have a section from Debian's {package}")
expect(check_release.notices_missing(notices, "linux") == [], "check_release takes the Linux notices as they are made")

# The Debian copyright file: three paragraphs (header, ours, the GPL-3+
# licence) of fields and their continuation lines, the notices whole in a
# comment, the common licences left to /usr/share/common-licenses.
deb_copyright = debian_package.copyright_file(notices, 2027)
expect(all(re.match(r"^( .*\S|[A-Z][A-Za-z-]*:)", line) for line in deb_copyright.splitlines() if line)
       and deb_copyright.count("\n\n") == 2 and deb_copyright.endswith("\n"),
       "the Debian copyright file is three paragraphs of fields")
expect(deb_copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
       and "\nFiles: *\nCopyright: 2026-2027 Tavrik\nLicense: GPL-3+\n" in deb_copyright
       and "\n\nLicense: GPL-3+\n" in deb_copyright, "the Debian copyright file: our code, GPL-3+, 2026 to the release's year")
expect(check_release.notices_missing(deb_copyright.replace("\n ", "\n"), "linux") == [],
       "the Debian copyright file keeps every section of the notices")
expect(", named above" not in deb_copyright, "the Debian copyright file leaves the common licences to the system")
sources = {b.split(" ")[0] for b in debian_package.built_using(notices).split(", ")}
expect(sources == {"juce", "obs-studio", "rlottie", "rapidjson", "libstb", "fonts-inter"},
       f"Built-Using names the source package of each section (names: {sorted(sources)})")

# Each package's section taken out must be missed, even where other sections
# name the library in passing (JUCE's copyright file says libpng and zlib).
sections = {p: f"From: Debian package {p} 1.0\n\nCopyright and licence of {p}.\n"
            for p in check_release.NOTICES["windows"]}
juce_text = pathlib.Path("/usr/share/doc/juce-modules-source/copyright").read_text(encoding="utf-8")
for platform, packages in check_release.NOTICES.items():
    for left_out in packages:
        text = "\n".join(sections.get(p, f"From: Debian package {p} 1.0\n") for p in packages if p != left_out)
        text += "\n" + juce_text
        expect(check_release.notices_missing(text, platform) == [left_out],
               f"{platform}: notices without {left_out}'s section are refused")

# What the SDK's parser refuses (unknown keys and flags, a class key left out,
# a wrong type, a snapshot without its scale), against what the tool writes.
schema = json.loads((tools / "moduleinfo.schema.json").read_text())
good = {
    "Name": "TavrikNoiseRemoval", "Version": "1.0.0",
    "Factory Info": {"Vendor": "Tavrik", "URL": "", "E-Mail": "",
                     "Flags": {"Unicode": True, "Classes Discardable": False, "Component Non Discardable": False}},
    "Compatibility": [],
    "Classes": [{"CID": "ABCDEF019182FAEB4D616E7547756770", "Category": "Audio Module Class",
                 "Name": "Tavrik Noise Removal", "Vendor": "Tavrik", "Version": "1.0.0", "SDKVersion": "VST 3.7.2",
                 "Sub Categories": ["Fx"], "Class Flags": 0, "Cardinality": 2147483647,
                 "Snapshots": [{"Scale Factor": 1, "Path": "Contents/Resources/Snapshots/ABCDEF019182FAEB4D616E7547756770_snapshot.png"},
                               {"Scale Factor": 2, "Path": "Contents/Resources/Snapshots/ABCDEF019182FAEB4D616E7547756770_snapshot_2.0x.png"}]}],
}


def accepted(info):
    try:
        jsonschema.validate(info, schema)
        return True
    except jsonschema.ValidationError:
        return False


def changed(change):
    info = copy.deepcopy(good)
    change(info)
    return info


expect(accepted(good), "the schema takes the moduleinfo.json the tool writes")
refused = {
    "an unknown key": lambda i: i.update({"Comment": ""}),
    "the License Check flag": lambda i: i["Factory Info"]["Flags"].update({"License Check": False}),
    "a flag that is no boolean": lambda i: i["Factory Info"]["Flags"].update({"Unicode": 1}),
    "no Flags": lambda i: i["Factory Info"].pop("Flags"),
    "a class without Vendor": lambda i: i["Classes"][0].pop("Vendor"),
    "a class without Version": lambda i: i["Classes"][0].pop("Version"),
    "a class without SDKVersion": lambda i: i["Classes"][0].pop("SDKVersion"),
    "a class without Class Flags": lambda i: i["Classes"][0].pop("Class Flags"),
    "a class without Cardinality": lambda i: i["Classes"][0].pop("Cardinality"),
    "Class Flags as a string": lambda i: i["Classes"][0].update({"Class Flags": "0"}),
    "Cardinality out of the int32 range": lambda i: i["Classes"][0].update({"Cardinality": 2 ** 31}),
    "a snapshot at scale 0": lambda i: i["Classes"][0]["Snapshots"][0].update({"Scale Factor": 0}),
    "a compatibility entry without Old": lambda i: i["Compatibility"].append({"New": good["Classes"][0]["CID"]}),
    "a compatibility entry with no old CID": lambda i: i["Compatibility"].append(
        {"New": good["Classes"][0]["CID"], "Old": []}),
}
for what, change in refused.items():
    expect(not accepted(changed(change)), f"the schema refuses {what}, as the SDK's parser does")

# A bundle's snapshots are found by their paths from the bundle's root, as the
# SDK's validation finds them: paths from Contents/Resources are refused.
def png(width, height):
    return b"\x89PNG\r\n\x1a\n" + b"\x00\x00\x00\x0dIHDR" + struct.pack(">II", width, height) + bytes(5)


def bundle_failures(info):
    cid = good["Classes"][0]["CID"]
    files = {"Contents/Resources/LICENSE.txt": b"GNU GENERAL PUBLIC LICENSE\nVersion 3",
             "Contents/Resources/THIRD-PARTY-NOTICES.txt": notices.encode(),
             "Contents/Resources/moduleinfo.json": json.dumps(info).encode(),
             f"Contents/Resources/Snapshots/{cid}_snapshot.png": png(750, 600),
             f"Contents/Resources/Snapshots/{cid}_snapshot_2.0x.png": png(1500, 1200)}
    before = len(check_release.failures)
    check_release.check_bundle("test bundle", files, good["Version"], cid, "linux")
    found = check_release.failures[before:]
    del check_release.failures[before:]
    return found


expect(bundle_failures(good) == [], "check_release takes a bundle whose snapshot paths start at its root")
from_resources = changed(lambda i: [s.update({"Path": s["Path"].replace("Contents/Resources/", "")})
                                    for s in i["Classes"][0]["Snapshots"]])
expect(any("snapshot" in f for f in bundle_failures(from_resources)),
       "check_release refuses snapshot paths from Contents/Resources, which the SDK's validation cannot find")

if failures:
    print(f"release_tools_test: FAIL ({len(failures)}: {'; '.join(failures)})")
    sys.exit(1)
print("release_tools_test: PASS")

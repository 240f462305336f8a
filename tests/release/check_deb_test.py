#!/usr/bin/python3
"""check_release.py refuses a Debian package that is not what make-deb.sh
makes: each change below, made to a package make-deb.sh built, must fail at
least one check that the package as built passes. The bundles are stand-ins
(a small library of the system as each module), so no build is needed.

    check_deb_test.py CHECKOUT

Ends with "check_deb_test: PASS" or "check_deb_test: FAIL (...)".
"""
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

checkout = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
spec = importlib.util.spec_from_file_location("check_release", checkout / "tools" / "release" / "check_release.py")
check_release = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_release)

RULE = "=" * 78
failures = []


def expect(ok, what):
    print(("ok      " if ok else "FAILED  ") + what)
    if not ok:
        failures.append(what)


def bundle_files(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def failed_checks(deb, linux, lv2, conf):
    check_release.failures.clear()
    check_release.check_deb(deb, "1.1.0", linux, lv2, conf)
    return set(check_release.failures)


def shell(script, folder):
    subprocess.run(["sh", "-ec", script], cwd=folder, check=True)


# Each change: what it is, and the shell commands that make it in the
# unpacked package (its DEBIAN folder and data as dpkg-deb -R gives them).
CHANGES = [
    ("a postinst maintainer script", "printf '#!/bin/sh\\nrm -rf /usr/lib/vst3\\n' > DEBIAN/postinst; chmod 0755 DEBIAN/postinst"),
    ("a prerm maintainer script", "printf '#!/bin/sh\\nexit 0\\n' > DEBIAN/prerm; chmod 0755 DEBIAN/prerm"),
    ("a conffile", "mkdir -p etc; echo x > etc/tavrik.conf; echo /etc/tavrik.conf > DEBIAN/conffiles"),
    ("a symbolic link in /usr/bin", "mkdir -p usr/bin; ln -s /bin/sh usr/bin/tavrik"),
    ("a symbolic link inside the VST3 bundle to /etc",
     "ln -s /etc usr/lib/vst3/TavrikNoiseRemoval.vst3/Contents/etc"),
    ("an empty folder in /etc", "mkdir -p etc/tavrik"),
    ("Depends on a libc6 no Debian 12 has", "sed -i 's/^Depends: libc6 ([^)]*)/Depends: libc6 (>= 9.99)/' DEBIAN/control"),
    ("Conflicts: libc6", "echo 'Conflicts: libc6' >> DEBIAN/control"),
    ("Pre-Depends on a package", "echo 'Pre-Depends: libc6 (>= 9.99)' >> DEBIAN/control"),
    ("md5sums that do not match the files", "sed -i '1s/^[0-9a-f]\\{8\\}/00000000/' DEBIAN/md5sums"),
    ("a set-user-ID file", "chmod 4755 usr/lib/lv2/TavrikNoiseRemoval.lv2/manifest.ttl"),
    ("a second lintian overrides file beside the package's",
     "cp usr/share/lintian/overrides/tavrik-noise-removal usr/share/lintian/overrides/tavrik-noise-removal-2"),
]


with tempfile.TemporaryDirectory() as w:
    work = pathlib.Path(w)
    lib = "/lib/x86_64-linux-gnu/libz.so.1"
    vst3 = work / "in" / "TavrikNoiseRemoval.vst3"
    lv2 = work / "in" / "TavrikNoiseRemoval.lv2"
    (vst3 / "Contents" / "x86_64-linux").mkdir(parents=True)
    (vst3 / "Contents" / "Resources").mkdir()
    lv2.mkdir()
    shutil.copy(lib, vst3 / "Contents" / "x86_64-linux" / "TavrikNoiseRemoval.so")
    shutil.copy(lib, lv2 / "libTavrikNoiseRemoval.so")
    notices = f"Notices.\n{RULE}\nzlib\n{RULE}\nFrom: Debian source package zlib 1:1.2.13.dfsg-1\n\nThe licence.\n"
    for f in (vst3 / "Contents" / "Resources" / "THIRD-PARTY-NOTICES.txt", lv2 / "THIRD-PARTY-NOTICES.txt"):
        f.write_text(notices)
    (lv2 / "manifest.ttl").write_text("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n")
    conf = work / "in" / check_release.PIPEWIRE_CONF
    conf.write_text("# An example.\n")
    deb = work / "built.deb"
    subprocess.run([str(checkout / "scripts" / "release" / "make-deb.sh"), "--example", str(conf), str(vst3), str(lv2),
                    str(deb)], check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"))
    linux, lv2_files = bundle_files(vst3), bundle_files(lv2)
    # What the stand-ins fail as built (the notices have none of the real
    # sections): a change must fail something else.
    baseline = failed_checks(deb, linux, lv2_files, conf)

    for what, script in CHANGES:
        tree = work / "tree"
        shutil.rmtree(tree, ignore_errors=True)
        subprocess.run(["dpkg-deb", "-R", str(deb), str(tree)], check=True)
        shell(script, tree)
        changed = work / "changed.deb"
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Znone", "--build", str(tree), str(changed)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        new = failed_checks(changed, linux, lv2_files, conf) - baseline
        expect(bool(new), f"check_release refuses the package with {what}" + (f" ({sorted(new)[0]})" if new else ""))

if failures:
    print(f"check_deb_test: FAIL ({len(failures)} of {len(CHANGES)} changes pass the check: {'; '.join(failures)})")
    sys.exit(1)
print("check_deb_test: PASS")

#!/usr/bin/python3
"""Checks the Windows module file as Windows sees it, before anything loads it:
the entry points a VST3 host looks up, the version resource Explorer shows,
that every DLL it imports is one of Windows' own (no MinGW runtime DLL
that a user's machine would not have), and that it has no way to put
anything in the path of every exception of the host's process or to take
fibre-local storage slots (neither imported nor named for GetProcAddress).

    check_windows_module.py MODULE.vst3 VERSION

Prints one line per check and exits non-zero when any fails.
"""
import sys

import pefile

EXPORTS = {"GetPluginFactory", "InitDll", "ExitDll"}

VERSION_STRINGS = {
    "FileDescription": "tavrik_rnn_denoiser",
    "ProductName": "tavrik_rnn_denoiser",
}

# The MinGW runtime DLLs; the module must carry their code itself.
FORBIDDEN_IMPORT_PREFIXES = ("libstdc++", "libgcc", "libwinpthread", "libpng", "libjpeg", "zlib", "librlottie")

# Process-wide exception hooks (Windows calls them for every exception of
# every thread, and removing one does not wait for a call under way), and
# fibre-local storage (128 slots a process before Windows 10 1903).
# SetUnhandledExceptionFilter is not among them: JUCE's crash-handler setter
# for applications names it, and the plug-in never calls that.
FORBIDDEN_FUNCTIONS = ("AddVectoredExceptionHandler", "AddVectoredContinueHandler", "FlsAlloc")


def version_strings(pe):
    found = {}
    for file_info in getattr(pe, "FileInfo", []):
        for info in file_info:
            for table in getattr(info, "StringTable", []):
                for key, value in table.entries.items():
                    found[key.decode()] = value.decode()
    return found


def main(path, version):
    pe = pefile.PE(path)
    failures = []

    def check(ok, what):
        print(("ok      " if ok else "FAILED  ") + what)
        if not ok:
            failures.append(what)

    check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], "x86-64 machine type")
    check(pe.is_dll(), "a DLL")

    exports = set()
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        exports = {e.name.decode() for e in pe.DIRECTORY_ENTRY_EXPORT.symbols if e.name}
    check(EXPORTS <= exports, "exports " + ", ".join(sorted(EXPORTS)) + " (has: " + ", ".join(sorted(exports)) + ")")

    strings = version_strings(pe)
    for key, expected in {**VERSION_STRINGS, "FileVersion": version, "ProductVersion": version}.items():
        check(strings.get(key) == expected, f'{key} "{expected}" (has: "{strings.get(key)}")')

    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    numeric = (f"{fixed.FileVersionMS >> 16}.{fixed.FileVersionMS & 0xffff}."
               f"{fixed.FileVersionLS >> 16}.{fixed.FileVersionLS & 0xffff}") if fixed else None
    check(numeric == version + ".0", f"numeric file version {version}.0 (has: {numeric})")

    imports = sorted(entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    foreign = [dll for dll in imports if dll.startswith(FORBIDDEN_IMPORT_PREFIXES)]
    check(not foreign, "imports only Windows' own DLLs (" + ", ".join(imports) + ")")

    functions = {imp.name.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
                 for imp in entry.imports if imp.name}
    data = bytes(pe.__data__)  # pefile maps the file; "in" on the map finds no substring
    for name in FORBIDDEN_FUNCTIONS:
        check(name not in functions and name.encode() not in data, f"neither imports nor names {name}")

    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))

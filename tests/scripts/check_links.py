#!/usr/bin/env python3
"""Checks that every relative link and picture in README.md, CHANGELOG.md and
docs/*.md leads somewhere: the file or folder exists, and an #anchor (in the
same page or in another .md file) is one of that page's headings as GitHub
names them. Web links (http, https, mailto) are not followed. Text in code
blocks and code spans is not read as links, since it is shown as it is.

    check_links.py [REPOSITORY_ROOT] [FILE.md ...]

Prints each broken link as FILE:LINE: message, and ends with
"check_links: PASS" or "check_links: FAIL (N broken links)"; exits 1 on FAIL.
"""
import pathlib
import re
import sys
import unicodedata

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(?:.+?)\1")
# [text](target) and ![alt](target); the target may be <...> and have a title.
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*(<[^>]*>|[^)\s]+)(?:\s+[\"'(][^)]*)?\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(\S+)")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")


def heading_text(markdown):
    """A heading's text as GitHub shows it: without code marks, emphasis,
    link targets and HTML tags."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", markdown)
    text = re.sub(r"<[^>]+>", "", text)
    return text.replace("`", "").replace("*", "")


def slug(text):
    """GitHub's anchor for a heading: lower case, every character that is not
    a letter, a digit, a space, a hyphen or an underscore dropped (letters of
    any script stay), spaces made hyphens."""
    out = []
    for ch in text.strip().lower():
        if ch == " ":
            out.append("-")
        elif ch in "-_" or unicodedata.category(ch)[0] in "LN":
            out.append(ch)
    return "".join(out)


def lines_outside_code(path):
    """(line number, text) of each line that is not inside a fenced code block."""
    fenced = None
    for number, line in enumerate(path.read_text(encoding="utf-8").split("\n"), 1):
        match = FENCE.match(line)
        if match:
            if fenced is None:
                fenced = match.group(1)
            elif match.group(1) == fenced:
                fenced = None
            continue
        if fenced is None:
            yield number, line


def anchors(path, cache={}):
    """The anchors of a Markdown file's headings; the second heading of the
    same name gets -1, the third -2, and so on."""
    if path not in cache:
        seen = {}
        found = set()
        for _, line in lines_outside_code(path):
            match = HEADING.match(line)
            if not match:
                continue
            base = slug(heading_text(match.group(2)))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        cache[path] = found
    return cache[path]


def links(path):
    """(line number, target) of each link and picture in a Markdown file."""
    for number, line in lines_outside_code(path):
        line = CODE_SPAN.sub("", line)
        for match in INLINE.finditer(line):
            yield number, match.group(1).strip("<>")
        match = REFERENCE.match(line)
        if match:
            yield number, match.group(1).strip("<>")


def check(root, files):
    broken = []
    for path in files:
        shown = path.relative_to(root)
        for number, target in links(path):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.IGNORECASE):
                continue  # http:, https:, mailto: and the like
            place, _, anchor = target.partition("#")
            dest = (path.parent / place).resolve() if place else path
            if not dest.exists():
                broken.append(f"{shown}:{number}: {target}: no file {place}")
                continue
            if not anchor:
                continue
            if dest.suffix.lower() != ".md" or dest.is_dir():
                broken.append(f"{shown}:{number}: {target}: an anchor into {place}, which is no Markdown file")
            elif anchor not in anchors(dest):
                broken.append(f"{shown}:{number}: {target}: no heading #{anchor} in {dest.relative_to(root)}")
    return broken


def slugs_as_github_makes_them():
    """The slug rules on headings whose anchors GitHub is known to give."""
    cases = {
        "A second host: Ardour 7": "a-second-host-ardour-7",
        "JUCE's LV2 wrapper, patched": "juces-lv2-wrapper-patched",
        "Building and testing (Debian 12)": "building-and-testing-debian-12",
        "Ardour 7.3's session tool crashes": "ardour-73s-session-tool-crashes",
        "`tavrik-render` and --set": "tavrik-render-and---set",
        "Größe × Übersicht": "größe--übersicht",
        "snake_case [link](x.md)": "snake_case-link",
    }
    wrong = [f"{h!r} -> {slug(heading_text(h))!r}, not {want!r}"
             for h, want in cases.items() if slug(heading_text(h)) != want]
    return wrong


def main(argv):
    wrong = slugs_as_github_makes_them()
    if wrong:
        print("check_links: FAIL (the slug rules: " + "; ".join(wrong) + ")")
        return 1
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parents[2]).resolve()
    if len(argv) > 2:
        files = [pathlib.Path(name).resolve() for name in argv[2:]]
    else:
        files = [root / "README.md", root / "CHANGELOG.md"] + sorted((root / "docs").glob("*.md"))
    missing = [str(f) for f in files if not f.is_file()]
    if missing:
        print(f"check_links: FAIL (no such file: {', '.join(missing)})")
        return 1
    broken = check(root, files)
    for line in broken:
        print(line)
    if broken:
        print(f"check_links: FAIL ({len(broken)} broken link{'s' if len(broken) != 1 else ''})")
        return 1
    print(f"check_links: PASS ({len(files)} files)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

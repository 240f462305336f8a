#!/usr/bin/env python3
"""Checks that every relative link and picture in README.md, CHANGELOG.md and
docs/*.md leads somewhere: the file or folder exists, and an #anchor (in the
same page or in another .md file) is one of that page's headings as GitHub
names them. Links whose text runs over lines, pictures inside links, HTML
<img src> and <a href>, and reference definitions count; a reference used
with no definition, a target outside the repository or one git ignores (a
build's output) is broken. Web links (http, https, mailto) are not followed.
Text in fenced code blocks and code spans is not read as links, since it is
shown as it is (indented code blocks are still read).

    check_links.py [REPOSITORY_ROOT] [FILE.md ...]

Prints each broken link as FILE:LINE: message, and ends with
"check_links: PASS" or "check_links: FAIL (N broken links)"; exits 1 on FAIL.
"""
import html
import pathlib
import re
import subprocess
import sys
import unicodedata
import urllib.parse

FENCE = re.compile(r"^(`{3,}|~{3,})(.*)$")
CODE_SPAN = re.compile(r"(`+)(?:.+?)\1")
# [text](target) and ![alt](target); the target may be <...> and have a title.
# The link text may run over several lines and hold a picture, whose own
# target is checked too; the target may hold balanced parentheses.
INLINE = re.compile(r"!?\[((?:[^\[\]]|\[[^\]]*\])*)\]\(\s*(<[^>\n]*>|(?:[^()\s]|\([^()\s]*\))+)(?:\s+[\"'(][^)]*)?\)")
REFERENCE = re.compile(r"^\s{0,3}\[([^\]]+)\]:\s*(<[^>]*>|\S+)")
# [text][label] and [label][] need a definition [label]: target.
REFERENCE_USE = re.compile(r"\]\[([^\[\]]*)\]")
# Pictures and links written as HTML.
HTML_LINK = re.compile(r"<(?:img|a|source)\b[^>]*?\b(?:src|href)\s*=\s*[\"']([^\"']+)[\"']", re.IGNORECASE)
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")


def heading_text(markdown):
    """A heading's text as GitHub shows it: without code marks, emphasis,
    link targets and HTML tags."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", markdown)
    text = re.sub(r"<[^>]+>", "", text)
    # _emphasis_ and ~~strike~~ marks, but not the _ inside snake_case
    text = re.sub(r"(?<![^\W_])_+|_+(?![^\W_])", "", text)
    return html.unescape(text.replace("`", "").replace("*", "").replace("~~", ""))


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
    """(line number, text) of each line of a Markdown file, with the lines of
    fenced code blocks (their fences too) given as empty lines."""
    fenced = None
    for number, line in enumerate(path.read_text(encoding="utf-8").split("\n"), 1):
        if fenced is None:
            # a list item's fence may be indented; ``` with an info string opens
            match = FENCE.match(line.lstrip())
            if match and not (match.group(1)[0] == "`" and "`" in match.group(2)):
                fenced = match.group(1)
                yield number, ""
            else:
                yield number, line
        else:
            # closed only by a fence of the same mark, at least as long, with
            # nothing after it
            match = FENCE.match(line.lstrip())
            if (match and not match.group(2).strip() and match.group(1)[0] == fenced[0]
                    and len(match.group(1)) >= len(fenced)):
                fenced = None
            yield number, ""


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
    """(line number, target) of each link and picture in a Markdown file,
    and (line number, None) for each use of a reference with no definition."""
    lines = [CODE_SPAN.sub("", line) for _, line in lines_outside_code(path)]
    text = "\n".join(lines)

    def number(offset):
        return text.count("\n", 0, offset) + 1

    def inline(chunk, start):
        for match in INLINE.finditer(chunk):
            yield number(start + match.start()), match.group(2).strip("<>")
            yield from inline(match.group(1), start + match.start(1))

    yield from inline(text, 0)
    labels = set()
    for index, line in enumerate(lines, 1):
        match = REFERENCE.match(line)
        if match:
            labels.add(match.group(1).strip().lower())
            yield index, match.group(2).strip("<>")
        for match in HTML_LINK.finditer(line):
            yield index, match.group(1)
    for match in REFERENCE_USE.finditer(text):
        label = match.group(1).strip().lower()
        if not label:  # [label][]: the text before is the label
            opening = text.rfind("[", 0, match.start())
            label = text[opening + 1:match.start()].strip().lower()
        if label not in labels and not text[match.end():].startswith("("):
            yield number(match.start()), "[" + label + "]"


def ignored_by_git(root, dest):
    """Whether git ignores dest (a build's output, say): it exists here but
    not where the pages are read. False where root is no git work tree."""
    try:
        result = subprocess.run(["git", "-C", str(root), "check-ignore", "-q", str(dest)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError:
        return False
    return result.returncode == 0


def check(root, files):
    broken = []
    for path in files:
        shown = path.relative_to(root)
        for number, target in links(path):
            if target.startswith("[") and target.endswith("]"):
                broken.append(f"{shown}:{number}: {target}: a reference with no definition")
                continue
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.IGNORECASE):
                continue  # http:, https:, mailto: and the like
            place, _, anchor = target.partition("#")
            place, anchor = urllib.parse.unquote(place), urllib.parse.unquote(anchor)
            if place.startswith("/"):  # GitHub reads /x as the repository's x
                dest = (root / place.lstrip("/")).resolve()
            else:
                dest = (path.parent / place).resolve() if place else path
            if dest != root and root not in dest.parents:
                broken.append(f"{shown}:{number}: {target}: outside the repository")
                continue
            if not dest.exists():
                broken.append(f"{shown}:{number}: {target}: no file {place}")
                continue
            if ignored_by_git(root, dest):
                broken.append(f"{shown}:{number}: {target}: {place} is ignored by git, so not in the repository")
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
        "The _fast_ path": "the-fast-path",
        "Fish &amp; chips": "fish--chips",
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

#!/usr/bin/python3
"""Checks that the links of Markdown pages resolve where the pages lie, as a reader's viewer
follows them: every relative link and picture names a file or folder that exists beside the page,
and a #fragment names a heading of the page it leads to (its anchor made as GitHub makes them).
Links with a scheme (https:, mailto:) and links inside code are left alone.

Prints one line per broken link, "PAGE:LINE: TARGET: what is wrong", and exits with status 1
when there is one, 0 otherwise. Standard library only:

    /usr/bin/python3 scripts/check_links.py FOLDER    # every .md file below FOLDER
    /usr/bin/python3 scripts/check_links.py PAGE.md ...
"""
import re
import sys
from pathlib import Path

# [text](target) and ![alt](target "title"); the target ends at a space or the closing bracket.
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+).*?\1")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """(line number, line) of the page outside fenced code, with code spans blanked."""
    fenced = False
    for number, line in enumerate(text.split("\n"), start=1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, CODE_SPAN.sub("", line)


def anchor(heading):
    """The anchor GitHub gives a heading: lower case, formatting and punctuation dropped, spaces
    as hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text stays
    text = text.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


_ANCHORS = {}


def anchors(page):
    """The anchors of a page's headings, read once."""
    cache = _ANCHORS
    if page not in cache:
        found = set()
        for _, line in prose_lines(page.read_text(encoding="utf-8")):
            match = HEADING.match(line)
            if match:
                base = anchor(match.group(1))
                name, n = base, 0
                while name in found:  # repeated headings get -1, -2, ...
                    n += 1
                    name = f"{base}-{n}"
                found.add(name)
        cache[page] = found
    return cache[page]


def broken_links(page):
    """(line number, target, what is wrong) for each link of the page that does not resolve."""
    for number, line in prose_lines(page.read_text(encoding="utf-8")):
        for match in LINK.finditer(line):
            target = match.group(1)
            if SCHEME.match(target):
                continue
            path, _, fragment = target.partition("#")
            destination = (page.parent / path).resolve() if path else page
            if not destination.exists():
                yield number, target, "no such file"
            elif fragment and destination.suffix == ".md" and fragment not in anchors(
                    destination):
                yield number, target, "no heading with that anchor in " + destination.name


def main(arguments):
    if not arguments:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    pages = []
    for argument in map(Path, arguments):
        if not argument.exists():
            print(f"check_links: {argument}: no such file or folder", file=sys.stderr)
            return 2
        pages += sorted(argument.rglob("*.md")) if argument.is_dir() else [argument]
    broken = 0
    for page in pages:
        for number, target, reason in broken_links(page):
            print(f"{page}:{number}: {target}: {reason}")
            broken += 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

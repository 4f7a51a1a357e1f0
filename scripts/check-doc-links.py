#!/usr/bin/env python3
"""Fails when a relative link of README.md or docs/*.md leads nowhere.

A link must name a file or folder that exists, taken from the folder of the page that holds
it; a `#part` must name a heading of its target page, spelt as the forge spells its anchors.
Links into the web are not followed: a test needs no network.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*(```|~~~)")
INLINE_CODE = re.compile(r"`[^`]*`")


def prose_lines(text):
    """The page's lines outside code blocks, with inline code taken out."""
    in_block = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line):
            in_block = not in_block
            continue
        if not in_block:
            yield number, line


def anchors(path):
    """The anchors of a page's headings: lower case, punctuation dropped, spaces as '-'."""
    seen = {}
    result = set()
    for _, line in prose_lines(path.read_text(encoding="utf-8")):
        heading = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not heading:
            continue
        slug = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def main():
    pages = [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))
    broken = []
    links = 0
    for page in pages:
        for number, line in prose_lines(page.read_text(encoding="utf-8")):
            for target in LINK.findall(INLINE_CODE.sub("", line)):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # http:, https:, mailto: ...
                links += 1
                where = f"{page.relative_to(ROOT)}:{number}: {target}"
                file_part, _, anchor = target.partition("#")
                dest = (page.parent / file_part).resolve() if file_part else page
                if not dest.exists():
                    broken.append(f"{where}: no such file")
                elif anchor and dest.suffix == ".md" and anchor not in anchors(dest):
                    broken.append(f"{where}: no heading '#{anchor}' in {dest.name}")
    for line in broken:
        print(line, file=sys.stderr)
    if broken:
        print(f"doc links: {len(broken)} of {links} links lead nowhere", file=sys.stderr)
        return 1
    print(f"doc links: {links} links in {len(pages)} pages resolve")
    return 0


if __name__ == "__main__":
    sys.exit(main())

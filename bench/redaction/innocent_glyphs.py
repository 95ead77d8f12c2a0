#!/usr/bin/python3
"""Search redaction's neighbours: the glyphs lost that were not part of a match, and the glyphs of the
matches left, counted by mutool as an outside reader.

    bench/redaction/innocent_glyphs.py [--tool PATH] [--name NAME] [FILE]

FILE defaults to the corpus's Gutenprint manual (73 pages, LibreOffice), NAME to "Gutenprint", searched
without regard to case. `folivane-tool redact-search` redacts the name, then `mutool draw -F stext` lists
the glyphs of the input and of the output with their origins. A glyph of the input is matched when it
belongs to an occurrence of the name in its page's glyphs joined in reading order; every other glyph
is innocent (space glyphs are counted apart: mutool makes spaces up from gaps where a file draws none, and
those move when a word beside them goes). Glyphs are compared by page and origin (within 0.01 pt), not by
what they read as (a glyph's text may change where its font's map changes). Innocent glyphs lost are counted apart for the
lines that hold a match and for the others, and the name is counted in pdftotext's and mutool's text of
the output. SHOW_SPACES=1 lists lost spaces among the examples. Exit status 1 when a matched glyph is
left or a reader still finds the name.

Over the Gutenprint manual (327 occurrences), before the search areas kept the found text's own box:
95 innocent glyphs lost (and 438 space glyphs); after: 0 (and 5 space glyphs, list labels' spaces drawn
inside the word's box). Matched glyphs left: 0 both times.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHAR = re.compile(r'<char quad="[^"]*" x="([-\d.]+)" y="([-\d.]+)"[^>]*c="([^"]*)"')


def glyphs(pdf):
    """(page, line, x, y, text) of every glyph mutool reads, in its reading order."""
    out = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf], check=True,
                         capture_output=True).stdout.decode(errors="replace")
    found, line = [], 0
    for page, text in enumerate(out.split("<page ")[1:], 1):
        for piece in text.split("<line ")[1:]:
            line += 1
            for m in CHAR.finditer(piece):
                found.append((page, line, float(m.group(1)), float(m.group(2)), m.group(3)))
    return found


def kept(places, g):
    return any((g[0], round(g[2] + dx, 2), round(g[3] + dy, 2)) in places
               for dx in (-0.01, 0, 0.01) for dy in (-0.01, 0, 0.01))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(ROOT, "build", "ci", "bin", "folivane-tool"))
    ap.add_argument("--name", default="Gutenprint")
    ap.add_argument("file", nargs="?", default=str(corpus_root() / "real/gutenprint-doc/gutenprint-users-manual.pdf"))
    args = ap.parse_args()
    if not os.path.exists(args.file):
        print(f"no {args.file}: give FILE", file=sys.stderr)
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.pdf")
        done = subprocess.run([args.tool, "redact-search", args.file, out, "--search", args.name, "--ignore-case"],
                              capture_output=True, text=True)
        if done.returncode != 0:
            print("redact-search failed:", done.stdout + done.stderr)
            return 1
        report = json.loads(done.stdout)
        before, after = glyphs(args.file), glyphs(out)
        matched = set()
        needle = re.compile(re.escape(args.name), re.IGNORECASE)
        for page in {g[0] for g in before}:
            seq = [i for i, g in enumerate(before) if g[0] == page and not g[4].isspace()]
            text = "".join(before[i][4] if len(before[i][4]) == 1 else "?" for i in seq)
            for m in needle.finditer(text):
                matched.update(seq[k] for k in range(m.start(), m.end()))
        match_lines = {before[i][1] for i in matched}
        places = {(g[0], round(g[2], 2), round(g[3], 2)) for g in after}
        left = sum(1 for i in matched if kept(places, before[i]))
        lost_same = lost_other = lost_spaces = 0
        examples = []
        for i, g in enumerate(before):
            if i in matched or kept(places, g):
                continue
            if g[4].isspace():
                lost_spaces += 1
            elif g[1] in match_lines:
                lost_same += 1
            else:
                lost_other += 1
            if len(examples) < 12 and (not g[4].isspace() or os.environ.get("SHOW_SPACES")):
                line = "".join(h[4] for h in before if h[1] == g[1])
                examples.append(f"page {g[0]} {g[4]!r} in {line.strip()[:70]!r}")
        count_text = lambda text: len(needle.findall(text))  # noqa: E731
        pdftotext = count_text(subprocess.run(["pdftotext", out, "-"], capture_output=True, text=True).stdout)
        stext = "".join(g[4] for g in after)
        print(f"file: {args.file}; name {args.name!r}; {report['matches_found']} matches, {len(report['boxes'])} boxes")
        print(f"glyphs: {len(before)} before, {len(matched)} matched, {len(after)} after")
        print(f"matched glyphs left: {left}")
        print(f"innocent glyphs lost: {lost_same + lost_other} ({lost_same} on a line with a match, "
              f"{lost_other} on other lines), and {lost_spaces} space glyphs")
        print(f"name found after: pdftotext {pdftotext}, mutool stext {count_text(stext)}")
        for e in examples:
            print("  lost:", e)
        return 1 if left or pdftotext or count_text(stext) else 0


if __name__ == "__main__":
    sys.exit(main())

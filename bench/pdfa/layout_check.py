#!/usr/bin/python3
"""Whether a text repair kept every glyph in place, by mutool trace.

    bench/pdfa/layout_check.py [--tolerance PT] BEFORE.pdf AFTER.pdf

Per page, the glyphs the input draws as .notdef are the ones a repair may
remove or blank; a space the output draws where such a glyph stood is the
blanked one. So is a space drawn where the input had a stand-in glyph
(mutool draws another glyph of a Type 1 or CFF program for a name the
program lacks: its name does not spell the code's character). Every other glyph must be drawn in the same order, by the same
glyph, at the same place (within the tolerance, 0.01 pt by default), and
the output must draw no .notdef. With --render, pdftoppm renders of both
(72 dpi, grey) may differ only inside the boxes of the removed or blanked
glyphs (advance by the font's size, descent to ascent, one pixel more
around). Prints a line per page that differs and a
total ("layout: N glyphs compared, M moved, K .notdef after, R removed or
blanked", and with --render "render: N pixels differ, M outside the removed
glyphs"); exit 1 when a glyph moved, a .notdef is left or a pixel outside
differs, 77 without mutool (or pdftoppm, numpy and PIL for --render).
"""
import argparse
import re
import shutil
import subprocess
import sys

PAGE = re.compile(r'<page number="(\d+)"')
SPAN = re.compile(r'<span [^>]*trm="([^ "]+) ([^ "]+) ([^ "]+) ([^ "]+)"')
GLYPH = re.compile(r'<g unicode="([^"]*)" glyph="([^"]*)" x="([^"]*)" y="([^"]*)" adv="([^"]*)"')


def trace(path):
    out = subprocess.run(["mutool", "trace", path], capture_output=True, text=True, errors="replace").stdout
    pages, current, size = {}, None, 1.0
    for line in out.splitlines():
        page = PAGE.search(line)
        if page:
            current = pages.setdefault(int(page.group(1)), [])
            continue
        span = SPAN.search(line)
        if span:
            size = float(span.group(1))
            continue
        glyph = GLYPH.search(line)
        if glyph and current is not None:
            current.append((glyph.group(1), glyph.group(2), float(glyph.group(3)), float(glyph.group(4)),
                            float(glyph.group(5)) * size, size))
    return pages


def render_check(before, after, boxes):
    """Pixels that differ between the renders, and those outside the boxes."""
    import os
    import tempfile
    import numpy
    from PIL import Image
    with tempfile.TemporaryDirectory() as work:
        for name, path in (("b", before), ("a", after)):
            subprocess.run(["pdftoppm", "-r", "72", "-gray", "-png", path, os.path.join(work, name)], check=True,
                           stderr=subprocess.DEVNULL)
        differ = outside = 0
        for png in sorted(f for f in os.listdir(work) if f.startswith("b-")):
            page = int(png[2:-4])
            b = numpy.asarray(Image.open(os.path.join(work, png)), dtype=numpy.int16)
            a = numpy.asarray(Image.open(os.path.join(work, "a" + png[1:])), dtype=numpy.int16)
            diff = numpy.abs(a - b) > 0
            height = b.shape[0]
            mask = numpy.zeros_like(diff)
            for x, y, width, size in boxes.get(page, []):
                top = max(0, int(height - (y + size)) - 1)
                bottom = min(height, int(height - (y - 0.25 * size)) + 2)
                mask[top:bottom, max(0, int(x) - 1):int(x + width) + 2] = True
            differ += int(diff.sum())
            outside += int((diff & ~mask).sum())
    return differ, outside


def is_notdef(glyph):
    return glyph[1] in (".notdef", "0")


def is_stand_in(glyph):
    """A glyph mutool drew in place of one the program lacks: a Type 1 or
    CFF name that does not spell the character the code stands for (an
    "é" drawn as Oslash)."""
    try:
        from fontTools.agl import toUnicode
    except ImportError:
        return False
    name = glyph[1]
    return bool(glyph[0]) and not name.isdigit() and toUnicode(name) != glyph[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tolerance", type=float, default=0.01)
    parser.add_argument("--render", action="store_true")
    parser.add_argument("before")
    parser.add_argument("after")
    args = parser.parse_args()
    if shutil.which("mutool") is None:
        print("SKIP: mutool missing")
        return 77
    before, after = trace(args.before), trace(args.after)
    compared = moved = left = gone = stand_ins = 0
    boxes = {}
    for page in sorted(set(before) | set(after)):
        b, a = before.get(page, []), after.get(page, [])
        holes = [(g[2], g[3]) for g in b if is_notdef(g)]
        boxes[page] = [(g[2], g[3], g[4], g[5]) for g in b if is_notdef(g)]
        gone += len(holes)
        left += sum(1 for g in a if is_notdef(g))

        def at_hole(g):
            return g[0] == " " and any(abs(g[2] - x) <= args.tolerance and abs(g[3] - y) <= args.tolerance
                                       for x, y in holes)
        kept_b = [g for g in b if not is_notdef(g)]
        kept_a = [g for g in a if not is_notdef(g) and not at_hole(g)]
        if len(kept_b) != len(kept_a):
            print(f"page {page}: {len(kept_b)} glyphs before, {len(kept_a)} after")
            moved += abs(len(kept_b) - len(kept_a))
        for gb, ga in zip(kept_b, kept_a):
            if (ga[0] == " " and is_stand_in(gb) and abs(gb[2] - ga[2]) <= args.tolerance
                    and abs(gb[3] - ga[3]) <= args.tolerance):
                gone += 1
                stand_ins += 1
                boxes[page].append((gb[2], gb[3], gb[4], gb[5]))
                continue
            compared += 1
            if gb[1] != ga[1] or abs(gb[2] - ga[2]) > args.tolerance or abs(gb[3] - ga[3]) > args.tolerance:
                moved += 1
                if moved <= 20:
                    print(f"page {page}: {gb[1]} at {gb[2]:.3f} {gb[3]:.3f} is now {ga[1]} at {ga[2]:.3f} {ga[3]:.3f}")
    print(f"layout: {compared} glyphs compared, {moved} moved, {left} .notdef after, {gone} removed or blanked"
          f" ({stand_ins} drawn by a stand-in glyph before)")
    outside = 0
    if args.render:
        differ, outside = render_check(args.before, args.after, boxes)
        print(f"render: {differ} pixels differ, {outside} outside the removed glyphs")
    return 1 if moved or left or outside else 0


if __name__ == "__main__":
    sys.exit(main())

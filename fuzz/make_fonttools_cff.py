#!/usr/bin/python3
"""Writes the name-keyed CFF program that fontTools' subsetter makes of a small
OpenType font (FontBuilder), as WeasyPrint embeds its fonts: glyph ids kept
(retain_gids), the glyphs not kept emptied, a custom charset. The result is
the "CFF " table alone, the way the PDF/A-1 conversion unwraps such programs.

    make_fonttools_cff.py --seed DIR   writes DIR/<sha1> with the byte that
                                       picks the PDF/A CFF reader of fuzz_fonts
    make_fonttools_cff.py --cpp        prints the bytes as a C++ initializer

Exits 77 when fontTools is missing.
"""
import argparse
import hashlib
import io
import os
import sys

try:
    from fontTools import subset
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    from fontTools.ttLib import TTFont
except ImportError:
    print("SKIP: fontTools missing")
    sys.exit(77)

GLYPHS = [".notdef", "space", "A", "B", "uni2192", "one", "Fira.alt"]
KEPT = ["A", "uni2192", "one"]


def box(width, top):
    pen = T2CharStringPen(width, None)
    pen.moveTo((50, 0))
    pen.lineTo((width - 50, 0))
    pen.lineTo((width - 50, top))
    pen.lineTo((50, top))
    pen.closePath()
    return pen.getCharString()


def program():
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(GLYPHS)
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x42: "B", 0x2192: "uni2192", 0x31: "one"})
    widths = {".notdef": 500, "space": 250, "A": 600, "B": 620, "uni2192": 800, "one": 556, "Fira.alt": 600}
    charstrings = {}
    for name in GLYPHS:
        if name == "space":
            pen = T2CharStringPen(widths[name], None)
            charstrings[name] = pen.getCharString()
        else:
            charstrings[name] = box(widths[name], 700)
    fb.setupCFF("TestSans-Regular", {"FullName": "Test Sans Regular"}, charstrings, {})
    fb.setupHorizontalMetrics({name: (widths[name], 50) for name in GLYPHS})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Test Sans", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    whole = io.BytesIO()
    fb.save(whole)
    font = TTFont(io.BytesIO(whole.getvalue()))
    options = subset.Options(retain_gids=True, notdef_outline=True, ignore_missing_glyphs=True)
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=KEPT)
    subsetter.subset(font)
    out = io.BytesIO()
    font.save(out)
    return TTFont(io.BytesIO(out.getvalue())).reader["CFF "]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed")
    parser.add_argument("--cpp", action="store_true")
    args = parser.parse_args()
    data = program()
    if args.seed:
        seed = bytes([1]) + data
        path = os.path.join(args.seed, hashlib.sha1(seed).hexdigest())
        with open(path, "wb") as f:
            f.write(seed)
        print(path)
    if args.cpp:
        for i in range(0, len(data), 16):
            print("    " + ", ".join(f"0x{b:02X}" for b in data[i:i + 16]) + ",")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The CFF rewrites against fontTools on the same programs: cuts a CJK
program from NotoSansCJK-Regular.ttc (glyph 0 and the first 1,200 glyphs of
its largest Font DICT, desubroutinized by fontTools' subsetter) and a Latin
one from NimbusSans-Regular.otf (every glyph but space), runs
pdfa_cff_append_bench on them (set_charstring_widths of glyphs 1-1000 and
try_append_blank_glyph) and times fontTools' cffLib decompile plus compile
of each program in-process (the interpreter's start-up and the file reads
excluded). Goal: each rewrite at least as fast as fontTools.

The CID-keyed cut is also given as a name-keyed program (its one Private
DICT moved into the Top DICT by cffLib), the layout the rewrite was first
measured on; both rows have the goal.

    cff_append_bench.py [--bench build/rel/bench/pdfa_cff_append_bench]

Exits 77 without fontTools, the fonts or the benchmark program, 1 when a
goal is missed.
"""
import argparse
import io
import json
import os
import subprocess
import sys
import tempfile
import timeit

try:
    from fontTools import subset
    from fontTools.cffLib import CFFFontSet
    from fontTools.ttLib import TTFont
except ImportError:
    print("SKIP: no python3-fonttools")
    sys.exit(77)

CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
LATIN = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"


def cut(font, keep):
    opts = subset.Options()
    opts.layout_features = []
    opts.notdef_outline = True
    opts.desubroutinize = True
    opts.glyph_names = True
    opts.drop_tables += ["GSUB", "GPOS", "GDEF", "BASE", "VORG", "vmtx", "vhea"]
    sub = subset.Subsetter(opts)
    sub.populate(gids=keep)
    sub.subset(font)
    return font.getTableData("CFF ")


def cjk_programs():
    font = TTFont(CJK, fontNumber=0)
    top = font["CFF "].cff.topDictIndex[0]
    counts = {}
    for g in range(len(top.charset)):
        counts[top.FDSelect[g]] = counts.get(top.FDSelect[g], 0) + 1
    largest = max(counts, key=counts.get)
    keep = [0] + [g for g in range(1, len(top.charset)) if top.FDSelect[g] == largest][:1200]
    cid = cut(font, keep)
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    private = top.FDArray[top.FDSelect[1]].Private
    for name in top.CharStrings.keys():
        top.CharStrings[name].private = private
    top.Private = private
    top.CharStrings.fdSelect = None
    top.CharStrings.fdArray = None
    for key in ("ROS", "CIDCount", "FDArray", "FDSelect", "CIDFontVersion", "CIDFontRevision", "CIDFontType",
                "UIDBase"):
        if hasattr(top, key):
            delattr(top, key)
        top.rawDict.pop(key, None)
    out = io.BytesIO()
    cff.compile(out, font)
    return cid, out.getvalue()


def latin_program():
    font = TTFont(LATIN)
    order = font.getGlyphOrder()
    return cut(font, [g for g, name in enumerate(order) if name != "space"])


class _NoBBoxes:
    """What cffLib's compile asks of its font: no bounding boxes recomputed
    (the cheaper way for fontTools)."""
    recalcBBoxes = False


def fonttools_ms(data, charstrings):
    """cffLib's decompile and compile of the program; with `charstrings`
    every charstring is decompiled too, as changing a width needs."""
    def round_trip():
        cff = CFFFontSet()
        cff.decompile(io.BytesIO(data), None)
        if charstrings:
            top = cff.topDictIndex[0]
            for name in top.CharStrings.keys():
                top.CharStrings[name].decompile()
        cff.compile(io.BytesIO(), _NoBBoxes())

    n = 3
    return min(timeit.repeat(round_trip, number=n, repeat=3)) / n * 1e3


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default=os.path.join(root, "build", "rel", "bench", "pdfa_cff_append_bench"))
    args = ap.parse_args()
    for path in (CJK, LATIN, args.bench):
        if not os.path.exists(path):
            print("SKIP: %s missing" % path)
            return 77
    cid, named = cjk_programs()
    latin = latin_program()
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        for var, data in (("CFF_APPEND_CJK", named), ("CFF_APPEND_CJK_CID", cid), ("CFF_APPEND_LATIN", latin)):
            path = os.path.join(tmp, var.lower() + ".cff")
            open(path, "wb").write(data)
            env[var] = path
        res = subprocess.run([args.bench, "--benchmark_format=json", "--benchmark_min_time=0.5"], env=env,
                             capture_output=True, text=True, check=True)
    ours = {b["name"]: b for b in json.loads(res.stdout)["benchmarks"]}
    rows = [("set_charstring_widths, 1,000 glyphs, CJK name-keyed", "BM_SetCharstringWidthsCjk", named),
            ("set_charstring_widths, 1,000 glyphs, CJK CID-keyed", "BM_SetCharstringWidthsCjkCid", cid),
            ("try_append_blank_glyph, Latin", "BM_AppendBlankGlyphLatin", latin)]
    missed = False
    for label, name, data in rows:
        b = ours[name]
        theirs = fonttools_ms(data, False)
        theirs_decompiled = fonttools_ms(data, True)
        ratio = b["real_time"] / theirs
        result = "result" if b.get("ok") else "no result"
        goal = ratio <= 1.0
        # A row without a result has not done the work it is timed for.
        missed = missed or not goal or not b.get("ok")
        print("%s (%d bytes): ours %.2f ms (%s); fontTools decompile+compile %.1f ms (%.1f ms with every "
              "charstring decompiled); ratio %.3f%s" % (label, len(data), b["real_time"], result, theirs,
                                                        theirs_decompiled, ratio, "" if goal else " MISSED"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())

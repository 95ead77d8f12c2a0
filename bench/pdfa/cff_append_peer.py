#!/usr/bin/python3
"""Checks the CFF rewrites with fontTools as the independent reader: for the
14 standard CFF programs (and any bare CFF files given),
set_charstring_widths of glyphs 1-10 to 500, 32767 + 500 and -40000 (as
pdfa_type1_dump cff-widths writes them) must either give no result or a
program that fontTools' cffLib decompiles with the same glyph count and
charset, whose glyphs 1-10 have the requested width (T2WidthExtractor) and
whose every other glyph draws the same outline (RecordingPen) as before;
and try_append_blank_glyph (width 278) must refuse exactly the programs that
have a space glyph and otherwise add an empty "space" of width 278 with
every old glyph unchanged.

    cff_append_peer.py [--dump build/ci/bench/pdfa_type1_dump] [FILE.cff...]

Exits 77 when fontTools or the dump program is missing, 1 on any difference.
"""
import argparse
import io
import os
import subprocess
import sys
import tempfile

try:
    from fontTools.cffLib import CFFFontSet
    from fontTools.misc.psCharStrings import T2WidthExtractor
    from fontTools.pens.recordingPen import RecordingPen
except ImportError:
    print("SKIP: fontTools missing")
    sys.exit(77)


def load(path):
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(open(path, "rb").read()), None)
    return cff[cff.fontNames[0]]


def width(top, name):
    cs = top.CharStrings[name]
    priv = cs.private
    extractor = T2WidthExtractor(getattr(priv, "Subrs", []), top.GlobalSubrs,
                                 getattr(priv, "nominalWidthX", 0), getattr(priv, "defaultWidthX", 0))
    extractor.execute(cs)
    return extractor.width


def outline(top, name):
    pen = RecordingPen()
    top.CharStrings[name].draw(pen)
    return pen.value


def main():
    ap = argparse.ArgumentParser()
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--dump", default=os.path.join(root, "build", "ci", "bench", "pdfa_type1_dump"))
    ap.add_argument("programs", nargs="*")
    args = ap.parse_args()
    if not os.path.exists(args.dump):
        print("SKIP: dump program missing")
        return 77
    failed = checked = refused = 0
    with tempfile.TemporaryDirectory() as tmp:
        programs = list(args.programs)
        for n in range(14):
            path = os.path.join(tmp, "std%d.cff" % n)
            subprocess.run([args.dump, "std-cff", str(n), path], check=True)
            programs.append(path)
        for path in programs:
            before = load(path)
            order = before.charset
            for wanted in (500, 32767 + 500, -40000):
                out = os.path.join(tmp, "out.cff")
                res = subprocess.run([args.dump, "cff-widths", path, out, str(wanted)], capture_output=True,
                                     text=True, check=True).stdout.strip()
                label = "%s width %d" % (os.path.basename(path), wanted)
                if res.startswith("none"):
                    refused += 1
                    print("%s: no result" % label)
                    continue
                problems = []
                after = load(out)
                if after.charset != order:
                    problems.append("charset differs")
                for gid, name in enumerate(order):
                    if 1 <= gid <= 10:
                        w = width(after, name)
                        if abs(w - wanted) > 1e-6:
                            problems.append("%s: width %r" % (name, w))
                    elif outline(after, name) != outline(before, name) or width(after, name) != width(before, name):
                        problems.append("%s changed" % name)
                checked += 1
                for p in problems[:5]:
                    print("%s: %s" % (label, p))
                failed += bool(problems)
            # The appended blank glyph: refused exactly when the program is
            # CID-keyed (kind 1) or has a space glyph already (kind 5).
            out = os.path.join(tmp, "blank.cff")
            res = subprocess.run([args.dump, "cff-blank", path, out, "278"], capture_output=True, text=True,
                                 check=True).stdout.strip()
            label = "%s blank glyph" % os.path.basename(path)
            if res.startswith("none"):
                refused += 1
                expected = "none 1" if hasattr(before, "ROS") else "none 5" if "space" in order else None
                if res != expected:
                    print("%s: %s" % (label, res))
                    failed += 1
                continue
            after = load(out)
            problems = []
            if after.charset != order + ["space"]:
                problems.append("charset %s" % after.charset[-3:])
            elif width(after, "space") != 278 or outline(after, "space"):
                problems.append("space: width %r, outline %r" % (width(after, "space"), outline(after, "space")))
            for name in order:
                if outline(after, name) != outline(before, name) or width(after, name) != width(before, name):
                    problems.append("%s changed" % name)
            checked += 1
            for p in problems[:5]:
                print("%s: %s" % (label, p))
            failed += bool(problems)
    print("%d rewrites read back by cffLib, %d refused, %d with differences" % (checked, refused, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Checks the CFF rewrites with fontTools as the independent reader: for the
14 standard CFF programs (and any bare CFF files given),
set_charstring_widths of glyphs 1-10 to 500, 32767 + 500 and -40000, and of
every glyph but .notdef to 611 and to 611.5 (as pdfa_type1_dump cff-widths
writes them), must either give no result or a program that fontTools' cffLib
decompiles with the same glyph count and charset, whose rewritten glyphs
have the requested width (T2WidthExtractor) and draw the outline
(RecordingPen) they drew, and whose every other glyph is as before; the
standard programs must not refuse the widths 500, 611 and 611.5;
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


def notdef_only_program():
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    from fontTools import subset
    from fontTools.ttLib import TTFont
    fb = FontBuilder(1000, isTTF=False)
    names = [".notdef", "A", "B"]
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({65: "A", 66: "B"})
    charstrings = {}
    for i, n in enumerate(names):
        pen = T2CharStringPen(400 + 100 * i, None)
        pen.moveTo((20, 0))
        pen.lineTo((300 + 20 * i, 0))
        pen.lineTo((150, 600))
        pen.closePath()
        charstrings[n] = pen.getCharString()
    fb.setupCFF("NotdefOnly", {"FullName": "NotdefOnly"}, charstrings, {"defaultWidthX": 400, "nominalWidthX": 450})
    fb.setupHorizontalMetrics({n: (400 + 100 * i, 0) for i, n in enumerate(names)})
    fb.setupHorizontalHeader()
    fb.setupNameTable({"familyName": "NotdefOnly", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    buf = io.BytesIO()
    fb.save(buf)
    font = TTFont(io.BytesIO(buf.getvalue()))
    options = subset.Options()
    options.notdef_outline = True
    sub = subset.Subsetter(options)
    sub.populate(glyphs=[".notdef"])
    sub.subset(font)
    return font.getTableData("CFF ")


def report(label, problems):
    for p in problems[:5]:
        print("%s: %s" % (label, p))
    return bool(problems)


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
            every = len(order) - 1
            for wanted, last in ((500, 10), (32767 + 500, 10), (-40000, 10), (611, every), (611.5, every)):
                out = os.path.join(tmp, "out.cff")
                res = subprocess.run([args.dump, "cff-widths", path, out, repr(wanted), "1", str(last)],
                                     capture_output=True, text=True, check=True).stdout.strip()
                label = "%s width %r of glyphs 1-%d" % (os.path.basename(path), wanted, last)
                if res.startswith("none"):
                    refused += 1
                    print("%s: no result" % label)
                    if path.startswith(tmp) and wanted in (500, 611, 611.5):
                        failed += 1
                    continue
                problems = []
                after = load(out)
                if after.charset != order:
                    problems.append("charset differs")
                for gid, name in enumerate(order):
                    if 1 <= gid <= last:
                        w = width(after, name)
                        if abs(w - wanted) > 1e-6:
                            problems.append("%s: width %r" % (name, w))
                        if outline(after, name) != outline(before, name):
                            problems.append("%s: outline changed" % name)
                    elif outline(after, name) != outline(before, name) or width(after, name) != width(before, name):
                        problems.append("%s changed" % name)
                checked += 1
                failed += report(label, problems)
            if hasattr(before, "ROS"):
                # duplicate_blank_cid_zero: one glyph more, the new CID, glyph
                # 0's outline and width.
                out = os.path.join(tmp, "cid.cff")
                res = subprocess.run([args.dump, "cff-cid", path, out, "1"], capture_output=True, text=True,
                                     check=True).stdout.strip()
                label = "%s blank CID" % os.path.basename(path)
                if not res.startswith("ok"):
                    print("%s: %s" % (label, res))
                    failed += 1
                else:
                    cid = int(res.split()[1])
                    after = load(out)
                    new = after.charset[-1]
                    problems = []
                    if after.charset[:-1] != order or new != "cid%05d" % cid:
                        problems.append("charset ends %s, CID %d" % (after.charset[-2:], cid))
                    if outline(after, new) != outline(before, order[0]) or width(after, new) != width(before, order[0]):
                        problems.append("the copy draws otherwise than glyph 0")
                    for name in order:
                        if outline(after, name) != outline(before, name):
                            problems.append("%s changed" % name)
                    checked += 1
                    failed += report(label, problems)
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
            failed += report(label, problems)
        # duplicate_single_notdef on a one-glyph program that fontTools'
        # subsetter makes (--glyphs=.notdef) of a font FontBuilder writes.
        one = os.path.join(tmp, "notdef.cff")
        open(one, "wb").write(notdef_only_program())
        out = os.path.join(tmp, "dup.cff")
        res = subprocess.run([args.dump, "cff-notdef", one, out], capture_output=True, text=True,
                             check=True).stdout.strip()
        if not res.startswith("ok"):
            print("duplicate_single_notdef: %s" % res)
            failed += 1
        else:
            before, after = load(one), load(out)
            if after.charset != [".notdef", "pdfaGlyphZero"] or \
                    outline(after, "pdfaGlyphZero") != outline(before, ".notdef") or \
                    width(after, "pdfaGlyphZero") != width(before, ".notdef") or \
                    outline(after, ".notdef") != outline(before, ".notdef"):
                print("duplicate_single_notdef: charset %s" % after.charset)
                failed += 1
            else:
                checked += 1
                print("duplicate_single_notdef: .notdef copied as pdfaGlyphZero (outline and width %r equal)" %
                      width(after, "pdfaGlyphZero"))
    print("%d rewrites read back by cffLib, %d refused, %d with differences" % (checked, refused, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

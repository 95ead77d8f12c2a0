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
every old glyph unchanged. FreeType (FT_New_Memory_Face, through the dump
program) must open every rewrite with cffLib's glyph count (for a
CID-keyed program the highest CID plus one).

inline_encoding_supplements runs on a program cffLib writes (a URW face cut
by make_cff_supplements.py; cffLib writes no supplements, so they are added
in the room its format 0 encoding takes): FreeType's custom-encoding map
(freetype-py) of the result must be the input's with each moved glyph's old
code gone, and where no supplement is left cffLib must read the same
encoding, the same charset and the same outlines.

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
    from fontTools.misc.psCharStrings import T2OutlineExtractor, T2WidthExtractor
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


def run_glyph(top, name):
    """The glyph's outline (RecordingPen) and width from one run of
    fontTools' Type 2 interpreter: T2OutlineExtractor is the
    T2WidthExtractor that also draws, the one T2CharString.draw runs."""
    cs = top.CharStrings[name]
    priv = cs.private
    pen = RecordingPen()
    extractor = T2OutlineExtractor(pen, getattr(priv, "Subrs", []), top.GlobalSubrs,
                                   getattr(priv, "nominalWidthX", 0), getattr(priv, "defaultWidthX", 0))
    extractor.execute(cs)
    return pen.value, extractor.width


class Drawn:
    """A program's outlines and widths as cffLib reads them, each glyph run
    once for both: the input's are compared with those of each of its seven
    rewrites, and running the glyphs again for each, and twice for a width
    and an outline, was most of this script's time."""

    def __init__(self, top):
        self.top, self.glyphs = top, {}

    def outline(self, name):
        return self.glyph(name)[0]

    def width(self, name):
        return self.glyph(name)[1]

    def glyph(self, name):
        if name not in self.glyphs:
            self.glyphs[name] = run_glyph(self.top, name)
        return self.glyphs[name]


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


def freetype_count(dump, path):
    """FreeType's glyph count of the program, or None when it refuses it."""
    res = subprocess.run([dump, "freetype", path], capture_output=True, text=True)
    return int(res.stdout.split()[1]) if res.returncode == 0 else None


def glyph_count(top):
    """FreeType's count for the program cffLib read: the glyphs, or for a
    CID-keyed program the highest CID plus one (its glyph ids are CIDs)."""
    if hasattr(top, "ROS"):
        return max(int(name[3:]) for name in top.charset[1:]) + 1 if len(top.charset) > 1 else 1
    return len(top.charset)


def custom_encoding(path):
    """Code to glyph name through FreeType's Adobe custom charmap."""
    import freetype
    face = freetype.Face(path)
    face.select_charmap(freetype.FT_ENCODING_ADOBE_CUSTOM)
    out = {}
    for code in range(256):
        gid = face.get_char_index(code)
        if gid:
            out[code] = face.get_glyph_name(gid).decode()
    return out


def check_supplements(dump, tmp):
    """inline_encoding_supplements against a cffLib-written program whose
    supplements are 0xE9 -> eacute and 0x82 -> quotesinglbase. Gives
    (checked, failed), or None when freetype-py is missing."""
    try:
        import freetype  # noqa: F401
    except ImportError:
        print("SKIP: inline_encoding_supplements: freetype-py missing (the only reader of supplements here)")
        return None
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_cff_supplements
    urw = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
    if not os.path.exists(urw):
        print("SKIP: inline_encoding_supplements: fonts-urw-base35 missing")
        return None
    program, _, main = make_cff_supplements.program(urw)
    src = os.path.join(tmp, "supplements.cff")
    open(src, "wb").write(program)
    before = custom_encoding(src)
    supplements = make_cff_supplements.SUPPLEMENTS
    want_before = {code: name for name, code in main.items()}
    want_before.update(supplements)
    if before != want_before:
        print("inline_encoding_supplements: FreeType reads the input as %r" % before)
        return 0, 1
    checked = failed = 0
    # (codes shown, whether a supplement moves): a supplement whose code is
    # shown moves unless its glyph's own code is shown too.
    for codes in ({0xE9, 0x82}, {0xE9}, set(), {0xE9, main["eacute"]}, {0x82, 0x41}):
        moved = {code: name for code, name in supplements.items() if code in codes and main[name] not in codes}
        label = "inline_encoding_supplements of codes %s" % (",".join("%02X" % c for c in sorted(codes)) or "-")
        out = os.path.join(tmp, "inline.cff")
        res = subprocess.run([dump, "cff-inline", src, out, ",".join("%x" % c for c in sorted(codes)) or "-"],
                             capture_output=True, text=True, check=True).stdout.strip()
        if not moved:
            if res != "none":
                print("%s: %s where nothing moves" % (label, res))
                failed += 1
            else:
                checked += 1
            continue
        if not res.startswith("ok"):
            print("%s: %s" % (label, res))
            failed += 1
            continue
        problems = []
        want = dict(want_before)
        for code, name in moved.items():
            del want[main[name]]
        after = custom_encoding(out)
        if after != want:
            problems.append("FreeType reads %r, expected %r" % (after, want))
        if freetype_count(dump, out) != len(main) + 1:
            problems.append("FreeType glyph count %r" % freetype_count(dump, out))
        if set(supplements) - set(moved):
            print("%s: a supplement stays, which cffLib cannot read; FreeType alone" % label)
        else:
            old, new = load_with_standard_encoding(program), load(out)
            if new.charset != old.charset:
                problems.append("charset %r" % new.charset)
            enc = {code: name for code, name in enumerate(new.Encoding) if name != ".notdef"}
            if enc != want:
                problems.append("cffLib reads %r" % enc)
            for name in old.charset:
                if outline(new, name) != outline(old, name) or width(new, name) != width(old, name):
                    problems.append("%s changed" % name)
        checked += 1
        failed += report(label, problems)
    return checked, failed


def load_with_standard_encoding(data):
    """The input with its encoding offset replaced by 0 (cffLib reads no
    supplements), for the outlines and widths to compare."""
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(data), None)
    top = cff[cff.fontNames[0]]
    top.rawDict["Encoding"] = 0
    return top


def cid_cut(tmp):
    """A CID-keyed program over several Font DICTs whose Private DICTs have
    different defaultWidthX and nominalWidthX (Latin, kana, hanzi and
    hangul of Noto Sans CJK, cut by fontTools' subsetter), or None without
    fonts-noto-cjk."""
    noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
    if not os.path.exists(noto):
        print("SKIP: the several-Font-DICT CID-keyed program: fonts-noto-cjk missing")
        return None
    from fontTools import subset
    from fontTools.ttLib import TTFont
    font = TTFont(noto, fontNumber=0)
    opts = subset.Options()
    opts.notdef_outline = True
    opts.layout_features = []
    sub = subset.Subsetter(opts)
    sub.populate(text="AaBb0123 ,.;!? \u3042\u3044\u3046\u30a2\u30a4\u30a6 \u4e2d\u6587\u5b57\u6f22 \ud55c\uad6d")
    sub.subset(font)
    out = io.BytesIO()
    font["CFF "].cff.compile(out, font)
    path = os.path.join(tmp, "noto-cid.cff")
    open(path, "wb").write(out.getvalue())
    top = load(path)
    bases = {(getattr(fd.Private, "defaultWidthX", 0), getattr(fd.Private, "nominalWidthX", 0)) for fd in top.FDArray}
    print("CID-keyed cut: %d glyphs, %d Font DICTs, %d width bases" % (len(top.charset), len(top.FDArray), len(bases)))
    return path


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
        cid = cid_cut(tmp)
        if cid:
            programs.append(cid)
        for n in range(14):
            path = os.path.join(tmp, "std%d.cff" % n)
            subprocess.run([args.dump, "std-cff", str(n), path], check=True)
            programs.append(path)
        for path in programs:
            before = load(path)
            drawn = Drawn(before)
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
                after_drawn = Drawn(after)
                if after.charset != order:
                    problems.append("charset differs")
                if freetype_count(args.dump, out) != glyph_count(after):
                    problems.append("FreeType glyph count %r" % freetype_count(args.dump, out))
                for gid, name in enumerate(order):
                    if 1 <= gid <= last:
                        w = after_drawn.width(name)
                        if abs(w - wanted) > 1e-6:
                            problems.append("%s: width %r" % (name, w))
                        if after_drawn.outline(name) != drawn.outline(name):
                            problems.append("%s: outline changed" % name)
                    elif after_drawn.glyph(name) != drawn.glyph(name):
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
                    after_drawn = Drawn(after)
                    new = after.charset[-1]
                    problems = []
                    if freetype_count(args.dump, out) != glyph_count(after):
                        problems.append("FreeType glyph count %r" % freetype_count(args.dump, out))
                    if after.charset[:-1] != order or new != "cid%05d" % cid:
                        problems.append("charset ends %s, CID %d" % (after.charset[-2:], cid))
                    if after_drawn.glyph(new) != drawn.glyph(order[0]):
                        problems.append("the copy draws otherwise than glyph 0")
                    for name in order:
                        if after_drawn.outline(name) != drawn.outline(name):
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
            after_drawn = Drawn(after)
            problems = []
            if freetype_count(args.dump, out) != glyph_count(after):
                problems.append("FreeType glyph count %r" % freetype_count(args.dump, out))
            if after.charset != order + ["space"]:
                problems.append("charset %s" % after.charset[-3:])
            elif after_drawn.width("space") != 278 or after_drawn.outline("space"):
                problems.append("space: width %r, outline %r" % (after_drawn.width("space"),
                                                                 after_drawn.outline("space")))
            for name in order:
                if after_drawn.glyph(name) != drawn.glyph(name):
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
            if freetype_count(args.dump, out) != 2 or after.charset != [".notdef", "pdfaGlyphZero"] or \
                    outline(after, "pdfaGlyphZero") != outline(before, ".notdef") or \
                    width(after, "pdfaGlyphZero") != width(before, ".notdef") or \
                    outline(after, ".notdef") != outline(before, ".notdef"):
                print("duplicate_single_notdef: charset %s" % after.charset)
                failed += 1
            else:
                checked += 1
                print("duplicate_single_notdef: .notdef copied as pdfaGlyphZero (outline and width %r equal)" %
                      width(after, "pdfaGlyphZero"))
        supplements = check_supplements(args.dump, tmp)
        if supplements is not None:
            checked += supplements[0]
            failed += supplements[1]
    print("%d rewrites read back by cffLib and FreeType, %d refused, %d with differences" % (checked, refused, failed))
    if failed:
        return 1
    return 77 if supplements is None else 0


if __name__ == "__main__":
    sys.exit(main())

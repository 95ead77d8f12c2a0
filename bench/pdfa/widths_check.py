#!/usr/bin/python3
"""The width lookups of the PDF/A font repairs against fontTools.

For each face given (default: every .ttf of /usr/share/fonts/truetype/liberation2
and every .otf of /usr/share/fonts/opentype/urw-base35) and two encodings
(WinAnsiEncoding for codes 0 to 255, and a /Differences list for the codes it
names), pdfa_widths_dump's widths are compared with the ones computed here
from fontTools alone: the glyph through the encoding and the face's (3,1)
cmap or its glyph names, then hmtx x 1000 / unitsPerEm for TrueType outlines
and the Type 2 charstring width x 1000 x FontMatrix[0] for CFF outlines. A
code that reaches no glyph takes .notdef's width, as viewers draw it; a CFF
program with an encoding of its own draws by it.
Widths are rounded half away from zero and must agree within 0.5.

The URW Type 1 programs (every .t1 of /usr/share/fonts/type1/urw-base35) are
measured by their .afm files: the glyph by the Differences name, else by the
program's own encoding for a FontSpecific font (the .afm's C codes), else by
the glyph-list name of the code's WinAnsiEncoding character ("uniXXXX" when it
has none); its WX, or no width when the .afm has no such glyph. The .afm lists
no .notdef: its width is the hsbw of the program's .notdef (fontTools t1Lib).
A code both sides give no width agrees.

usage: widths_check.py BUILD_DIR [FONT...]    exit 0 all agree, 1 differences, 77 no fontTools
"""
import glob
import math
import os
import subprocess
import sys

try:
    from fontTools.ttLib import TTFont
    from fontTools.misc.psCharStrings import T2WidthExtractor
    from fontTools import agl
    from fontTools.t1Lib import T1Font
except ImportError:
    print("SKIP: python3-fonttools is not installed")
    sys.exit(77)

DIFFERENCES = {65: "B", 66: "A", 67: "Euro", 68: ".notdef", 70: "uni0041", 97: "eacute", 98: "fi",
               99: "hyphen", 100: "space", 101: "quotesingle", 102: "Aring"}


def round_half_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


class Peer:
    def __init__(self, path):
        self.font = TTFont(path)
        self.upem = self.font["head"].unitsPerEm
        self.cmap = self.font["cmap"].getcmap(3, 1)
        self.cmap = self.cmap.cmap if self.cmap else {}
        self.order = self.font.getGlyphOrder()
        self.cff = None
        if "CFF " in self.font:
            cff = self.font["CFF "].cff
            self.cff = cff[cff.fontNames[0]]
            self.gsubrs = cff.GlobalSubrs
        # A CFF program with an encoding of its own (the symbol faces) draws
        # by that encoding, whatever the font dictionary says.
        enc = getattr(self.cff, "Encoding", None) if self.cff is not None else None
        self.builtin = enc if isinstance(enc, list) else None

    def width(self, glyph):
        if self.cff is None:
            return self.font["hmtx"][glyph][0] * 1000.0 / self.upem
        cs = self.cff.CharStrings[glyph]
        priv = cs.private
        extractor = T2WidthExtractor(getattr(priv, "Subrs", []), self.gsubrs,
                                     math.trunc(priv.nominalWidthX), math.trunc(priv.defaultWidthX))
        extractor.execute(cs)
        return extractor.width * 1000.0 * self.cff.FontMatrix[0]

    def by_char(self, ch):
        if not ch:
            return None
        if ord(ch) in self.cmap:
            return self.cmap[ord(ch)]
        # A character the Unicode cmap lacks is drawn by its glyph-list name.
        name = agl.UV2AGL.get(ord(ch))
        return name if name in self.order else None

    def by_name(self, name):
        if name in self.order:
            return name
        ch = agl.toUnicode(name)
        return self.by_char(ch) if len(ch) == 1 else None

    def builtin_glyph(self, code):
        if self.builtin is None or self.builtin[code] == ".notdef":
            return None
        return self.builtin[code]

    def win(self, code):
        if self.builtin_glyph(code):
            return self.width(self.builtin_glyph(code))
        if code == 0xAD:
            ch = "-"
        else:
            try:
                ch = bytes([code]).decode("cp1252")
            except UnicodeDecodeError:
                ch = None
        return self.width(self.by_char(ch) or ".notdef")

    def diff(self, code):
        if self.builtin_glyph(code):
            return self.width(self.builtin_glyph(code))
        return self.width(self.by_name(DIFFERENCES[code]) or ".notdef")


class AfmPeer:
    """Widths of a Type 1 program from its .afm (and .notdef's from the program)."""

    def __init__(self, path):
        self.by_name, self.by_code = {}, {}
        self.font_specific = False
        with open(os.path.splitext(path)[0] + ".afm", encoding="latin-1") as afm:
            for line in afm:
                if line.startswith("EncodingScheme") and "FontSpecific" in line:
                    self.font_specific = True
                if not line.startswith("C "):
                    continue
                fields = dict(f.strip().split(" ", 1) for f in line.split(";") if " " in f.strip())
                name, wx, code = fields.get("N"), float(fields["WX"]), int(fields["C"])
                self.by_name[name] = wx
                if code >= 0:
                    self.by_code[code] = name
        font = T1Font(path)
        font.parse()
        notdef = font["CharStrings"][".notdef"]
        notdef.decompile()
        program = notdef.program
        self.notdef = program[program.index("hsbw") - 1] if "hsbw" in program else 0
        self.scale = font["FontMatrix"][0] * 1000.0

    def width_of(self, name):
        if name == ".notdef":
            return self.notdef * self.scale
        return self.by_name.get(name)

    def win(self, code):
        if self.font_specific and code in self.by_code:
            return self.width_of(self.by_code[code])
        try:
            ch = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            ch = "\ufffd"
        name = agl.UV2AGL.get(ord(ch), "uni%04X" % ord(ch))
        if name not in self.by_name:
            # Any other glyph of that character (the full glyph list's names:
            # "onesuperior", "uni00A0"), first in name order.
            same = sorted(n for n in self.by_name if agl.toUnicode(n) == ch)
            name = same[0] if same else name
        return self.width_of(name)

    def diff(self, code):
        return self.width_of(DIFFERENCES[code])


def ours(build, path, mode):
    args = [os.path.join(build, "bench", "pdfa_widths_dump"), path, mode]
    if mode == "diff":
        for code, name in sorted(DIFFERENCES.items()):
            args += [str(code), name]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return {int(c): (None if w == "none" else int(w)) for c, w in (line.split() for line in out.splitlines())}


def main():
    build = sys.argv[1]
    fonts = sys.argv[2:] or sorted(glob.glob("/usr/share/fonts/truetype/liberation2/*.ttf")) + sorted(
        glob.glob("/usr/share/fonts/opentype/urw-base35/*.otf")) + sorted(
        glob.glob("/usr/share/fonts/type1/urw-base35/*.t1"))
    if not fonts:
        print("SKIP: no fonts found")
        return 77
    compared = differing = 0
    for path in fonts:
        peer = AfmPeer(path) if path.endswith(".t1") else Peer(path)
        for mode, codes in (("win", range(256)), ("diff", sorted(DIFFERENCES))):
            got = ours(build, path, mode)
            for code in codes:
                width = getattr(peer, mode)(code)
                want = None if width is None else round_half_away(width)
                compared += 1
                if got[code] is None and want is None:
                    continue
                if got[code] is None or want is None or abs(got[code] - want) > 0.5:
                    differing += 1
                    print(f"{os.path.basename(path)} {mode} {code}: ours {got[code]} fontTools {want}")
    print(f"widths_check: {len(fonts)} faces, {compared} codes compared, {differing} differ")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())

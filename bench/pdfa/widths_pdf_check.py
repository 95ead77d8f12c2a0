#!/usr/bin/python3
"""The width lookups of the PDF/A font repairs on the simple fonts of real
files, against fontTools.

pdfa_widths_dump --pdf lists every simple font with a TrueType or CFF program
(its encoding as the font steps read it, and our width for each code from
FirstChar to LastChar) and writes the program out; here fontTools reads the
program and picks the glyph on its own: a /Differences name, else the base
encoding's character (cp1252 for WinAnsiEncoding and for no base encoding,
mac_roman for MacRomanEncoding), through the (3,1) cmap or the glyph names;
a symbolic TrueType font by (3,0) at 0xF000 + code, then (1,0); a CFF
program with no encoding in the font by its own encoding. Widths: hmtx x
1000 / unitsPerEm, or the charstring width x 1000 x FontMatrix[0]; a code
that reaches no glyph: .notdef's advance for TrueType; for CFF no width,
.notdef's or the truncated defaultWidthX, as the route that reached it says.

usage: widths_pdf_check.py BUILD_DIR [--pick N] [FILE|DIR...]   exit 0/1, 77 without fontTools
"""
import glob
import io
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

try:
    from fontTools.ttLib import TTFont
    from fontTools.cffLib import CFFFontSet
    from fontTools.misc.psCharStrings import T2WidthExtractor
    from fontTools import agl
except ImportError:
    print("SKIP: python3-fonttools is not installed")
    sys.exit(77)

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from fonts_peer import pdfs  # noqa: E402
from widths_check import round_half_away  # noqa: E402


NO_GLYPH = "no glyph"



def char_of(code, base):
    if code == 0xAD and base != "MacRomanEncoding":
        return "-"
    try:
        return bytes([code]).decode("mac_roman" if base == "MacRomanEncoding" else "cp1252")
    except (UnicodeDecodeError, ValueError):
        return None


def cff_width(top, gsubrs, name):
    cs = top.CharStrings[name]
    priv = cs.private
    ext = T2WidthExtractor(getattr(priv, "Subrs", []), gsubrs, math.trunc(priv.nominalWidthX),
                           math.trunc(priv.defaultWidthX))
    ext.execute(cs)
    return ext.width * 1000.0 * (top.FontMatrix[0] if abs(top.FontMatrix[0]) > 2.220446049250313e-16 else 0.001)


class TrueTypePeer:
    def __init__(self, data, symbolic):
        self.font = TTFont(io.BytesIO(data))
        self.symbolic = symbolic
        self.upem = self.font["head"].unitsPerEm
        self.order = set(self.font.getGlyphOrder())
        t = self.font["cmap"].getcmap(3, 1) if "cmap" in self.font else None
        self.u = t.cmap if t else {}
        t = self.font["cmap"].getcmap(3, 0) if "cmap" in self.font else None
        self.s = t.cmap if t else {}
        t = self.font["cmap"].getcmap(1, 0) if "cmap" in self.font else None
        self.m = t.cmap if t else {}

    def glyph(self, code, base, diffs):
        if code in diffs:
            n = diffs[code]
            if n in self.order:
                return n
            ch = agl.toUnicode(n)
            if len(ch) == 1 and ord(ch) in self.u:
                return self.u[ord(ch)]
        if self.symbolic and not diffs and not base:
            return self.s.get(0xF000 + code) or self.m.get(code)
        ch = char_of(code, base)
        if ch and ord(ch) in self.u:
            return self.u[ord(ch)]
        name = agl.UV2AGL.get(ord(ch)) if ch else None
        if name in self.order:
            return name
        if self.symbolic or not base:
            if 0xF000 + code in self.s:
                return self.s[0xF000 + code]
        if not self.u and code in self.m:
            return self.m[code]
        return None

    def width(self, code, base, diffs):
        g = self.glyph(code, base, diffs) or ".notdef"
        return self.font["hmtx"][g][0] * 1000.0 / self.upem


class CffPeer:
    def __init__(self, data):
        if data[:4] == b"OTTO":
            f = TTFont(io.BytesIO(data))
            cff = f["CFF "].cff
        else:
            cff = CFFFontSet()
            cff.decompile(io.BytesIO(data), None)
        self.top = cff[cff.fontNames[0]]
        self.gsubrs = cff.GlobalSubrs
        self.names = set(self.top.CharStrings.keys()) if not hasattr(self.top, "ROS") else set()
        enc = getattr(self.top, "Encoding", "StandardEncoding")
        self.builtin = enc if isinstance(enc, list) else None

    def width(self, code, base, diffs):
        if not self.names:
            return None
        if code in diffs:
            name = diffs[code]
        elif base:
            ch = char_of(code, base)
            name = agl.UV2AGL.get(ord(ch)) if ch else None
        else:
            name = self.builtin[code] if self.builtin else None
            if name is None:
                from fontTools.encodings.StandardEncoding import StandardEncoding
                name = StandardEncoding[code]
        if name not in self.names or name == ".notdef":
            return NO_GLYPH
        return cff_width(self.top, self.gsubrs, name)

    def no_glyph_widths(self):
        """What a code without a glyph may be given: no width, .notdef's, or
        defaultWidthX (truncated), by the route that reached it."""
        priv = self.top.Private
        scale = self.top.FontMatrix[0] * 1000.0 if abs(self.top.FontMatrix[0]) > 2.220446049250313e-16 else 1.0
        return {None, round_half_away(cff_width(self.top, self.gsubrs, ".notdef")),
                round_half_away(math.trunc(priv.defaultWidthX) * scale)}


def main():
    build = sys.argv[1]
    args = sys.argv[2:]
    pick = 40
    if args[:1] == ["--pick"]:
        pick = int(args[1])
        args = args[2:]
    files = list(pdfs(args or [str(corpus_root() / "real")]))
    tool = os.path.join(build, "bench", "pdfa_widths_dump")
    used = compared = differing = failed = 0
    with tempfile.TemporaryDirectory() as out:
        for path in files:
            if used >= pick:
                break
            dump = subprocess.run([tool, "--pdf", path, out], capture_output=True, text=True)
            fonts = []
            for line in dump.stdout.splitlines():
                t = line.split(" ", 5)
                if t[0] == "F":
                    fonts.append({"obj": t[1], "key": t[2], "sym": t[3] == "1", "base": "" if t[4] == "-" else t[4],
                                  "diffs": {}, "w": {}})
                elif t[0] == "D":
                    fonts[-1]["diffs"][int(t[1])] = t[2]
                elif t[0] == "W":
                    fonts[-1]["w"][int(t[1])] = None if t[2] == "none" else int(t[2])
            if not fonts:
                continue
            used += 1
            for f in fonts:
                data = open(os.path.join(out, f["obj"] + ".bin"), "rb").read()
                try:
                    peer = TrueTypePeer(data, f["sym"]) if f["key"] == "FontFile2" else CffPeer(data)
                except Exception as e:  # the peer cannot read the program
                    failed += 1
                    print(f"PEER-FAILED {os.path.basename(path)} {f['obj']}: {type(e).__name__}")
                    continue
                for code, ours in f["w"].items():
                    try:
                        want = peer.width(code, f["base"], f["diffs"])
                    except Exception:
                        want = None
                    compared += 1
                    if want is NO_GLYPH:
                        if ours in peer.no_glyph_widths():
                            continue
                    elif want is not None:
                        want = round_half_away(want)
                        if ours is not None and abs(ours - want) <= 0.5:
                            continue
                    elif ours is None:
                        continue
                    if True:
                        differing += 1
                        print(f"{os.path.basename(path)} {f['obj']} {f['key']} sym={int(f['sym'])} "
                              f"{f['base'] or '-'} {code}: ours {ours} fontTools {want}")
    print(f"widths_pdf_check: {used} files, {compared} codes compared, {differing} differ, {failed} programs "
          "fontTools cannot read")
    return 1 if differing or not used else 0


if __name__ == "__main__":
    sys.exit(main())

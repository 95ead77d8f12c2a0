#!/usr/bin/python3
"""The CIDFont width steps against fontTools, on whole files.

Each file is run through "tt_cid_widths" and "cff_widths" alone
(pdfa_cid_widths_run). pikepdf then reads the output: for every Type0 font
the pages show through Identity-H, every CID the page text uses must have
the width its program gives, within one unit: for CIDFontType2 the hmtx
advance x 1000 / unitsPerEm of its glyph through /CIDToGIDMap, for
CIDFontType0 the CFF charstring width of the glyph the charset names for the
CID x 1000 x FontMatrix[0] (the Font DICT's concatenated with the top one), fontTools
reading the program. A /W whose runs were all "c [w...]" must keep its runs
(first CIDs and lengths) when only values changed. For a file whose fonts
all had right widths before, the output must draw the same: `mutool trace`
glyph positions equal within 0.01 pt and `pdftoppm` pages with AE 0 (right:
every shown CID declared at exactly the program's rounded width; a width
within one unit but not exact, as cairo truncates them, is restated to the
program's and may move glyphs by that unit).

usage: cid_widths_check.py BUILD_DIR PDF...    exit 0 all agree, 1 differences, 77 no fontTools/pikepdf
"""
import io
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import pikepdf
    from fontTools.ttLib import TTFont
    from fontTools.cffLib import CFFFontSet
    from fontTools.misc.psCharStrings import T2WidthExtractor
except ImportError:
    print("SKIP: python3-fonttools or pikepdf is missing")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from widths_check import round_half_away  # noqa: E402


def declared(cidfont):
    dw = cidfont.get("/DW", 1000)
    dw = int(dw) if isinstance(dw, int) or (hasattr(dw, "is_integer") and float(dw) == int(dw)) else 1000
    widths = {}
    w = cidfont.get("/W")
    if w is not None:
        items = list(w)
        i = 0
        while i + 1 < len(items):
            first = int(items[i])
            if isinstance(items[i + 1], pikepdf.Array):
                for k, v in enumerate(items[i + 1]):
                    widths[first + k] = float(v)
                i += 2
            else:
                for c in range(first, int(items[i + 1]) + 1):
                    widths[c] = float(items[i + 2])
                i += 3
    return dw, widths


def w_shape(cidfont):
    w = cidfont.get("/W")
    if w is None:
        return None
    items, shape, i = list(w), [], 0
    while i + 1 < len(items):
        if isinstance(items[i + 1], pikepdf.Array):
            shape.append((int(items[i]), len(items[i + 1])))
            i += 2
        else:
            return None  # a range run: not the shape this check follows
    return shape


def used_cids(pdf):
    """(Type0 font objgen) -> set of CIDs shown through Identity-H on the pages."""
    used = {}
    for page in pdf.pages:
        fonts = page.get("/Resources", {}).get("/Font", {})
        current = None
        try:
            ops = pikepdf.parse_content_stream(page)
        except Exception:
            continue
        for operands, op in ops:
            op = str(op)
            if op == "Tf":
                f = fonts.get(str(operands[0]))
                current = f if f is not None and f.get("/Subtype") == "/Type0" and \
                    str(f.get("/Encoding")) == "/Identity-H" else None
            elif op in ("Tj", "TJ", "'", '"') and current is not None:
                strings = operands[0] if op == "TJ" else [operands[-1]]
                for s in strings:
                    if isinstance(s, pikepdf.String):
                        b = bytes(s)
                        used.setdefault(current.objgen, set()).update(
                            (b[i] << 8) | b[i + 1] for i in range(0, len(b) - 1, 2))
    return used


class TrueTypeProgram:
    def __init__(self, data, cidfont):
        self.font = TTFont(io.BytesIO(data))
        self.upem = self.font["head"].unitsPerEm
        self.order = self.font.getGlyphOrder()
        m = cidfont.get("/CIDToGIDMap")
        self.map = None if m is None or isinstance(m, pikepdf.Name) else bytes(m.read_bytes())

    def width(self, cid):
        gid = cid if self.map is None else (
            (self.map[2 * cid] << 8) | self.map[2 * cid + 1] if 2 * cid + 1 < len(self.map) else 0)
        if gid >= len(self.order):
            return 0
        return self.font["hmtx"][self.order[gid]][0] * 1000.0 / self.upem


class CffProgram:
    def __init__(self, data):
        if data[:4] == b"OTTO":
            cff = TTFont(io.BytesIO(data))["CFF "].cff
        else:
            cff = CFFFontSet()
            cff.decompile(io.BytesIO(data), None)
        self.top = cff[cff.fontNames[0]]
        self.gsubrs = cff.GlobalSubrs
        self.cid_keyed = hasattr(self.top, "ROS")
        self.by_cid = {}
        for gid, name in enumerate(self.top.charset):
            cid = int(name[3:]) if self.cid_keyed and name.startswith("cid") else gid
            self.by_cid.setdefault(cid, name)

    def width(self, cid):
        name = self.by_cid.get(cid, self.top.charset[0])
        cs = self.top.CharStrings[name]
        priv = cs.private
        ext = T2WidthExtractor(getattr(priv, "Subrs", []), self.gsubrs, math.trunc(priv.nominalWidthX),
                               math.trunc(priv.defaultWidthX))
        ext.execute(cs)
        matrix = self.top.FontMatrix
        if self.cid_keyed:
            fd = self.top.FDArray[self.top.FDSelect[self.top.CharStrings.charStrings[name]]
                                  if hasattr(self.top.CharStrings, "charStrings") else 0]
            own = getattr(fd, "FontMatrix", None)
            # A Font DICT's matrix is concatenated with the top one (ghostscript
            # writes identity ones under a top 0.001).
            if own:
                matrix = [own[0] * matrix[0] + own[1] * matrix[2]]
        return ext.width * 1000.0 * matrix[0]


def check_fonts(path):
    """font name -> (kind, shown CIDs, wrong CIDs, shape) for the fonts the pages use."""
    out = {}
    with pikepdf.open(path) as pdf:
        used = used_cids(pdf)
        for objgen, cids in used.items():
            font = pdf.get_object(objgen)
            cidfont = font["/DescendantFonts"][0]
            desc = cidfont.get("/FontDescriptor")
            if desc is None:
                continue
            kind = str(cidfont.get("/Subtype"))
            stream = desc.get("/FontFile2") if kind == "/CIDFontType2" else desc.get("/FontFile3")
            if stream is None:
                continue
            data = bytes(stream.read_bytes())
            prog = TrueTypeProgram(data, cidfont) if kind == "/CIDFontType2" else CffProgram(data)
            dw, widths = declared(cidfont)
            wrong = []
            inexact = 0
            try:
                prog.width(min(cids))
            except (IndexError, KeyError, ValueError, AssertionError) as e:
                # A program fontTools cannot measure (the fixture whose face
                # stores no advances): its declared widths are listed instead.
                out[f"{objgen[0]} {font.get('/BaseFont')}"] = (kind, len(cids), None, w_shape(cidfont),
                                                              (repr(cidfont.get("/DW")), repr(cidfont.get("/W"))),
                                                              type(e).__name__)
                continue
            for cid in sorted(cids):
                want = round_half_away(prog.width(cid))
                have = widths.get(cid, dw)
                if abs(have - want) > 1:
                    wrong.append((cid, have, want))
                inexact += have != want
            out[f"{objgen[0]} {font.get('/BaseFont')}"] = (kind, len(cids), wrong, w_shape(cidfont),
                                                          (repr(cidfont.get("/DW")), repr(cidfont.get("/W"))), inexact)
    return out


def trace_positions(path):
    text = subprocess.run(["mutool", "trace", path], capture_output=True, text=True).stdout
    return [tuple(float(v) for v in m) for m in re.findall(r'<g unicode="[^"]*" glyph="[^"]*" x="([-0-9.]+)" '
                                                          r'y="([-0-9.]+)"', text)]


def renders_equal(a, b, tmp):
    for name, p in (("a", a), ("b", b)):
        subprocess.run(["pdftoppm", "-r", "50", "-png", p, os.path.join(tmp, name)], check=True,
                       capture_output=True)
    pages = sorted(f for f in os.listdir(tmp) if f.startswith("a"))
    worst = 0
    for f in pages:
        r = subprocess.run(["compare", "-metric", "AE", os.path.join(tmp, f), os.path.join(tmp, "b" + f[1:]),
                            "null:"], capture_output=True, text=True)
        worst = max(worst, int(float(r.stderr.split()[0] or 0)))
    return worst


def main():
    build, files = sys.argv[1], sys.argv[2:]
    tool = os.path.join(build, "bench", "pdfa_cid_widths_run")
    problems = fonts = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in files:
            out = os.path.join(tmp, "out.pdf")
            run = subprocess.run([tool, path, out, "tt_cid_widths", "cff_widths"], capture_output=True, text=True)
            if run.returncode != 0:
                print(f"FAILED {path}: {run.stderr.strip()}")
                problems += 1
                continue
            before, after = check_fonts(path), check_fonts(out)
            for name, (kind, shown, wrong, shape, state, _) in after.items():
                fonts += 1
                b = before.get(name)
                if wrong is None:
                    kept = b is not None and b[4] == state
                    print(f"{os.path.basename(path)} {name} {kind[1:]}: fontTools cannot measure the program "
                          f"({b[5] if b else '?'}); declared /DW {state[0]} /W {state[1]} "
                          f"{'kept' if kept else 'CHANGED'}")
                    problems += 0 if kept else 1
                    continue
                was_right = b is not None and not b[2]
                shape_note = ""
                if b is not None and b[3] is not None and state != b[4]:
                    shape_note = "shape kept" if shape == b[3] else "shape rebuilt"
                status = "OK" if not wrong else "WRONG"
                print(f"{os.path.basename(path)} {name} {kind[1:]}: {shown} CIDs shown, before {len(b[2]) if b else '?'} "
                      f"wrong ({b[5] if b else '?'} not exactly the program's rounded width), after {len(wrong)} wrong"
                      f"{', ' + shape_note if shape_note else ''} {status}")
                if wrong:
                    problems += 1
                    print(f"    {wrong[:5]}")
            # Right: every shown CID declared at exactly the program's rounded
            # width; within one unit the step still restates the value.
            if before and all(v[2] is not None and not v[5] for v in before.values()):
                moved = trace_positions(path) != trace_positions(out)
                d = os.path.join(tmp, "r")
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
                ae = renders_equal(path, out, d)
                print(f"{os.path.basename(path)}: widths were right; mutool trace positions "
                      f"{'MOVED' if moved else 'unchanged'}, pdftoppm AE {ae}")
                problems += 1 if moved or ae else 0
            for line in run.stdout.splitlines():
                if line.startswith("warning"):
                    print(f"{os.path.basename(path)}: {line}")
    print(f"cid_widths_check: {len(files)} files, {fonts} fonts, {problems} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

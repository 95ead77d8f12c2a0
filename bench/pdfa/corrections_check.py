#!/usr/bin/python3
"""The width corrections of the PDF/A font repairs against fontTools and the
.afm files, on /Widths made wrong on purpose.

For each member of the correction family a program is taken (Liberation Sans
as TrueType; NimbusSans's CFF table cut out of its .otf as a bare Type 1C
program, for the CFF, the symbolic CFF-by-encoding (whose bare program
draws by its own standard encoding, as symbolic fonts do) and -by-Differences
members; NimbusSans's .t1 as Type 1; a symbolic TrueType face built here with
fontTools.fontBuilder). The declared widths of codes 32 to 126 are the
program's own (fontTools: hmtx x 1000 / unitsPerEm or the charstring width
x 1000 x FontMatrix[0]; the .afm's WX for Type 1), rounded; then a few codes
are moved by 0.04, 0.6, 1.5 and 30 units (and -0.6). The corrections
pdfa_corrections_dump proposes must be exactly the ones the member's
tolerance allows, computed here from the unrounded program width, with the
program's rounded width; the untouched array must give none.

usage: corrections_check.py BUILD_DIR    exit 0 all agree, 1 differences, 77 no fontTools or fonts
"""
import math
import os
import subprocess
import sys
import tempfile

try:
    from fontTools.ttLib import TTFont
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools import agl
except ImportError:
    print("SKIP: python3-fonttools is not installed")
    sys.exit(77)

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from widths_check import DIFFERENCES, Peer, round_half_away  # noqa: E402

LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
NIMBUS_OTF = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
NIMBUS_T1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"
NIMBUS_AFM = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm"
FIRST, LAST = 32, 126
# code -> offset added to the program's rounded width
MOVES = {ord("A"): 0.04, ord("B"): 0.6, ord("C"): 1.5, ord("D"): 30, ord("a"): -0.6, ord("b"): -1.5,
         ord("e"): 0.04, ord("f"): 0.6, ord("c"): 1.5, ord("d"): 30}


def fmt(v):
    return repr(float(v)) if isinstance(v, float) and v != int(v) else str(int(v))


def run(build, member, path, base, widths, diffs=None, subset=False):
    args = [os.path.join(build, "bench", "pdfa_corrections_dump"), member, path, str(FIRST), base or "-",
            ",".join(fmt(w) for w in widths),
            ",".join(f"{c}={n}" for c, n in sorted(diffs.items())) if diffs else "-"]
    if subset:
        args.append("subset")
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return {int(t[1]) + FIRST: int(t[2]) for t in (line.split() for line in out.splitlines())}


def afm_widths(path):
    widths = {}
    for line in open(path, encoding="latin-1"):
        if line.startswith("C "):
            fields = dict(p.strip().split(" ", 1) for p in line.split(";") if " " in p.strip())
            widths[fields["N"]] = float(fields["WX"])
    return widths


def win_name(code):
    ch = bytes([code]).decode("cp1252")
    return agl.UV2AGL.get(ord(ch))


def symbolic_face(path):
    """A symbol face: glyphs g65..g90 at 0xF041.., advances 2048 units per em."""
    names = [".notdef"] + [f"g{c}" for c in range(FIRST, LAST + 1)]
    fb = FontBuilder(2048, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((100, 0))
    pen.lineTo((100, 100))
    pen.closePath()
    glyph = pen.glyph()
    fb.setupGlyf({n: glyph for n in names})
    # Advances that fall on every kind of fraction of a text-space unit.
    fb.setupHorizontalMetrics({n: (700 + 37 * i, 0) for i, n in enumerate(names)})
    fb.setupHorizontalHeader(ascent=1800, descent=-400)
    fb.setupNameTable({"familyName": "FolivaneSym", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.save(path)
    font = TTFont(path)
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_4
    sub = cmap_format_4(4)
    sub.platformID, sub.platEncID, sub.language = 3, 0, 0
    sub.cmap = {0xF000 + c: f"g{c}" for c in range(FIRST, LAST + 1)}
    font["cmap"].tables = [sub]
    font.save(path)
    return {c: font["hmtx"][f"g{c}"][0] * 1000.0 / 2048 for c in range(FIRST, LAST + 1)}


def expected(member, exact, declared):
    """The corrections the member's tolerance allows, from the unrounded widths."""
    want = {}
    for code, w in exact.items():
        d = declared[code - FIRST]
        if w is None:
            continue
        r = round_half_away(w)
        if member == "tt":
            hit = abs(d - w) > 1.0
        elif member == "symtt":
            hit = abs(math.trunc(d) - r) >= 2
        elif member == "symcff-enc":
            hit = abs(d - w) >= 1.0
        elif member == "symcff-diff":
            hit = abs(d - w) >= 0.95
        elif member == "type1":
            hit = abs(d - r) >= 1.0
        elif member == "cff":
            hit = r != math.trunc(d)
        if hit:
            want[code] = r
    return want


def main():
    build = sys.argv[1]
    for path in (LIBERATION, NIMBUS_OTF, NIMBUS_T1, NIMBUS_AFM):
        if not os.path.exists(path):
            print(f"SKIP: {path} is missing")
            return 77
    problems = 0
    with tempfile.TemporaryDirectory() as tmp:
        cases = []
        lib = Peer(LIBERATION)
        cases.append(("tt", LIBERATION, "WinAnsiEncoding", None, {c: lib.win(c) for c in range(FIRST, LAST + 1)}))
        otf = TTFont(NIMBUS_OTF)
        bare = os.path.join(tmp, "nimbus.cff")
        open(bare, "wb").write(otf.reader["CFF "])
        nimbus = Peer(NIMBUS_OTF)
        win = {c: nimbus.win(c) for c in range(FIRST, LAST + 1)}
        cases.append(("cff", bare, "WinAnsiEncoding", None, win))
        # A symbolic font's bare CFF program draws by its own (standard)
        # encoding, so codes 39 and 96 are quoteright and quoteleft there.
        from fontTools.encodings.StandardEncoding import StandardEncoding
        cases.append(("symcff-enc", bare, "WinAnsiEncoding", None,
                      {c: nimbus.width(StandardEncoding[c]) for c in range(FIRST, LAST + 1)}))
        names = set(otf.getGlyphOrder())
        by_name = {c: (nimbus.width(n) if n in names else None) for c, n in DIFFERENCES.items()}
        diff_exact = {c: (by_name[c] if c in DIFFERENCES else None) for c in range(FIRST, LAST + 1)}
        cases.append(("symcff-diff", bare, "", DIFFERENCES, diff_exact))
        afm = afm_widths(NIMBUS_AFM)
        cases.append(("type1", NIMBUS_T1, "WinAnsiEncoding", None,
                      {c: afm.get(win_name(c)) for c in range(FIRST, LAST + 1)}))
        sym_path = os.path.join(tmp, "symbol.ttf")
        cases.append(("symtt", sym_path, "", None, symbolic_face(sym_path)))

        for member, path, base, diffs, exact in cases:
            # The program's own widths (rounded) where it has one; elsewhere 0,
            # which no member is asked about (no width: no correction).
            right = [round_half_away(exact[c]) if exact.get(c) is not None else 0 for c in range(FIRST, LAST + 1)]
            if member == "symcff-diff":
                right = [round_half_away(nimbus.win(c)) if exact.get(c) is None else r
                         for c, r in zip(range(FIRST, LAST + 1), right)]
            untouched = run(build, member, path, base, right, diffs)
            moved = list(right)
            for code, delta in MOVES.items():
                moved[code - FIRST] = right[code - FIRST] + delta
            got = run(build, member, path, base, moved, diffs)
            want = expected(member, exact, moved)
            # Codes outside the program (symcff-diff's others) are the
            # program's widths by encoding, which that member never asks.
            ok = got == want and not untouched
            problems += 0 if ok else 1
            detail = " ".join(f"{chr(c)}{MOVES[c]:+g}->{got.get(c, '-')}" for c in sorted(MOVES))
            print(f"{member:11} {os.path.basename(path):28} untouched {len(untouched)} corrections; "
                  f"moved: {len(got)} proposed, {len(want)} allowed [{detail}] {'OK' if ok else 'DIFFER'}")
            if not ok:
                print(f"    got {sorted(got.items())}\n    want {sorted(want.items())}\n    untouched {untouched}")
    print(f"corrections_check: {len(cases)} members, {problems} differ")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

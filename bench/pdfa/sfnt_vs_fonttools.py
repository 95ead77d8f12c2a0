#!/usr/bin/python3
"""Compares the font steps' TrueType readers with fontTools on installed fonts.

    /usr/bin/python3 bench/pdfa/sfnt_vs_fonttools.py BUILD_DIR [FONT...]

Without fonts it reads every .ttf and .otf under the DejaVu, Liberation,
Noto and URW folders. Per font it compares maxp numGlyphs, hhea
numberOfHMetrics, the (3,1), (3,10) (codes below 0x10000) and (1,0) cmap
pairs, the unscaled advances of hmtx, hhea ascender and descender, the head
box, OS/2 sCapHeight and the glyph names (as the post table writes
them; fontTools' "#1" renaming of a repeated name is undone), printing each difference; exit 1
when one is found, 77 when fontTools or the dump tool is missing.
"""
import glob
import os
import subprocess
import sys

try:
    from fontTools.ttLib import TTFont
except ImportError:
    print("SKIP: no python3-fonttools")
    sys.exit(77)

FOLDERS = ["/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation",
           "/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/noto",
           "/usr/share/fonts/opentype/urw-base35"]


def ours(tool, path):
    out = subprocess.run([tool, path], capture_output=True, text=True, check=True).stdout
    fields = {}
    for line in out.splitlines():
        key, _, rest = line.partition(" ")
        fields[key] = rest
    return fields


def pairs(text):
    return {int(c): int(g) for c, g in (p.split(":") for p in text.split())}


def theirs_cmap(font, platform, encoding, limit):
    sub = font["cmap"].getcmap(platform, encoding) if "cmap" in font else None
    if sub is None:
        return {}
    order = font.getGlyphOrder()
    index = {name: i for i, name in enumerate(order)}
    return {c: index[n] for c, n in sub.cmap.items() if c < limit and index.get(n, 0) != 0}


def undupe(name, order):
    base, sep, n = name.rpartition("#")
    return base if sep and n.isdigit() and base in order else name


def compare(tool, path):
    f = TTFont(path, lazy=True)
    o = ours(tool, path)
    diffs = []

    def check(what, mine, want):
        if mine != want:
            diffs.append(f"{what}: ours {str(mine)[:120]} fontTools {str(want)[:120]}")

    check("numGlyphs", o["num_glyphs"], str(f["maxp"].numGlyphs))
    check("numberOfHMetrics", o["n_hmetrics"], str(f["hhea"].numberOfHMetrics))
    check("cmap (3,1)", pairs(o["cmap_3_1"]), theirs_cmap(f, 3, 1, 0x10000))
    check("cmap (3,10)", pairs(o["cmap_3_10"]), theirs_cmap(f, 3, 10, 0x10000))
    check("cmap (1,0)", pairs(o["cmap_1_0"]), theirs_cmap(f, 1, 0, 256))
    if o.get("face") == "none":
        diffs.append("face refused")
        return diffs
    order = f.getGlyphOrder()
    check("advances", o["advances"].split(), [str(f["hmtx"][n][0]) for n in order])
    check("ascender", int(o["ascender"]), f["hhea"].ascent)
    check("descender", int(o["descender"]), f["hhea"].descent)
    h = f["head"]
    check("bbox", [int(v) for v in o["bbox"].split()], [h.xMin, h.yMin, h.xMax, h.yMax])
    os2 = f["OS/2"] if "OS/2" in f else None
    cap = str(os2.sCapHeight) if os2 is not None and os2.version >= 2 else "none"
    check("capHeight", o["cap_height"], cap)
    # fontTools renames a name the post table gives twice ("uni00AD#1"); the
    # table, and so our reading, holds it as written.
    # A post table of format 3 holds no names: without a CFF charset to
    # name the glyphs, fontTools makes some up from the cmap, and the
    # program has none to read.
    post = f["post"].formatType if "post" in f else None
    unnamed = post == 3.0 and "CFF " not in f
    theirs = ["none"] * len(order) if unnamed else [undupe(n, order) for n in order]
    check("glyph names", o["glyph_names"].split(), theirs)
    return diffs


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = os.path.join(sys.argv[1], "bench", "pdfa_sfnt_dump")
    if not os.access(tool, os.X_OK):
        print(f"SKIP: {tool} not built")
        return 77
    fonts = sys.argv[2:] or sorted(p for d in FOLDERS for p in glob.glob(d + "/*.[to]tf"))
    if not fonts:
        print("SKIP: no fonts installed")
        return 77
    bad = 0
    for path in fonts:
        diffs = compare(tool, path)
        for d in diffs:
            print(f"{os.path.basename(path)}: {d}")
        bad += bool(diffs)
    print(f"{len(fonts)} fonts, {bad} with differences")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

"""Unembedded fonts that Word and other Windows producers write for Symbol
("SymbolMT" under /Subtype /TrueType, "Symbol,Bold", "SymbolMT,Italic"),
each on its own page beside the same line in /Symbol itself. pdftoppm draws
every such page as the Symbol page, and pdftotext reads Greek; so must
`render` (each page close to its own Symbol page and to pdftoppm's, after a
one-pixel blur that evens out anti-aliasing) and `text` and `extract --text`.

usage: render_symbol_aliases.py FOLIVANE_TOOL
A missing peer (pikepdf, PIL, pdftoppm, pdftotext) skips: exit 77.
"""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import pikepdf
    from PIL import Image, ImageChops, ImageFilter
except ImportError as e:
    print(f"render_symbol_aliases: {e}", file=sys.stderr)
    sys.exit(77)

TOOL = sys.argv[1]
if shutil.which("pdftoppm") is None or shutil.which("pdftotext") is None:
    print("render_symbol_aliases: pdftoppm or pdftotext missing", file=sys.stderr)
    sys.exit(77)

# (BaseFont, Subtype); the first page is the standard font itself.
FONTS = [("Symbol", "Type1"), ("SymbolMT", "TrueType"), ("Symbol,Bold", "TrueType"), ("SymbolMT,Italic", "Type1")]
LINE = b"abg ABG"
TEXT = "\u03b1\u03b2\u03b3 \u0391\u0392\u0393"
# Wider than Symbol's own advances, as a producer's widths may be: the peers
# still draw Symbol's glyphs unstretched, under each name alike.
WIDTH = 700
# A line in Helvetica instead differs in far more pixels than this share of the page.
MOST_DIFFERING = 0.004
DPI = "100"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run(args, capture_output=True, check=False)


def build(path):
    pdf = pikepdf.new()
    for base, subtype in FONTS:
        descriptor = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/" + base), Flags=4,
                                        FontBBox=[-180, -293, 1090, 1010], ItalicAngle=0, Ascent=1010,
                                        Descent=-293, CapHeight=673, StemV=85)
        font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name("/" + subtype),
                                  BaseFont=pikepdf.Name("/" + base), FirstChar=32, LastChar=103,
                                  Widths=[WIDTH] * (104 - 32),
                                  FontDescriptor=pdf.make_indirect(descriptor))
        page = pdf.add_blank_page(page_size=(300, 80))
        page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
        page.Contents = pdf.make_stream(b"BT /F1 40 Tf 20 25 Td (" + LINE + b") Tj ET")
    pdf.save(path)


def grey(path):
    return Image.open(path).convert("L").filter(ImageFilter.BoxBlur(1))


def differing(a, b):
    # pdftoppm rounds the page's pixel size up where `render` rounds it to
    # the nearest: compare what both drew.
    box = (0, 0, min(a.size[0], b.size[0]), min(a.size[1], b.size[1]))
    a, b = a.crop(box), b.crop(box)
    diff = ImageChops.difference(a, b)
    return sum(diff.histogram()[33:]) / (a.size[0] * a.size[1])


def main():
    with tempfile.TemporaryDirectory() as tmp:
        pdf = os.path.join(tmp, "symbol.pdf")
        build(pdf)
        ours_dir = os.path.join(tmp, "ours")
        r = run(TOOL, "render", pdf, "--dpi", DPI, "--out", ours_dir)
        check(r.returncode == 0, f"render exited {r.returncode}: {r.stderr.decode(errors='replace')}")
        r = run("pdftoppm", "-r", DPI, "-png", pdf, os.path.join(tmp, "peer"))
        check(r.returncode == 0, f"pdftoppm exited {r.returncode}")
        if failures:
            return
        ours = [grey(os.path.join(ours_dir, f"page-{i + 1}.png")) for i in range(len(FONTS))]
        peer = [grey(os.path.join(tmp, f"peer-{i + 1}.png")) for i in range(len(FONTS))]
        for i, (base, subtype) in enumerate(FONTS):
            if i:
                # The premise: pdftoppm draws the alias as Symbol.
                d = differing(peer[i], peer[0])
                print(f"{base} /{subtype}: pdftoppm against its Symbol page {d:.4f}")
                check(d < MOST_DIFFERING, f"pdftoppm draws {base} unlike Symbol ({d:.4f})")
                d = differing(ours[i], ours[0])
                print(f"{base} /{subtype}: ours against our Symbol page {d:.4f}")
                check(d < MOST_DIFFERING, f"{base} /{subtype} not drawn as Symbol ({d:.4f})")
            # The two programs' Symbol outlines and anti-aliasing differ at
            # every edge: an alias page may differ from pdftoppm's no more
            # than the Symbol page does.
            d = differing(ours[i], peer[i])
            print(f"{base} /{subtype}: ours against pdftoppm {d:.4f}")
            if i:
                check(d < baseline + MOST_DIFFERING, f"{base} /{subtype} drawn unlike pdftoppm ({d:.4f})")
            else:
                baseline = d
        for verb in (["text"], ["extract", "--text"]):
            out = run(TOOL, *verb, pdf).stdout.decode("utf-8", errors="replace")
            lines = [line.strip() for line in out.replace("\f", "\n").splitlines() if line.strip()]
            print(" ".join(verb), lines)
            check(lines == [TEXT] * len(FONTS), f"{' '.join(verb)} reads {lines}")
        peer_text = run("pdftotext", pdf, "-").stdout.decode("utf-8", errors="replace")
        peer_lines = [line.strip() for line in peer_text.replace("\f", "\n").splitlines() if line.strip()]
        check(peer_lines == [TEXT] * len(FONTS), f"pdftotext reads {peer_lines}")


main()
sys.exit(1 if failures else 0)

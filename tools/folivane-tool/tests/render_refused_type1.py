"""A Type 1 font (URW's Nimbus Roman Italic) with a TeX-like custom
/Encoding in its clear text (fi at 12, endash at 123, quotedblright at 34,
quotedblleft at 92, exclamdown at 60, dotlessi at 16), drawn on one page
with its whole program and on another with the program cut off at eexec, so
that it cannot be used and a standard substitute draws the text. pdftoppm
still reads the cut program's clear-text names and draws the second page as
the first; so must `render`: its cut page close to its whole page and to
pdftoppm's cut page (after a one-pixel blur that evens out anti-aliasing).
`text` and `extract --text` read the cut page as pdftotext does. (mutool
draws the cut page by the standard encoding, so it is not held to this.)

usage: render_refused_type1.py FOLIVANE_TOOL
A missing peer (pikepdf, PIL, pdftoppm, pdftotext, the URW Type 1 font)
skips: exit 77.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import pikepdf
    from PIL import Image, ImageChops, ImageFilter
except ImportError as e:
    print(f"render_refused_type1: {e}", file=sys.stderr)
    sys.exit(77)

TOOL = sys.argv[1]
FONT = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Italic"
if (shutil.which("pdftoppm") is None or shutil.which("pdftotext") is None or not os.path.exists(FONT + ".t1")
        or not os.path.exists(FONT + ".afm")):
    print("render_refused_type1: pdftoppm, pdftotext or the URW Type 1 font missing", file=sys.stderr)
    sys.exit(77)

# Every code the custom names move: where the standard encoding has no
# glyph (12, 16) or another one (34, 60, 92, 123).
LINE = b"Satis\x0cability \x7b \x22quoted\x5c \x3c \x10"
SPECIAL = {12: "fi", 16: "dotlessi", 34: "quotedblright", 60: "exclamdown", 92: "quotedblleft", 123: "endash"}
# A wrong or missing glyph differs in far more pixels than this share of the page.
MOST_DIFFERING = 0.004
DPI = "100"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run(args, capture_output=True, check=False)


def standard_names():
    # The standard encoding as the clear text spells it, read back from the
    # font's own metrics (the AFM lists each glyph with its code).
    names = {}
    for m in re.finditer(r"C (\d+) ; WX \d+ ; N (\S+) ;", open(FONT + ".afm").read()):
        names[int(m.group(1))] = m.group(2)
    return names


def make(path):
    program = open(FONT + ".t1", "rb").read()
    widths = {m.group(2): int(m.group(1))
              for m in re.finditer(r"C -?\d+ ; WX (\d+) ; N (\S+) ;", open(FONT + ".afm").read())}
    names = standard_names()
    names.update(SPECIAL)
    lines = ["/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for"]
    lines += [f"dup {code} /{name} put" for code, name in sorted(names.items())]
    lines.append("readonly def")
    program = program.replace(b"/Encoding StandardEncoding def", "\n".join(lines).encode())
    cut = program[:program.index(b"eexec") + 6]
    pdf = pikepdf.new()
    for tag, data in (("AAAAAA", program), ("BBBBBB", cut)):
        stream = pikepdf.Stream(pdf, data)
        stream.Length1, stream.Length2, stream.Length3 = len(data), 0, 0
        name = pikepdf.Name(f"/{tag}+NimbusRoman-Italic")
        descriptor = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=name, Flags=70, ItalicAngle=-15.5,
                                        FontBBox=[-169, -270, 1085, 951], Ascent=683, Descent=-217, CapHeight=669,
                                        StemV=80, FontFile=stream)
        font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=name, FirstChar=0,
                                  LastChar=255, Widths=[widths.get(names.get(c), 0) for c in range(256)],
                                  FontDescriptor=descriptor)
        shown = LINE.replace(b"\\", b"\\\\")
        pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
            Type=pikepdf.Name.Page, MediaBox=[0, 0, 400, 60],
            Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pdf.make_indirect(font))),
            Contents=pikepdf.Stream(pdf, b"BT /F1 24 Tf 20 20 Td (" + shown + b") Tj ET"))))
    pdf.save(path)


def grey(path):
    return Image.open(path).convert("L").filter(ImageFilter.BoxBlur(1))


def differing_share(a, b):
    width, height = min(a.width, b.width), min(a.height, b.height)
    diff = ImageChops.difference(a.crop((0, 0, width, height)), b.crop((0, 0, width, height)))
    return sum(diff.point(lambda v: 255 if v > 32 else 0).histogram()[255:]) / (width * height)


def words(text):
    return text.replace("\f", " ").split()


with tempfile.TemporaryDirectory() as tmp:
    fixture = os.path.join(tmp, "refused.pdf")
    make(fixture)
    ours = os.path.join(tmp, "ours")
    r = run(TOOL, "render", fixture, "--dpi", DPI, "--out", ours)
    check(r.returncode == 0, f"render exits 0: {r.stderr.decode()[:200]}")
    r = run("pdftoppm", "-r", DPI, "-png", fixture, os.path.join(tmp, "pp"))
    check(r.returncode == 0, "pdftoppm draws the fixture")
    if not failures:
        ours_whole, ours_cut = grey(os.path.join(ours, "page-1.png")), grey(os.path.join(ours, "page-2.png"))
        pp_whole, pp_cut = grey(os.path.join(tmp, "pp-1.png")), grey(os.path.join(tmp, "pp-2.png"))
        premise = differing_share(pp_whole, pp_cut)
        print(f"pdftoppm: cut page against whole page {premise:.4f}")
        check(premise <= MOST_DIFFERING, f"pdftoppm draws the cut program's page as the whole one's ({premise:.4f})")
        own = differing_share(ours_whole, ours_cut)
        print(f"render: cut page against whole page {own:.4f}")
        check(own <= MOST_DIFFERING, f"render draws the cut program's page as the whole one's ({own:.4f})")
        # The two rasterisers differ on the whole program's page already; the
        # cut page may differ no more than that.
        baseline = differing_share(ours_whole, pp_whole)
        peer = differing_share(ours_cut, pp_cut)
        print(f"render against pdftoppm: whole page {baseline:.4f}, cut page {peer:.4f}")
        check(peer <= baseline + MOST_DIFFERING / 4,
              f"render's cut page is as close to pdftoppm's as its whole page ({peer:.4f} against {baseline:.4f})")
    # Both pages read alike.
    expected = run("pdftotext", fixture, "-").stdout.decode()
    check(words(expected).count("Satisfiability") == 2 and words(expected).count("\u2013") == 2,
          f"pdftotext reads the cut page's names: {expected!r}")
    for verb in (["text"], ["extract", "--text"]):
        got = run(TOOL, verb[0], fixture, *verb[1:]).stdout.decode()
        check(words(got) == words(expected), f"{' '.join(verb)} reads {got!r}, pdftotext {expected!r}")

if failures:
    print(f"{len(failures)} checks failed")
    sys.exit(1)
print("all checks passed")

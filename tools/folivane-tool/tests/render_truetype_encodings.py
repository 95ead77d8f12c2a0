"""A nonsymbolic TrueType font (DejaVu Sans, embedded whole: its Mac Roman
cmap comes before its Windows one) whose /Encoding is a dictionary of
/Differences [201 /Gcaron] with no /BaseEncoding, one glyph a page at the
codes where WinAnsiEncoding, StandardEncoding and Mac OS Roman name
different glyphs. pdftoppm draws each page as with /BaseEncoding
/WinAnsiEncoding; so must `render`, pixel for pixel against its own
WinAnsiEncoding drawing, and close to pdftoppm's drawing of the same page
(after a one-pixel blur that evens out the two rasterisers' anti-aliasing).
mutool, when installed, is held to the same. `text` reads what pdftotext
reads.

usage: render_truetype_encodings.py FOLIVANE_TOOL
A missing peer (pikepdf, PIL, fontTools, pdftoppm, DejaVu Sans) skips: exit 77.
"""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import pikepdf
    from PIL import Image, ImageChops, ImageFilter
    from fontTools.ttLib import TTFont
except ImportError as e:
    print(f"render_truetype_encodings: {e}", file=sys.stderr)
    sys.exit(77)

TOOL = sys.argv[1]
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
if shutil.which("pdftoppm") is None or shutil.which("pdftotext") is None or not os.path.exists(FONT):
    print("render_truetype_encodings: pdftoppm, pdftotext or DejaVu Sans missing", file=sys.stderr)
    sys.exit(77)

# Code 201 by /Differences; 39 and 96 are quotes in StandardEncoding; at
# 164, 225 and 232 the Mac Roman cmap has section, periodcentered and
# Edieresis where WinAnsiEncoding names currency, aacute and egrave.
CODES = b"\311a'`\244\251\341\350"
# A different glyph differs in far more pixels than this share of the page.
MOST_DIFFERING = 0.01
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run(args, capture_output=True, check=False)


def make(path, base):
    face = TTFont(FONT)
    cmap = face.getBestCmap()
    scale = 1000 / face["head"].unitsPerEm

    def width(code):
        c = 0x1E6 if code == 201 else ord(bytes([code]).decode("cp1252", "replace"))
        return round(face["hmtx"][cmap[c]][0] * scale) if c in cmap else 0

    pdf = pikepdf.new()
    data = open(FONT, "rb").read()
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name.DejaVuSans, Flags=32,
        FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928, Descent=-236, CapHeight=729, StemV=80,
        FontFile2=pdf.make_stream(data, Length1=len(data))))
    encoding = pikepdf.Dictionary(Type=pikepdf.Name.Encoding, Differences=[201, pikepdf.Name.Gcaron])
    if base:
        encoding.BaseEncoding = pikepdf.Name("/" + base)
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name.DejaVuSans, FirstChar=32,
        LastChar=255, Widths=[width(c) for c in range(32, 256)], FontDescriptor=descriptor, Encoding=encoding))
    for code in CODES:
        pdf.add_blank_page(page_size=(60, 60))
        page = pdf.pages[-1]
        page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
        page.Contents = pdf.make_stream(b"BT /F1 40 Tf 10 14 Td <%02x> Tj ET" % code)
    pdf.save(path)


def pages(outdir, prefix):
    files = sorted((f for f in os.listdir(outdir) if f.startswith(prefix) and f.endswith(".png")),
                   key=lambda f: int("".join(ch for ch in f[len(prefix):] if ch.isdigit())))
    return [Image.open(os.path.join(outdir, f)).convert("RGB") for f in files]


def ours(pdf, outdir):
    r = run(TOOL, "render", pdf, "--dpi", "72", "--out", outdir)
    check(r.returncode == 0, f"render {pdf}: {r.stderr.decode()[:200]}")
    return pages(outdir, "page-")


def poppler(pdf, prefix):
    r = run("pdftoppm", "-r", "72", "-png", pdf, prefix)
    check(r.returncode == 0, f"pdftoppm {pdf}: {r.stderr.decode()[:200]}")
    return pages(os.path.dirname(prefix), os.path.basename(prefix) + "-")


def mupdf(pdf, prefix):
    r = run("mutool", "draw", "-q", "-r", "72", "-o", prefix + "-%d.png", pdf)
    check(r.returncode == 0, f"mutool draw {pdf}: {r.stderr.decode()[:200]}")
    return pages(os.path.dirname(prefix), os.path.basename(prefix) + "-")


def differing(a, b):
    if a.size != b.size:
        return a.size[0] * a.size[1]
    return sum(1 for v in ImageChops.difference(a, b).convert("L").getdata() if v)


def far_apart(a, b):
    """The share of pixels differing by more than 32 after a one-pixel blur of both."""
    if a.size != b.size:
        return 1.0
    blur = ImageFilter.BoxBlur(1)
    diff = ImageChops.difference(a.filter(blur), b.filter(blur)).convert("L")
    return sum(1 for v in diff.getdata() if v > 32) / (a.size[0] * a.size[1])


with tempfile.TemporaryDirectory() as work:
    none_pdf, winansi_pdf = os.path.join(work, "none.pdf"), os.path.join(work, "winansi.pdf")
    make(none_pdf, None)
    make(winansi_pdf, "WinAnsiEncoding")
    peers = {"pdftoppm": poppler}
    if shutil.which("mutool"):
        peers["mutool"] = mupdf
    else:
        print("mutool not installed, not compared")
    ours_none = ours(none_pdf, os.path.join(work, "ours-none"))
    ours_winansi = ours(winansi_pdf, os.path.join(work, "ours-winansi"))
    check(len(ours_none) == len(CODES) and len(ours_winansi) == len(CODES),
          f"render: {len(ours_none)} and {len(ours_winansi)} pages, want {len(CODES)}")
    same = [differing(a, b) for a, b in zip(ours_none, ours_winansi)]
    check(same == [0] * len(CODES), f"ours: pixels differing from the WinAnsiEncoding drawing, by code: {same}")
    for name, draw in peers.items():
        peer_none = draw(none_pdf, os.path.join(work, f"{name}-none"))
        peer_winansi = draw(winansi_pdf, os.path.join(work, f"{name}-winansi"))
        premise = [differing(a, b) for a, b in zip(peer_none, peer_winansi)]
        check(premise == [0] * len(CODES), f"{name}: pixels differing from its WinAnsiEncoding drawing: {premise}")
        apart = [far_apart(a, b) for a, b in zip(ours_none, peer_none)]
        wrong = [code for code, share in zip(CODES, apart) if share > MOST_DIFFERING]
        check(len(apart) == len(CODES) and not wrong,
              f"ours against {name}: codes drawn as another glyph {wrong} "
              f"(shares of pixels far apart {[round(s, 4) for s in apart]})")
        print(f"{name}: its no-base drawing differs from its WinAnsiEncoding one by {premise} pixels; "
              f"ours is at most {max(apart, default=1):.4f} of the page far from it")
    text = run(TOOL, "text", none_pdf).stdout.decode("utf-8", "replace").split()
    peer_text = run("pdftotext", none_pdf, "-").stdout.decode("utf-8", "replace").split()
    check(text == peer_text, f"text {text} against pdftotext {peer_text}")
    print(f"ours: {same} pixels differ from the WinAnsiEncoding drawing; text {' '.join(text)}")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all checks passed")

#!/usr/bin/python3
"""Code 173 of a simple font on WinAnsiEncoding through the PDF/A conversion.

WinAnsiEncoding names its 0xAD "hyphen": readers draw a visible hyphen there
and pdftotext reads "co-op". Pages show "co\\255op re\\255entry" in a
non-embedded Helvetica and Arial (TrueType) on WinAnsiEncoding, in Times-Roman
whose /Differences name the code /sfthyphen (pdftotext reads the soft hyphen
U+00AD there, and so must the output) and in Helvetica showing code 160 (the
no-break space), and in a Liberation Sans subset embedded as TrueType whose
cmap has the hyphen and the space but not U+00AD nor U+00A0 (made with
fontTools when it and the font are installed), and in URW's Nimbus Sans
Type 1 program embedded whole with /Widths 0 at code 173 (where installed).
At 1b, 2b, 2u and 3b each
output must read as its input
to pdftotext, draw every pixel as the input in pdftoppm where the input's
font has the glyph its code names (the hyphens stay visible), pass our
validator (the conversion exits 0) and, at 1b, PDFBox Preflight when it is
installed.

usage: pdfa_soft_hyphen.py FOLIVANE_TOOL
A missing pdftotext or pdftoppm skips: exit 77.
"""
import os
import shutil
import sys
import tempfile

TOOL = sys.argv[1]
for peer in ("pdftotext", "pdftoppm"):
    if shutil.which(peer) is None:
        print(f"pdfa_soft_hyphen: {peer} missing", file=sys.stderr)
        sys.exit(77)

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfa_peers import check, convert, finish, preflight_later, run  # noqa: E402

SHOWN = b"BT /F1 14 Tf 20 150 Td (co\255op re\255entry) Tj ET"
CASES = [
    # label, font dictionary, shown text, whether pdftoppm draws the input's glyphs as the output's
    ("Helvetica", b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", SHOWN, True),
    ("Arial", b"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 255 "
     b"/Encoding /WinAnsiEncoding >>", SHOWN, True),
    # poppler's Times has no /sfthyphen and draws nothing there; the output
    # draws the hyphen the name stands for, as mutool draws the input.
    ("Times sfthyphen", b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding "
     b"/BaseEncoding /WinAnsiEncoding /Differences [173 /sfthyphen] >> >>", SHOWN, False),
    ("Helvetica nbspace", b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
     b"BT /F1 14 Tf 20 150 Td (co\240op) Tj ET", True),
]

LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"


def liberation_without_soft_hyphen():
    """Objects 5 to 7 of a TrueType font on WinAnsiEncoding whose program,
    cut from Liberation Sans, has no glyph for U+00AD nor U+00A0; None
    without fontTools or the font."""
    try:
        import io
        from fontTools import subset as ftsubset
        from fontTools.ttLib import TTFont
    except ImportError:
        return None
    if not os.path.exists(LIBERATION):
        return None
    face = TTFont(LIBERATION)
    options = ftsubset.Options()
    options.layout_features = []
    options.notdef_outline = True
    subsetter = ftsubset.Subsetter(options)
    subsetter.populate(text="coprenty -")
    subsetter.subset(face)
    program = io.BytesIO()
    face.save(program)
    program = program.getvalue()
    cmap, advances, units = face.getBestCmap(), face["hmtx"], face["head"].unitsPerEm
    # The widths readers draw: 0xAD and 0xA0 by their names, hyphen and space.
    widths = []
    for code in range(32, 256):
        char = {0xAD: "-", 0xA0: " "}.get(code, bytes([code]).decode("cp1252", "replace"))
        glyph = cmap.get(ord(char))
        widths.append(round(advances[glyph][0] * 1000 / units) if glyph else 0)
    return [
        b"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 32 /LastChar 255 "
        b"/Widths [" + b" ".join(b"%d" % w for w in widths) + b"] /Encoding /WinAnsiEncoding "
        b"/FontDescriptor 6 0 R >>",
        b"<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 32 /FontBBox [-203 -303 1050 910] "
        b"/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 688 /StemV 80 /FontFile2 7 0 R >>",
        b"<< /Length %d /Length1 %d >>\nstream\n" % (len(program), len(program)) + program + b"\nendstream",
    ]


NIMBUS = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular"


def nimbus_soft_hyphen_zero():
    """Objects 5 to 7 of the URW Nimbus Sans Type 1 program embedded whole on
    WinAnsiEncoding, its widths from the AFM file but 0 at 0xAD, as
    producers that take the soft hyphen for invisible write it; None when
    the program is not installed."""
    if not os.path.exists(NIMBUS + ".t1") or not os.path.exists(NIMBUS + ".afm"):
        return None
    program = open(NIMBUS + ".t1", "rb").read()
    clear = program.find(b"eexec") + 6
    binary = len(program.rstrip(b"0\r\n"))
    names = {}
    for line in open(NIMBUS + ".afm", encoding="latin-1"):
        fields = line.split(";")
        if line.startswith("C ") and len(fields) > 2 and fields[1].strip().startswith("WX"):
            names[fields[2].split()[1]] = int(fields[1].split()[1])
    # The codes shown here, by their WinAnsiEncoding names.
    shown = {32: "space", 99: "c", 101: "e", 110: "n", 111: "o", 112: "p", 114: "r", 116: "t", 121: "y"}
    widths = [names[shown[code]] if code in shown else 0 for code in range(32, 256)]
    return [
        b"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 32 /LastChar 255 /Widths ["
        + b" ".join(b"%d" % w for w in widths) + b"] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
        b"<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-210 -300 1050 1000] "
        b"/ItalicAngle 0 /Ascent 729 /Descent -218 /CapHeight 729 /StemV 80 /FontFile 7 0 R >>",
        b"<< /Length %d /Length1 %d /Length2 %d /Length3 %d >>\nstream\n"
        % (len(program), clear, binary - clear, len(program) - binary) + program + b"\nendstream",
    ]


TYPE1 = nimbus_soft_hyphen_zero()
if TYPE1 is None:
    print("Nimbus Sans 0xAD at 0: the URW Type 1 program missing, case left out")
else:
    # The hyphen drawn where its width was 0 moves the letters after it on:
    # other pixels than the input's.
    CASES.append(("Nimbus Sans 0xAD at 0", TYPE1, SHOWN, False))

EMBEDDED = liberation_without_soft_hyphen()
if EMBEDDED is None:
    print("Liberation subset: fontTools or Liberation Sans missing, case left out")
else:
    CASES.append(("Liberation subset", EMBEDDED, b"BT /F1 14 Tf 20 150 Td (co\255op re\255entry co\240op) Tj ET", True))


def document(font, content):
    fonts = font if isinstance(font, list) else [font]
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
        b"/Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        *fonts,
    ]
    out = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def pixels(pdf, prefix):
    r = run("pdftoppm", "-r", "72", "-gray", pdf, prefix)
    check(r.returncode == 0, f"pdftoppm {pdf}: {r.stderr.decode()[:200]}")
    return open(prefix + "-1.pgm", "rb").read()


def preflight_none(label, results):
    if results is None:
        print(f"{label}: Preflight not installed")
        return
    codes, status = results[0]
    print(f"{label}: Preflight codes {codes}, exit {status}")
    check(not codes and status == 0, f"{label}: Preflight {codes}, exit {status}")


with tempfile.TemporaryDirectory() as work:
    for label, font, content, same_pixels in CASES:
        stem = os.path.join(work, label.replace(" ", "-"))
        src = stem + ".pdf"
        with open(src, "wb") as f:
            f.write(document(font, content))
        text_in = run("pdftotext", src, "-").stdout
        image_in = pixels(src, stem + "-in")
        for level in ("1b", "2b", "2u", "3b"):
            out = f"{stem}-{level}.pdf"
            convert(TOOL, src, out, level)
            if not os.path.exists(out):
                continue
            text_out = run("pdftotext", out, "-").stdout
            check(text_out == text_in, f"{label} {level}: pdftotext {text_out!r} against {text_in!r}")
            same = pixels(out, f"{stem}-{level}") == image_in
            check(same or not same_pixels, f"{label} {level}: pdftoppm draws other pixels than for the input")
            print(f"{label} {level}: pdftotext {text_out!r}, pdftoppm {'same' if same else 'differs'}")
            if level == "1b":
                preflight_later([out], lambda results, label=label: preflight_none(f"{label} 1b", results))

    finish()

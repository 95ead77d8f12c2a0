#!/usr/bin/python3
"""PDFs whose TrueType programs lack the cmap subtable PDF/A asks for, made
from the Liberation faces with fontTools, for truetype_cmaps_check.py and
the render checks:

    make_cmap_fixtures.py OUTDIR

For each face of /usr/share/fonts/truetype/liberation2, with its (3,1)
subtable removed: "<face>-text.pdf" (a non-symbolic WinAnsi font),
"<face>-symbolic.pdf" (flagged symbolic, no /Encoding) and
"<face>-misflagged.pdf" (flagged symbolic, WinAnsi, post names). And
"shared.pdf": a symbolic font and a misflagged text font over one FontFile2
whose cmap holds a (3,0) subtable alone.
"""
import glob
import io
import os
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

FACES = sorted(glob.glob("/usr/share/fonts/truetype/liberation2/*.ttf"))
TEXT = b"Hello, World! Quartz 0123 \xc4\xd6\xdc\xe9 \xad-"


def program(path, symbol_only=False):
    font = TTFont(path)
    cmap = font["cmap"]
    unicode = cmap.getcmap(3, 1).cmap
    if symbol_only:
        sub = cmap_format_4(4)
        sub.platformID, sub.platEncID, sub.language = 3, 0, 0
        sub.cmap = {0xF000 + c: unicode[c] for c in range(0x20, 0x100) if c in unicode}
        cmap.tables = [sub]
    else:
        cmap.tables = [t for t in cmap.tables if (t.platformID, t.platEncID) != (3, 1)]
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def pdf(fonts, content):
    """fonts: list of (font dict entries, descriptor entries, program index);
    programs given separately so fonts may share one."""
    objects = {}
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    resources = b" ".join(b"/F%d %d 0 R" % (i, 10 + 2 * i) for i in range(len(fonts[0])))
    stream = content
    objects[4] = b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream"
    objects[3] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << /Font << " + resources +
                  b" >> >> /Contents 4 0 R >>")
    font_list, programs = fonts
    for i, (entries, descriptor, prog) in enumerate(font_list):
        objects[10 + 2 * i] = b"<< /Type /Font /Subtype /TrueType " + entries + b" /FontDescriptor %d 0 R >>" % (11 + 2 * i)
        objects[11 + 2 * i] = (b"<< /Type /FontDescriptor /FontName /F /ItalicAngle 0 /StemV 80 /Ascent 905 "
                               b"/Descent -212 /CapHeight 688 /FontBBox [-544 -303 1302 980] " + descriptor +
                               b" /FontFile2 %d 0 R >>" % (100 + prog))
    for j, data in enumerate(programs):
        objects[100 + j] = b"<< /Length %d /Length1 %d >>\nstream\n" % (len(data), len(data)) + data + b"\nendstream"
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def show(font, text):
    escaped = text.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
    return b"BT /F%d 18 Tf 20 %d Td (" % (font, 150 - 40 * font) + escaped + b") Tj ET\n"


def widths():
    return b"/FirstChar 32 /LastChar 255 /Widths [" + b" ".join([b"600"] * 224) + b"]"


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for face in FACES:
        name = os.path.basename(face)[:-4]
        data = program(face)
        base = b"/BaseFont /" + name.encode()
        variants = {
            "text": (base + b" /Encoding /WinAnsiEncoding " + widths(), b"/Flags 32", TEXT),
            "symbolic": (base + b" " + widths(), b"/Flags 4", b"ABCabc 0123"),
            "misflagged": (base + b" /Encoding /WinAnsiEncoding " + widths(), b"/Flags 4", TEXT),
        }
        for kind, (entries, descriptor, text) in variants.items():
            with open(os.path.join(outdir, f"{name}-{kind}.pdf"), "wb") as f:
                f.write(pdf(([(entries, descriptor, 0)], [data]), show(0, text)))
    shared = program("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", symbol_only=True)
    fonts = [(b"/BaseFont /SymbolicSans " + widths(), b"/Flags 4", 0),
             (b"/BaseFont /LiberationSans /Encoding /WinAnsiEncoding " + widths(), b"/Flags 4", 0)]
    with open(os.path.join(outdir, "shared.pdf"), "wb") as f:
        f.write(pdf((fonts, [shared]), show(0, b"ABCabc 0123") + show(1, TEXT)))


if __name__ == "__main__":
    main()

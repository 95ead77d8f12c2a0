#!/usr/bin/env python3
"""A PDF whose Type1C programs reach two codes only through encoding
supplements, for the "cff_enc_supplements" step:

  make_cff_supplements.py OUT.pdf [PROGRAM.otf]

The program is the CFF table of a URW face (NimbusSans-Regular.otf) cut
with fontTools to .notdef, space, A, B, eacute and quotesinglbase and
written by cffLib with a custom encoding of format 0 (scattered codes).
cffLib writes no supplements, so they are added afterwards in the room
that encoding takes: a format 1 encoding giving the glyphs 65, 66, ... in
charset order, with the supplements 0xE9 -> eacute and 0x82 ->
quotesinglbase.

Page 1 shows <41E982> with /F1 (a program used by page text only) and with
/F2 (a second copy, which a form XObject also shows with, through the
main codes of A, eacute and quotesinglbase). The file is written without a
cross-reference table; qpdf writes the final file.
"""
import io
import subprocess
import sys
import tempfile

from fontTools import subset
from fontTools.cffLib import CFFFontSet
from fontTools.ttLib import TTFont

KEEP = [".notdef", "space", "A", "B", "C", "D", "E", "F", "G", "H", "I", "eacute", "quotesinglbase"]
SUPPLEMENTS = {0xE9: "eacute", 0x82: "quotesinglbase"}


def program(path):
    """The program, each glyph's width, and the main code of each glyph."""
    font = TTFont(path)
    options = subset.Options()
    options.glyph_names = True
    options.notdef_outline = True
    sub = subset.Subsetter(options)
    sub.populate(glyphs=KEEP)
    sub.subset(font)
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    # Codes scattered, so that cffLib writes format 0: one byte a glyph,
    # room for the format 1 encoding with supplements written over it.
    order = [g for g in top.charset if g != ".notdef"]
    encoding = [".notdef"] * 256
    for i, name in enumerate(order):
        encoding[1 + 2 * i] = name
    top.Encoding = encoding
    out = io.BytesIO()
    cff.compile(out, font)
    data = bytearray(out.getvalue())
    widths = {g: font["hmtx"][g][0] for g in KEEP}
    back = CFFFontSet()
    back.decompile(io.BytesIO(bytes(data)), None)
    at = back.topDictIndex[0].rawDict["Encoding"]
    if data[at] != 0 or data[at + 1] != len(order):
        raise SystemExit("cffLib did not write a format 0 encoding")
    slot = 2 + len(order)
    # One range: the glyphs in charset order take 65, 66, ...; then the supplements.
    main = {name: 65 + i for i, name in enumerate(order)}
    enc = bytes([0x81, 1, 65, len(order) - 1, len(SUPPLEMENTS)])
    for code, name in SUPPLEMENTS.items():
        sid = back.strings.getSID(name)
        enc += bytes([code, sid >> 8, sid & 0xFF])
    if len(enc) > slot:
        raise SystemExit("no room for the supplements")
    data[at:at + len(enc)] = enc
    return bytes(data), widths, main


def pdf(prog, widths, main):
    by_code = {code: name for name, code in main.items()}
    by_code.update(SUPPLEMENTS)
    w = [str(widths[by_code[code]]) if code in by_code else "0" for code in range(256)]
    objects = {}
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    objects[3] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 5 0 R /F2 8 0 R >> "
                  b"/XObject << /X 11 0 R >> >> /Contents 4 0 R >>")
    content = b"BT /F1 24 Tf 20 250 Td <41E982> Tj ET BT /F2 24 Tf 20 200 Td <41E982> Tj ET /X Do"
    objects[4] = b"<< /Length %d >>stream\n" % len(content) + content + b"\nendstream"
    for font, desc, prog_id, name in ((5, 6, 7, b"AAAAAA+NimbusSans"), (8, 9, 10, b"BBBBBB+NimbusSans")):
        objects[font] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /" + name + b" /FirstChar 0 /LastChar 255 /Widths [" +
                         " ".join(w).encode() + b"] /FontDescriptor %d 0 R >>" % desc)
        objects[desc] = (b"<< /Type /FontDescriptor /FontName /" + name + b" /Flags 32 /FontBBox [0 -200 1000 900] "
                         b"/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 %d 0 R >>" % prog_id)
        objects[prog_id] = b"<< /Subtype /Type1C /Length %d >>stream\n" % len(prog) + prog + b"\nendstream"
    form = b"BT /F2 24 Tf 20 150 Td <%02X%02X%02X> Tj ET" % (main["A"], main["eacute"], main["quotesinglbase"])
    objects[11] = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 400 300] /Resources << /Font << /F2 8 0 R >> >> "
                   b"/Length %d >>stream\n" % len(form) + form + b"\nendstream")
    out = bytearray(b"%PDF-1.7\n")
    for n in sorted(objects):
        out += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    out += b"trailer\n<< /Root 1 0 R /Size 12 >>\n%%EOF\n"
    return bytes(out)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    src = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
    prog, widths, main = program(src)
    with tempfile.NamedTemporaryFile(suffix=".pdf") as raw:
        raw.write(pdf(prog, widths, main))
        raw.flush()
        r = subprocess.run(["qpdf", raw.name, sys.argv[1]], capture_output=True)
        if r.returncode not in (0, 3):
            raise SystemExit(r.stderr.decode())


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""PDF/A-1b conversion of files whose fonts were damaged, checked by
independent readers.

Three one-page files made here, each showing one word in a font no reader
can take as the file holds it:
  - a Type 1C program whose Flate data ends halfway (a file cut short
    inside the stream);
  - a Type 1 program whose bytes change halfway through its CharStrings
    (other data written over them), which still inflates in full;
  - a font resource naming an object the file no longer holds, its number
    one above the highest the file has (where the colour profile the
    conversion adds would otherwise go).

Each is converted at 1b, and then:
  - the conversion exits 0 (our validator finds the output compliant);
  - PDFBox Preflight reports no code at all on it;
  - pdffonts lists every font embedded;
  - pdftotext reads the word;
  - pdftoppm draws the page without a font error.

usage: pdfa_damaged_fonts.py FOLIVANE_TOOL
A missing peer (pdffonts, pdftotext, pdftoppm, PDFBox Preflight) skips:
exit 77.
"""
import os
import shutil
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdfa_peers  # noqa: E402
from pdfa_peers import check, run  # noqa: E402


def pdf(objects):
    """A file of the numbered object bodies (bytes), a stream given as
    (dictionary entries, data); object 1 is the catalog."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        body = objects[number]
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number
        if isinstance(body, tuple):
            entries, data = body
            out += b"<< %s /Length %d >>\nstream\n" % (entries, len(data)) + data + b"\nendstream"
        else:
            out += body
        out += b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def page_with(font_ref, word, extra):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Resources << /Font << /F1 " + font_ref
           + b" >> >> /Contents 4 0 R >>",
        4: (b"", b"BT /F1 24 Tf 20 40 Td (" + word + b") Tj ET"),
    }
    objects.update(extra)
    return pdf(objects)


DESCRIPTOR = (b"<< /Type /FontDescriptor /FontName /ABCDEF+Frutiger /Flags 32 /FontBBox [0 -200 1000 800] "
              b"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /%s 7 0 R >>")
SIMPLE_FONT = (b"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Frutiger /FirstChar 32 /LastChar 126 "
               b"/Widths [" + b"600 " * 95 + b"] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>")


def cut_type1c():
    program = bytes((i * 7919) % 251 for i in range(4000))
    packed = zlib.compress(program, 9)
    return page_with(b"5 0 R", b"Cut", {
        5: SIMPLE_FONT,
        6: DESCRIPTOR % b"FontFile3",
        7: (b"/Subtype /Type1C /Filter /FlateDecode", packed[:len(packed) // 2]),
    })


def eexec(plain, key=55665):
    out = bytearray()
    for byte in plain:
        c = byte ^ (key >> 8)
        key = ((c + key) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


def overwritten_type1():
    # Charstrings of hsbw and endchar (lenIV 4, key 4330), sixty of them.
    glyph = eexec(b"\0\0\0\0" + bytes([139, 139 + 100, 13, 14]), 4330)
    entries = b"".join(b"/g%d %d RD " % (i, len(glyph)) + glyph + b" ND\n" for i in range(60))
    private = (b"dup /Private 8 dict dup begin\n/lenIV 4 def\n2 index /CharStrings 61 dict dup begin\n"
               b"/.notdef %d RD " % len(glyph) + glyph + b" ND\n" + entries + b"end\nend\nreadonly put\n"
               b"noaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n")
    section = bytearray(eexec(b"abcd" + private))
    middle = len(section) // 2
    section[middle:middle + 64] = bytes((i * 73 + 11) & 0xFF for i in range(64))
    clear = (b"%!PS-AdobeFont-1.0: Frutiger 001.000\n11 dict begin\n/FontName /ABCDEF+Frutiger def\n"
             b"/PaintType 0 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
             b"/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n")
    trailer = b"\n" + b"0" * 64 * 8 + b"\ncleartomark\n"
    program = clear + bytes(section) + trailer
    entries = b"/Length1 %d /Length2 %d /Length3 %d /Filter /FlateDecode" % (len(clear), len(section), len(trailer))
    return page_with(b"5 0 R", b"Overwritten", {
        5: SIMPLE_FONT,
        6: DESCRIPTOR % b"FontFile",
        7: (entries, zlib.compress(program, 9)),
    })


def missing_font():
    # Objects 1 to 4; the font is 5 0 R, which the file lacks.
    return page_with(b"5 0 R", b"Missing", {})


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    tool = sys.argv[1]
    if not all(shutil.which(t) for t in ("pdffonts", "pdftotext", "pdftoppm")) or \
            pdfa_peers.preflight_classpath() is None:
        print("SKIP: pdffonts, pdftotext, pdftoppm or PDFBox Preflight missing")
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="pdfa-damaged-fonts-") as work:
        for name, make, word in (("cut-type1c", cut_type1c, "Cut"), ("overwritten-type1", overwritten_type1,
                                                                       "Overwritten"),
                                 ("missing-font", missing_font, "Missing")):
            src = os.path.join(work, name + ".pdf")
            dst = os.path.join(work, name + "-1b.pdf")
            with open(src, "wb") as f:
                f.write(make())
            pdfa_peers.convert(tool, src, dst, "1b", "--time", "1800000000")
            if not os.path.exists(dst):
                continue
            codes = pdfa_peers.preflight_codes(dst)
            check(codes == [], f"{name}: Preflight codes {codes}")
            fonts = run("pdffonts", dst).stdout.decode("utf-8", "replace").splitlines()[2:]
            check(fonts and all(line.split()[-5] == "yes" for line in fonts),
                  f"{name}: pdffonts lists a font without its program: {fonts}")
            text = run("pdftotext", dst, "-").stdout.decode("utf-8", "replace")
            check(word in text, f"{name}: pdftotext reads {text!r}, not {word!r}")
            drawn = run("pdftoppm", "-r", "36", "-png", dst, os.path.join(work, name))
            errors = drawn.stderr.decode("utf-8", "replace")
            check(drawn.returncode == 0 and "font" not in errors.lower(), f"{name}: pdftoppm: {errors[:300]}")
    pdfa_peers.finish()


if __name__ == "__main__":
    main()

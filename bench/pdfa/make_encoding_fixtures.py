#!/usr/bin/python3
"""Fixtures for the simple-font encoding fix-ups (encoding_fixups_check.sh):

    make_encoding_fixtures.py OUTDIR

OUTDIR/truetype-standard.pdf: Liberation Sans embedded (FontFile2) as a
non-symbolic TrueType font with /Encoding /StandardEncoding, showing the
bytes 0x27, 0x60 and 0xE1 (quoteright, quoteleft and AE under
StandardEncoding; quotesingle, grave and aacute under WinAnsiEncoding) and
some plain text. OUTDIR/type1-builtin.pdf: URW Nimbus Sans (fonts-urw-base35,
FontFile) as a Type 1 font without /Encoding, showing the same bytes through
its program's own StandardEncoding. Standard library only.
"""
import binascii
import os
import re
import sys
import zlib

LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
NIMBUS = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"
NIMBUS_AFM = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm"
TEXT = b"(It\\047s `quoted' \\341 AE) Tj"


def stream(dict_entries, data, compress=True):
    if compress:
        data = zlib.compress(data)
        dict_entries += b" /Filter /FlateDecode"
    return b"<< %s /Length %d >>\nstream\n" % (dict_entries, len(data)) + data + b"\nendstream"


def write_pdf(path, objects):
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    open(path, "wb").write(out)


def page_objects(font, descriptor, program):
    content = b"BT /F1 24 Tf 72 700 Td " + TEXT + b" ET\n"
    return {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
           b"/Contents 4 0 R >>",
        4: stream(b"", content),
        5: font,
        6: descriptor,
        7: program,
    }


def type1_program():
    text = open(NIMBUS, "rb").read()
    start = text.index(b"eexec") + len(b"eexec")
    while text[start:start + 1] in (b"\r", b"\n"):
        start += 1
    end = text.rindex(b"cleartomark")
    end = text.rindex(b"0" * 64, 0, end)
    clear = text[:start]
    encrypted = text[start:end]
    if re.fullmatch(rb"[0-9A-Fa-f\s]+", encrypted):
        encrypted = binascii.unhexlify(re.sub(rb"\s", b"", encrypted))
    trailer = text[end:]
    data = clear + encrypted + trailer
    return stream(b"/Length1 %d /Length2 %d /Length3 %d" % (len(clear), len(encrypted), len(trailer)), data)


def afm_widths():
    """Widths of codes 32-255 under the program's own StandardEncoding."""
    widths = [0] * 224
    for line in open(NIMBUS_AFM, encoding="latin-1"):
        m = re.match(r"C (\d+) ; WX (\d+) ;", line)
        if m and 32 <= int(m.group(1)) <= 255:
            widths[int(m.group(1)) - 32] = int(m.group(2))
    return b" ".join(b"%d" % w for w in widths)


def main(argv):
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    for path in (LIBERATION, NIMBUS, NIMBUS_AFM):
        if not os.path.exists(path):
            print("SKIP: %s missing" % path)
            return 77
    out = argv[0]
    os.makedirs(out, exist_ok=True)
    ttf = open(LIBERATION, "rb").read()
    write_pdf(os.path.join(out, "truetype-standard.pdf"), page_objects(
        b"<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 /LastChar 255 "
        b"/Widths [%s] /Encoding /StandardEncoding /FontDescriptor 6 0 R >>" % b" ".join([b"600"] * 224),
        b"<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-544 -303 1302 980] "
        b"/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 1409 /StemV 80 /FontFile2 7 0 R >>",
        stream(b"/Length1 %d" % len(ttf), ttf)))
    write_pdf(os.path.join(out, "type1-builtin.pdf"), page_objects(
        b"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 32 /LastChar 255 "
        b"/Widths [%s] /FontDescriptor 6 0 R >>" % afm_widths(),
        b"<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-209 -296 1064 1024] "
        b"/ItalicAngle 0 /Ascent 729 /Descent -218 /CapHeight 729 /StemV 80 /FontFile 7 0 R >>",
        type1_program()))
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Small PDFs with one non-embedded CJK Type0 font each, for the font_embed,
ucs2_reencode and registry_cid_aim steps and their peers.

    make_cjk_type0.py OUT_DIR

Writes one file per row of FIXTURES, named after the row, and a second page
variant "shared-<name>.pdf" for the horizontal Unicode rows: two pages that
show one content stream, whose name F1 is the font on page 1 and another
font of the same CMap on page 2. Beside each file, NAME.txt holds the
text the page shows (page 1 and, for the shared files, page 2 after a form
feed, as pdftotext writes pages).
"""
import os
import sys

# name, /Encoding, Registry-Ordering, /BaseFont, text, codec of the shown bytes
FIXTURES = [
    ("unijis-ucs2-h", "UniJIS-UCS2-H", "Japan1", "MS-Mincho", "日本語の文章です", "utf-16-be"),
    ("unigb-ucs2-h", "UniGB-UCS2-H", "GB1", "SimSun", "中文文本测试", "utf-16-be"),
    ("unijis-utf16-h", "UniJIS-UTF16-H", "Japan1", "MS-Gothic", "𠮟られる日本語", "utf-16-be"),
    ("unijis-ucs2-v", "UniJIS-UCS2-V", "Japan1", "MS-Mincho", "縦書きの日本語", "utf-16-be"),
    ("90ms-rksj-h", "90ms-RKSJ-H", "Japan1", "MS-Gothic", "日本語の文章です", "cp932"),
    ("gbk-euc-h", "GBK-EUC-H", "GB1", "SimHei", "中文文本测试", "gbk"),
]


def pdf(objects):
    """A PDF of the numbered object bodies (1 is the catalog)."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def stream(data, extra=b""):
    return b"<< /Length %d %s>>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def type0(encoding, ordering, base):
    font = b"<< /Type /Font /Subtype /Type0 /BaseFont /%s /Encoding /%s /DescendantFonts [6 0 R] >>" % (
        base.encode(), encoding.encode())
    supplement = b"6" if ordering == "Japan1" else b"4"
    cid = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /%s /CIDSystemInfo << /Registry (Adobe) "
           b"/Ordering (%s) /Supplement %s >> /FontDescriptor 7 0 R /DW 1000 >>" % (
               base.encode(), ordering.encode(), supplement))
    descriptor = (b"<< /Type /FontDescriptor /FontName /%s /Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0 "
                  b"/Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>" % base.encode())
    return font, cid, descriptor


def write(path, text_path, objects, texts):
    with open(path, "wb") as f:
        f.write(pdf(objects))
    with open(text_path, "w", encoding="utf-8") as f:
        f.write("\f".join(texts))


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for name, encoding, ordering, base, text, codec in FIXTURES:
        shown = text.encode(codec)
        vertical = encoding.endswith("-V")
        position = b"300 750 Td" if vertical else b"72 720 Td"
        content = b"BT /F1 24 Tf " + position + b" <" + shown.hex().upper().encode() + b"> Tj ET"
        font, cid, descriptor = type0(encoding, ordering, base)
        objects = {
            1: b"<< /Type /Catalog /Pages 2 0 R >>",
            2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
               b"/Contents 4 0 R >>",
            4: stream(content),
            5: font,
            6: cid,
            7: descriptor,
        }
        write(os.path.join(out_dir, name + ".pdf"), os.path.join(out_dir, name + ".txt"), objects, [text])
        if not encoding.startswith("Uni") or vertical:
            continue
        # One stream on two pages: its name F1 is this font on page 1 and another
        # font of the same CMap (its own descendant and name) on page 2.
        shared = dict(objects)
        shared[2] = b"<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>"
        shared[8] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 9 0 R >> >> "
                     b"/Contents 4 0 R >>")
        other = base + "-Other"
        font2, cid2, descriptor2 = type0(encoding, ordering, other)
        shared[9] = font2.replace(b"[6 0 R]", b"[10 0 R]")
        shared[10] = cid2.replace(b"7 0 R", b"11 0 R")
        shared[11] = descriptor2
        write(os.path.join(out_dir, "shared-" + name + ".pdf"), os.path.join(out_dir, "shared-" + name + ".txt"),
              shared, [text, text])


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The many-font files of the font walker benchmark, made here:

    make_font_pages.py DIR [--pages N] [--fonts F]

DIR/font-pages-N.pdf: N pages (1,000 by default), each with its own
/Resources naming F fonts (20 by default; the same F font objects on every
page) and content that selects each with Tf and shows a word with it, so
the walker visits N x F fonts. The pages are alike, so files of different
N differ only in how often the page repeats. The fonts are standard Type 1
fonts without a program. Standard library only; the path is printed.
"""
import os
import sys


def main(argv):
    out_dir = None
    pages, fonts = 1000, 20
    i = 0
    while i < len(argv):
        if argv[i] == "--pages":
            pages = int(argv[i + 1]); i += 2
        elif argv[i] == "--fonts":
            fonts = int(argv[i + 1]); i += 2
        else:
            out_dir = argv[i]; i += 1
    if not out_dir:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(out_dir, exist_ok=True)
    bases = ["Helvetica", "Times-Roman", "Courier", "Helvetica-Bold", "Times-Bold"]
    objects = {}
    # 1 catalog, 2 pages, 3 content, 4.. fonts, then the pages.
    content = "".join(f"BT /F{k} 10 Tf 10 {10 + 12 * k} Td (word {k}) Tj ET\n" for k in range(fonts)).encode()
    objects[3] = b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"
    font_refs = []
    for k in range(fonts):
        objects[4 + k] = f"<< /Type /Font /Subtype /Type1 /BaseFont /{bases[k % len(bases)]} >>".encode()
        font_refs.append(f"/F{k} {4 + k} 0 R")
    first_page = 4 + fonts
    kids = []
    for p in range(pages):
        number = first_page + p
        kids.append(f"{number} 0 R")
        objects[number] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << "
                           f"{' '.join(font_refs)} >> >> /Contents 3 0 R >>").encode()
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = f"<< /Type /Pages /Count {pages} /Kids [{' '.join(kids)}] >>".encode()
    path = os.path.join(out_dir, f"font-pages-{pages}.pdf")
    data = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(data)
        data += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f\r\n" % size
    for number in range(1, size):
        data += b"%010d 00000 n\r\n" % offsets[number]
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(path, "wb") as f:
        f.write(data)
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

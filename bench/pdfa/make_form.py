#!/usr/bin/env python3
"""Writes the generated forms of the form-rule figures:

    make_form.py DIR

DIR/form-10000.pdf: one page whose 10,000 text-field widgets (each with an
appearance stream) are listed in /AcroForm /Fields and in the page's
/Annots. DIR/kids-40.pdf: a field graph of 40 levels in which every field
lists its kid twice (2^40 paths), its last widget without an appearance.
Prints the two paths."""
import os
import sys


def write(path, bodies):
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(bodies, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    start = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f\r\n" % (len(bodies) + 1)
    out += b"".join(b"%010d 00000 n\r\n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R /ID [<00> <00>] >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, start)
    with open(path, "wb") as f:
        f.write(out)


def form(path, count):
    # 1 catalog, 2 pages, 3 page, 4 appearance, 5.. widgets
    widgets = [b"%d 0 R" % (5 + i) for i in range(count)]
    refs = b" ".join(widgets)
    bodies = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + b"] >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + refs + b"] >>",
        b"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream",
    ]
    for i in range(count):
        x, y = 10 + (i % 50) * 12, 10 + (i // 50) * 3
        bodies.append(b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (f%d) /F 4 /Rect [%d %d %d %d] /P 3 0 R"
                      b" /AP << /N 4 0 R >> >>" % (i, x, y, x + 10, y + 2))
    write(path, bodies)


def kids(path, levels):
    # 1 catalog, 2 pages, 3 page, 4 the widget, 5.. one field per level
    bodies = [None, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
              b"<< /FT /Tx /T (w) /Subtype /Widget /Rect [0 0 10 10] >>"]
    below = 4
    for _ in range(levels):
        bodies.append(b"<< /T (l) /Kids [%d 0 R %d 0 R] >>" % (below, below))
        below = len(bodies)
    bodies[0] = b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%d 0 R %d 0 R] >> >>" % (below, below)
    write(path, bodies)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    paths = [os.path.join(sys.argv[1], "form-10000.pdf"), os.path.join(sys.argv[1], "kids-40.pdf")]
    form(paths[0], 10000)
    kids(paths[1], 40)
    print("\n".join(paths))


if __name__ == "__main__":
    main()

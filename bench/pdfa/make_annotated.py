#!/usr/bin/python3
"""The annotated document of the action and annotation rules' benchmark:

    make_annotated.py OUT [--pages N] [--per-page M]

OUT: a PDF of N pages (10,000 by default), each with M annotations (20 by
default) of the kinds the rules look at: Link annotations with a GoTo, a
URI or a Named NextPage action (some with a /Next chain), Text notes,
Square and Circle annotations with an appearance stream, one shared by all
of them, and a widget of a text field with its appearance; an outline of
one item per page, and a form of one field per page. Uncompressed, with a
classic cross-reference table. Standard library only.
"""

import sys


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    pages = 10000
    per_page = 20
    i = 2
    while i < len(argv):
        if argv[i] == "--pages":
            pages = int(argv[i + 1])
            i += 2
        elif argv[i] == "--per-page":
            per_page = int(argv[i + 1])
            i += 2
        else:
            print(f"make_annotated.py: unknown argument {argv[i]}", file=sys.stderr)
            return 2
    objects = {}
    # 1 catalog, 2 pages, 3 appearance, 4 outlines, 5 content; then per
    # page: the page, its annotations, its outline item, its field widget.
    objects[3] = b"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 12 >>\nstream\n0 0 10 10 re\nendstream"
    objects[5] = b"<< /Length 16 >>\nstream\n0 0 100 100 re f\nendstream"
    number = 6
    kids, items, fields = [], [], []
    for p in range(pages):
        page = number
        number += 1
        annots = []
        for a in range(per_page):
            kind = a % 5
            rect = f"[{10 + a * 20} 700 {25 + a * 20} 715]"
            if kind == 0:
                body = f"<< /Type /Annot /Subtype /Link /Rect {rect} /F 4 /Border [0 0 0] /A << /S /GoTo /D [{page} 0 R /Fit] >> >>"
            elif kind == 1:
                body = (f"<< /Type /Annot /Subtype /Link /Rect {rect} /F 4 /A << /S /URI /URI (https://example.org/{p}) "
                        f"/Next [<< /S /Named /N /NextPage >> << /S /GoTo /D [{page} 0 R /XYZ 0 0 0] >>] >> >>")
            elif kind == 2:
                body = f"<< /Type /Annot /Subtype /Text /Rect {rect} /F 28 /Contents (note {p}.{a}) /AP << /N 3 0 R >> >>"
            elif kind == 3:
                body = f"<< /Type /Annot /Subtype /Square /Rect {rect} /F 4 /AP << /N 3 0 R >> /C [1 0 0] >>"
            else:
                body = f"<< /Type /Annot /Subtype /Circle /Rect {rect} /F 4 /AP << /N 3 0 R >> >>"
            objects[number] = body.encode()
            annots.append(number)
            number += 1
        widget = number
        number += 1
        objects[widget] = (f"<< /Type /Annot /Subtype /Widget /FT /Tx /T (f{p}) /Rect [10 650 200 670] /F 4 "
                           f"/P {page} 0 R /AP << /N 3 0 R >> >>").encode()
        fields.append(widget)
        annots.append(widget)
        item = number
        number += 1
        items.append(item)
        objects[page] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 5 0 R "
                         f"/Annots [{' '.join(f'{n} 0 R' for n in annots)}] >>").encode()
        kids.append(page)
    for k, item in enumerate(items):
        links = f" /Prev {items[k - 1]} 0 R" if k > 0 else ""
        links += f" /Next {items[k + 1]} 0 R" if k + 1 < len(items) else ""
        objects[item] = f"<< /Title (Page {k + 1}) /Parent 4 0 R /A << /S /GoTo /D [{kids[k]} 0 R /Fit] >>{links} >>".encode()
    objects[4] = f"<< /Type /Outlines /First {items[0]} 0 R /Last {items[-1]} 0 R /Count {len(items)} >>".encode()
    objects[2] = f"<< /Type /Pages /Kids [{' '.join(f'{n} 0 R' for n in kids)}] /Count {pages} >>".encode()
    objects[1] = (f"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /OpenAction [{kids[0]} 0 R /Fit] "
                  f"/AcroForm << /Fields [{' '.join(f'{n} 0 R' for n in fields)}] >> >>").encode()
    out_bytes = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in range(1, number):
        offsets[n] = len(out_bytes)
        out_bytes += f"{n} 0 obj\n".encode() + objects[n] + b"\nendobj\n"
    xref = len(out_bytes)
    out_bytes += f"xref\n0 {number}\n0000000000 65535 f\r\n".encode()
    for n in range(1, number):
        out_bytes += f"{offsets[n]:010d} 00000 n\r\n".encode()
    out_bytes += (f"trailer\n<< /Size {number} /Root 1 0 R /ID [<0123456789abcdef0123456789abcdef>"
                  f"<0123456789abcdef0123456789abcdef>] >>\nstartxref\n{xref}\n%%EOF\n").encode()
    with open(out, "wb") as f:
        f.write(out_bytes)
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

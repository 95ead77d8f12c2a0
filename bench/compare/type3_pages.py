#!/usr/bin/env python3
"""Writes a PDF set wholly in a bitmap Type 3 font, as pdfTeX writes TeX's
PK fonts: every glyph procedure is "w 0 llx lly urx ury d1" followed by a
1-bit inline image mask under a cm. Pages of justified lines in a few sizes
and two colours, so a renderer's per-glyph work dominates its time.

    type3_pages.py OUT.pdf [--pages N] [--seed S]
"""
import random
import sys
import zlib


def glyph_bitmap(rng, w, h):
    """A blob of ink: a random walk of filled discs, packed 1 bit a pixel,
    rows padded to whole bytes, 1 = paint (with /D [1 0] as pdfTeX writes)."""
    ink = [[0] * w for _ in range(h)]
    x, y = rng.uniform(0.3, 0.7) * w, rng.uniform(0.2, 0.8) * h
    r = max(1.5, min(w, h) * 0.12)
    for _ in range(40):
        x = min(max(x + rng.uniform(-2.5, 2.5), 0), w - 1)
        y = min(max(y + rng.uniform(-2.5, 2.5), 0), h - 1)
        for j in range(h):
            for i in range(w):
                if (i - x) ** 2 + (j - y) ** 2 <= r * r:
                    ink[j][i] = 1
    out = bytearray()
    for row in ink:
        for b in range(0, w, 8):
            v = 0
            for k in range(8):
                v = (v << 1) | (row[b + k] if b + k < w else 0)
            out.append(v ^ 0xFF)  # /D [1 0]: 0 bits paint
    return bytes(out)


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        print(__doc__.strip())
        sys.exit(2)
    out = args[0]
    pages = 8
    seed = 81
    if "--pages" in args:
        pages = int(args[args.index("--pages") + 1])
    if "--seed" in args:
        seed = int(args[args.index("--seed") + 1])
    rng = random.Random(seed)

    objects = {}

    def put(num, body):
        objects[num] = body

    # Glyphs 33..122 of one font; sizes like a 10 pt font at 600 dpi in
    # glyph units of 1/0.012 (pdfTeX's PK font matrix).
    codes = list(range(33, 123))
    procs = {}
    widths = []
    for c in codes:
        w = rng.randint(14, 34)
        h = rng.randint(20, 40)
        lly = rng.choice([0, 0, 0, -10])
        bits = glyph_bitmap(rng, w, h)
        content = (
            f"{w + 4} 0 2 {lly} {w + 2} {lly + h} d1\nq\n{w} 0 0 {h} 2 {lly} cm\nBI\n/W {w}\n/H {h}\n/IM true\n"
            f"/BPC 1\n/D [1 0]\nID "
        ).encode() + bits + b"\nEI\nQ\n"
        procs[c] = content
        widths.append(w + 4)

    num = 10
    proc_refs = {}
    for c in codes:
        data = zlib.compress(procs[c])
        put(num, b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream")
        proc_refs[c] = num
        num += 1
    differences = " ".join(f"/a{c}" for c in codes)
    charprocs = " ".join(f"/a{c} {proc_refs[c]} 0 R" for c in codes)
    font_num = num
    put(
        font_num,
        (
            f"<< /Type /Font /Subtype /Type3 /FontBBox [-2 -12 40 42] /FontMatrix [0.012 0 0 0.012 0 0] "
            f"/Resources << >> /FirstChar {codes[0]} /LastChar {codes[-1]} /Widths [{' '.join(map(str, widths))}] "
            f"/Encoding << /Type /Encoding /Differences [{codes[0]} {differences}] >> /CharProcs << {charprocs} >> >>"
        ).encode(),
    )
    num += 1

    page_nums = []
    for p in range(pages):
        lines = []
        y = 760
        size = [10, 9, 12][p % 3]
        while y > 50:
            text = "".join(chr(rng.choice(codes)) for _ in range(rng.randint(70, 95)))
            text = text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
            colour = "0 0 1 rg" if rng.random() < 0.1 else "0 g"
            lines.append(f"BT {colour} /F1 {size} Tf 1 0 0 1 {56 + rng.random():.3f} {y:.3f} Tm ({text}) Tj ET")
            y -= size * 1.25
        stream = zlib.compress("\n".join(lines).encode())
        content_num = num
        put(content_num, b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(stream) + stream + b"\nendstream")
        num += 1
        page_num = num
        put(
            page_num,
            f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {content_num} 0 R "
            f"/Resources << /Font << /F1 {font_num} 0 R >> >> >>".encode(),
        )
        num += 1
        page_nums.append(page_num)
    put(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = " ".join(f"{n} 0 R" for n in page_nums)
    put(2, f"<< /Type /Pages /Kids [{kids}] /Count {len(page_nums)} >>".encode())

    body = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(body)
        body += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        body += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n"
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(out, "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main()

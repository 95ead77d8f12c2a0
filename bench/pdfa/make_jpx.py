#!/usr/bin/env python3
"""The file of the image rules' goal: a PDF/A-2b-shaped document of N pages
(1,000 by default), each drawing its own JPEG 2000 image XObject of about
1 MB (a 580x580 picture of random pixels, lossless, as opj_compress writes
it; the same bytes in every object).

    make_jpx.py OUT.pdf [--pages N]

Needs opj_compress (libopenjp2-tools). Standard library otherwise."""
import argparse
import os
import random
import subprocess
import sys
import tempfile


def jp2_picture(work):
    source = os.path.join(work, "picture.ppm")
    target = os.path.join(work, "picture.jp2")
    rng = random.Random(1)
    with open(source, "wb") as f:
        f.write(b"P6\n580 580\n255\n" + bytes(rng.getrandbits(8) for _ in range(580 * 580 * 3)))
    subprocess.run(["opj_compress", "-i", source, "-o", target], check=True, stdout=subprocess.DEVNULL)
    with open(target, "rb") as f:
        return f.read()


class PdfWriter:
    """A PDF written object by object: a 1.7 header, then the objects in
    any order, then a classic cross-reference section for objects 1 to
    size - 1 and a trailer whose /Root is object 1."""

    def __init__(self, path):
        self.out = open(path, "wb")
        self.offsets = {}
        self.out.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")

    def obj(self, number, body):
        self.offsets[number] = self.out.tell()
        self.out.write(b"%d 0 obj\n" % number + body + b"\nendobj\n")

    def close(self, size):
        xref = self.out.tell()
        self.out.write(b"xref\n0 %d\n0000000000 65535 f\r\n" % size)
        for number in range(1, size):
            self.out.write(b"%010d 00000 n\r\n" % self.offsets[number])
        self.out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref))
        self.out.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--pages", type=int, default=1000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        picture = jp2_picture(work)
    n = args.pages
    # 1 catalog, 2 pages, then per page: page, content, image.
    pdf = PdfWriter(args.out)
    obj = pdf.obj
    obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = b" ".join(b"%d 0 R" % (3 + 3 * i) for i in range(n))
    obj(2, b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % n)
    content = b"q 580 0 0 580 0 0 cm /Im0 Do Q"
    for i in range(n):
        page, stream, image = 3 + 3 * i, 4 + 3 * i, 5 + 3 * i
        obj(page, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 580 580] /Resources << /XObject << /Im0 %d 0 R >> >> "
            b"/Contents %d 0 R >>" % (image, stream))
        obj(stream, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        obj(image, b"<< /Type /XObject /Subtype /Image /Width 580 /Height 580 /Filter /JPXDecode /Length %d >>\n"
            b"stream\n" % len(picture) + picture + b"\nendstream")
    pdf.close(3 + 3 * n)
    print(f"{args.out}: {n} pages, {n} JPEG 2000 images of {len(picture)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()

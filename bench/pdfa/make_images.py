#!/usr/bin/env python3
"""The file of the ToUnicode value rule's goal: a document of one page per
image, 50 JPEG and 10 JPEG 2000 image XObjects of about 5 MB each (random
pixels, so that nothing compresses them; each object its own copy of the
bytes), one Type 1 font with a ToUnicode map on the first page.

    make_images.py OUT.pdf [--jpeg N] [--jpx N]

Needs ImageMagick's convert (JPEG) and opj_compress (libopenjp2-tools).
Standard library otherwise."""
import argparse
import os
import random
import subprocess
import sys
import tempfile

from make_jpx import PdfWriter

SIDE = 1400


def pictures(work):
    source = os.path.join(work, "picture.ppm")
    rng = random.Random(1)
    with open(source, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (SIDE, SIDE) + rng.randbytes(SIDE * SIDE * 3))
    jpeg = os.path.join(work, "picture.jpg")
    jpx = os.path.join(work, "picture.jp2")
    subprocess.run(["convert", source, "-quality", "100", jpeg], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["opj_compress", "-i", source, "-o", jpx], check=True, stdout=subprocess.DEVNULL)
    with open(jpeg, "rb") as a, open(jpx, "rb") as b:
        return a.read(), b.read()


CMAP = (b"/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /T-UCS def\n/CMapType 2 def\n"
        b"1 begincodespacerange\n<00> <FF>\nendcodespacerange\n1 beginbfrange\n<20> <7E> <0020>\nendbfrange\n"
        b"endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--jpeg", type=int, default=50)
    parser.add_argument("--jpx", type=int, default=10)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        jpeg, jpx = pictures(work)
    images = [(b"DCTDecode", jpeg)] * args.jpeg + [(b"JPXDecode", jpx)] * args.jpx
    n = len(images)
    # 1 catalog, 2 pages, 3 font, 4 its map, then per page: page, content, image.
    pdf = PdfWriter(args.out)
    obj = pdf.obj
    obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = b" ".join(b"%d 0 R" % (5 + 3 * i) for i in range(n))
    obj(2, b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % n)
    obj(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 4 0 R >>")
    obj(4, b"<< /Length %d >>\nstream\n" % len(CMAP) + CMAP + b"\nendstream")
    for i, (codec, picture) in enumerate(images):
        page, stream, image = 5 + 3 * i, 6 + 3 * i, 7 + 3 * i
        content = b"q %d 0 0 %d 0 0 cm /Im0 Do Q BT /F1 12 Tf (scan) Tj ET" % (SIDE, SIDE)
        obj(page, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im0 %d 0 R >> "
            b"/Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (SIDE, SIDE, image, stream))
        obj(stream, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        obj(image, b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
            b"/BitsPerComponent 8 /Filter /%s /Length %d >>\nstream\n" % (SIDE, SIDE, codec, len(picture))
            + picture + b"\nendstream")
    pdf.close(5 + 3 * n)
    print(f"{args.out}: {args.jpeg} JPEG images of {len(jpeg)} bytes, {args.jpx} JPEG 2000 images of {len(jpx)} bytes",
          file=sys.stderr)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Where the conversion's FreeText appearances put their text, against
where pdftoppm and mutool draw the text of the same annotations without an
appearance.

    bench/pdfa/free_text_margins.py [--tool build/ci/bin/folivane-tool]

Writes a page of free-text annotations without appearance streams, one per
border width (/BS /W 0, 1, 2, 4 and 6; Helvetica 12, left-aligned, a text
that wraps in a 40 pt box), converts it at 2b and renders input and output
at 288 dpi with both peers. Per box and renderer it prints the left edge
and the top of the first line of the text's dark pixels (points from the
box's corner) and the number of lines, input then output, and whether
pdftotext reads the same lines from both files. Exit status 77 without
pdftoppm, mutool, pdftotext or ImageMagick's convert.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

WIDTHS = [0, 1, 2, 4, 6]
SCALE = 4.0  # 288 dpi
PAGE_HEIGHT = 400


def box(i):
    x0, y1 = 20, 380 - i * 75
    return x0, y1 - 70, x0 + 40, y1


def fixture(path):
    objects = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    }
    annots = []
    for i, width in enumerate(WIDTHS):
        x0, y0, x1, y1 = box(i)
        number = 4 + i
        objects[number] = (f"<< /Type /Annot /Subtype /FreeText /Rect [{x0} {y0} {x1} {y1}] /BS << /W {width} /S /S >> "
                           "/DA (/Helv 12 Tf 0 g) /Q 0 /F 4 /Contents (HH HH HH) >>")
        annots.append(f"{number} 0 R")
    objects[3] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 {PAGE_HEIGHT}] /Annots [{' '.join(annots)}] >>"
    out = b"%PDF-1.7\n"
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += f"{number} 0 obj\n{objects[number]}\nendobj\n".encode()
    xref = len(out)
    size = max(objects) + 1
    out += f"xref\n0 {size}\n0000000000 65535 f \n".encode()
    for number in range(1, size):
        out += f"{offsets[number]:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)


def grey(png):
    data = subprocess.run(["convert", png, "-colorspace", "gray", "pgm:-"], capture_output=True, check=True).stdout
    parts = data.split(maxsplit=4)
    return int(parts[1]), parts[4]


def render(pdf, work, renderer):
    png = os.path.join(work, f"{os.path.basename(pdf)}-{renderer}.png")
    if renderer == "pdftoppm":
        subprocess.run(["pdftoppm", "-r", "288", "-png", "-singlefile", pdf, png[:-4]], check=True)
    else:
        subprocess.run(["mutool", "draw", "-q", "-r", "288", "-o", png, pdf, "1"], check=True,
                       stderr=subprocess.DEVNULL)
    return grey(png)


# The dark pixels inside a box's border: left edge, first line's top (pt)
# and the number of lines.
def text_place(image, i, width):
    w, px = image
    x0, y0, x1, y1 = box(i)
    left, right = int((x0 + width) * SCALE) + 2, int((x1 - width) * SCALE) - 2
    top, bottom = int((PAGE_HEIGHT - y1 + width) * SCALE) + 2, int((PAGE_HEIGHT - y0 - width) * SCALE) - 2
    rows, xs = [], []
    for y in range(top, bottom):
        dark = [x for x in range(left, right) if px[y * w + x] < 128]
        if dark:
            rows.append(y)
            xs.append(min(dark))
    if not rows:
        return None
    lines = sum(1 for k, y in enumerate(rows) if k == 0 or rows[k - 1] != y - 1)
    return min(xs) / SCALE - x0, rows[0] / SCALE - (PAGE_HEIGHT - y1), lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default="build/ci/bin/folivane-tool")
    args = parser.parse_args()
    for peer in ("pdftoppm", "mutool", "pdftotext", "convert"):
        if shutil.which(peer) is None:
            print(f"skip: {peer} missing")
            return 77
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "in.pdf")
        converted = os.path.join(work, "out.pdf")
        fixture(source)
        # Exit status 3 (written, not conforming) still leaves the output to
        # measure; the validator's verdict is printed at the end.
        run = subprocess.run([args.tool, "pdfa-convert", source, converted, "--level", "2b"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if not os.path.exists(converted):
            print("conversion failed:", run.stderr.strip())
            return 1
        print("renderer\tborder\tinput(left,top,lines)\toutput(left,top,lines)")
        for renderer in ("pdftoppm", "mutool"):
            before, after = render(source, work, renderer), render(converted, work, renderer)
            for i, width in enumerate(WIDTHS):
                a, b = text_place(before, i, width), text_place(after, i, width)
                fmt = lambda p: "none" if p is None else f"{p[0]:.2f},{p[1]:.2f},{p[2]}"
                print(f"{renderer}\t{width}\t{fmt(a)}\t{fmt(b)}")
        text = lambda path: subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout
        print("pdftotext:", "same" if text(source) == text(converted) else "differs")
        print("conversion exit status:", run.returncode, run.stderr.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())

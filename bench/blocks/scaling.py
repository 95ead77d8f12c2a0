#!/usr/bin/python3
"""Time of `folivane-tool blocks --json` on generated documents of growing length.

    scaling.py --tool PATH [--pages 10,100,1000] [--runs 3]

Each document repeats one page layout (a running head, two columns of body
text, a small table, a page number) with different words on every page, so
the work per page is the same. Prints seconds per document and per page; a
linear extraction keeps the per-page time flat.
"""
import argparse
import os
import random
import subprocess
import tempfile
import time

WORDS = ("the of and to in is that for it as was with be by on not this are or from at which but have an they "
         "you were her she there been one all we their has would when if will more no out so said what up its "
         "about into than them can only other new some could time these two may then do first any").split()


def page_content(rng, number):
    out = ["BT /F1 9 Tf 250 760 Td (Example Journal of Things) Tj ET"]
    for col, x in enumerate((72, 320)):
        y = 720
        for _ in range(38):
            words = " ".join(rng.choice(WORDS) for _ in range(7))
            out.append(f"BT /F1 10 Tf {x} {y} Td ({words}) Tj ET")
            y -= 13
    for r in range(4):
        for c, x in enumerate((72, 220, 370)):
            text = "Item" if c == 0 else str(rng.randint(10, 9999))
            out.append(f"BT /F1 10 Tf {x} {200 - 14 * r} Td ({text}) Tj ET")
    out.append(f"BT /F1 9 Tf 300 40 Td ({number}) Tj ET")
    return "\n".join(out).encode()


def write_pdf(path, pages, seed=1):
    rng = random.Random(seed)
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
    kids = []
    for p in range(pages):
        page_id, content_id = 4 + 2 * p, 5 + 2 * p
        data = page_content(rng, p + 1)
        objects[content_id] = b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
        objects[page_id] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                            b"/Resources << /Font << /F1 3 0 R >> >> >>" % content_id)
        kids.append(b"%d 0 R" % page_id)
    objects[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
    out = bytearray(b"%PDF-1.7\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    xref = len(out)
    count = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % count
    for n in range(1, count):
        out += b"%010d 00000 n \n" % offsets[n]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
    with open(path, "wb") as f:
        f.write(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--pages", default="10,100,1000")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        print(f"{'pages':>6} {'median s':>9} {'ms/page':>8}")
        for n in (int(x) for x in args.pages.split(",")):
            path = os.path.join(tmp, f"doc-{n}.pdf")
            write_pdf(path, n)
            times = []
            for _ in range(args.runs):
                t = time.perf_counter()
                subprocess.run([args.tool, "blocks", path, "--json"], check=True, stdout=subprocess.DEVNULL)
                times.append(time.perf_counter() - t)
            median = sorted(times)[len(times) // 2]
            print(f"{n:>6} {median:>9.3f} {1000 * median / n:>8.2f}")


if __name__ == "__main__":
    main()

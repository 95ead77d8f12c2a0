#!/usr/bin/python3
"""Rendering a JBIG2 book whose pages share one globals dictionary.

    jbig2_book_render.py WORK TOOL [TOOL...] [--book PDF --cases JBIG2_CASES]
                         [--pages 1-60] [--dpi 72] [--threads 1,4]

WORK holds book.pdf and book-plain.pdf as bench/pdfa/jbig2_globals_check.py
--book --keep WORK writes them (the pages of a PDF rendered 1-bit, coded by
the test encoder with one symbol dictionary in the globals, and the same
pages as Flate images). Without them, --book and --cases make them first
(that script also converts the book at 1b and checks the result).

Each TOOL renders both files with `render --threads N` for each N; the
table gives the wall time and the peak RSS (/usr/bin/time) of each run, and
whether every page's PNG equals, pixel for pixel, the first tool's
single-thread render of the JBIG2 book. Exit status 1 when a render fails
or differs.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(cmd):
    r = subprocess.run(["/usr/bin/time", "-f", "%e %M", *cmd], capture_output=True)
    last = r.stderr.decode().strip().splitlines()[-1].split()
    return r.returncode, float(last[0]), int(last[1]) / 1024


def pages_of(folder):
    import numpy as np
    from PIL import Image
    names = sorted(os.listdir(folder), key=lambda n: int(n.split("-")[1].split(".")[0]))
    return [np.asarray(Image.open(os.path.join(folder, n)).convert("L")) for n in names]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("work")
    p.add_argument("tools", nargs="+")
    p.add_argument("--book")
    p.add_argument("--cases")
    p.add_argument("--pages", default="1-60")
    p.add_argument("--dpi", default="72")
    p.add_argument("--threads", default="1,4")
    args = p.parse_args()
    book = os.path.join(args.work, "book.pdf")
    plain = os.path.join(args.work, "book-plain.pdf")
    if not (os.path.exists(book) and os.path.exists(plain)):
        if not (args.book and args.cases):
            print("no book.pdf in WORK: give --book and --cases to make it", file=sys.stderr)
            return 2
        r = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "pdfa", "jbig2_globals_check.py"),
                            args.tools[0], args.cases, "--book", args.book, "--book-pages", args.pages,
                            "--levels", "1b", "--keep", args.work])
        if r.returncode not in (0, 1) or not os.path.exists(book):
            return 2
    first, last = args.pages.split("-")
    count = int(last) - int(first) + 1
    out = tempfile.mkdtemp(prefix="jbig2-book-render-")
    failed = 0
    reference = None
    print(f"load {os.getloadavg()[0]:.1f}; {count} pages at {args.dpi} dpi")
    print("| tool | file | threads | seconds | peak RSS MB | pages equal to the reference |")
    print("|---|---|---:|---:|---:|---|")
    try:
        for tool in args.tools:
            for name, pdf in (("JBIG2 book", book), ("Flate pages", plain)):
                for threads in args.threads.split(","):
                    folder = os.path.join(out, "run")
                    shutil.rmtree(folder, ignore_errors=True)
                    rc, seconds, rss = timed([tool, "render", pdf, "--dpi", args.dpi, "--out", folder, "--first",
                                              "1", "--last", str(count), "--threads", threads])
                    pages = pages_of(folder) if rc == 0 else []
                    if rc != 0 or len(pages) != count:
                        failed += 1
                        same = f"render failed (rc {rc}, {len(pages)} pages)"
                    elif reference is None:
                        reference = pages
                        same = "(the reference)"
                    else:
                        equal = sum(a.shape == b.shape and (a == b).all() for a, b in zip(pages, reference))
                        same = f"{equal} of {count}"
                        failed += name == "JBIG2 book" and equal != count
                    print(f"| {tool} | {name} | {threads} | {seconds:.2f} | {rss:.0f} | {same} |", flush=True)
    finally:
        shutil.rmtree(out, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

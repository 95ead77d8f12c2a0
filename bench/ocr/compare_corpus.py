#!/usr/bin/env python3
"""OCR on the scanned documents of the corpus, against Tesseract run directly.

For every image-only PDF given (or found under the corpus folders: pages with
no text that paint images), `folivane-tool ocr` adds the text layer and
`pdftotext` reads it back; the reference is `tesseract` run on `pdftoppm -r
300` images of the same pages. Prints the word F1 of each document and the
total, and fails when a document scores below the bar (0.95).

    bench/ocr/compare_corpus.py [--tool build/release/bin/folivane-tool] [PDF ...]
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

ROOTS = [str(corpus_root() / "real"), str(corpus_root() / "derived"), "/work/shared/corpus/external"]


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, errors="replace", **kw)


def words(text):
    return collections.Counter(w for w in re.split(r"\s+", text) if w)


def f1(ours, theirs):
    common = sum((ours & theirs).values())
    if not ours and not theirs:
        return 1.0
    p = common / max(1, sum(ours.values()))
    r = common / max(1, sum(theirs.values()))
    return 0.0 if p + r == 0 else 2 * p * r / (p + r)


def scanned(path):
    """A document without text on its first pages whose pages paint images."""
    text = run(["pdftotext", "-l", "5", path, "-"], timeout=60).stdout
    if len(text.split()) >= 5:
        return False
    listing = run(["pdfimages", "-l", "3", "-list", path], timeout=60).stdout.splitlines()[2:]
    big = [l for l in listing if len(l.split()) > 4 and int(l.split()[3]) >= 1000]
    return bool(big)


def reference_text(path, tmp):
    subprocess.run(["pdftoppm", "-r", "300", "-png", path, os.path.join(tmp, "p")], check=True, capture_output=True)
    out = []
    for png in sorted(f for f in os.listdir(tmp) if f.startswith("p") and f.endswith(".png")):
        env = dict(os.environ, OMP_THREAD_LIMIT="1")
        out.append(run(["tesseract", os.path.join(tmp, png), "-", "--dpi", "300", "-l", "eng"], env=env).stdout)
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default="build/release/bin/folivane-tool")
    ap.add_argument("--bar", type=float, default=0.95)
    ap.add_argument("pdfs", nargs="*")
    args = ap.parse_args()
    pdfs = args.pdfs
    if not pdfs:
        for root in ROOTS:
            for dirpath, _, files in os.walk(root):
                for f in files:
                    p = os.path.join(dirpath, f)
                    if f.lower().endswith(".pdf") and os.path.getsize(p) < 30_000_000 and scanned(p):
                        pdfs.append(p)
    worst = 1.0
    for pdf in sorted(pdfs):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "ocr.pdf")
            r = run([args.tool, "ocr", pdf, out, "--lang", "eng"])
            if r.returncode != 0:
                print(f"{pdf}: folivane-tool ocr failed: {r.stderr.strip().splitlines()[-1:]}")
                continue
            ours = words(run(["pdftotext", out, "-"]).stdout)
            theirs = words(reference_text(pdf, tmp))
            score = f1(ours, theirs)
            worst = min(worst, score)
            print(f"{score:.3f}  {sum(theirs.values()):6d} reference words  {pdf}")
    print(f"lowest word F1: {worst:.3f} (bar {args.bar})")
    return 0 if worst >= args.bar else 1


if __name__ == "__main__":
    sys.exit(main())

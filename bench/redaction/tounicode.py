#!/usr/bin/python3
"""The ToUnicode maps of redacted pages on corpus pages, judged by independent readers.

    bench/redaction/tounicode.py [--tool PATH] [--corpus DIR] [FILE:PAGE ...]

Each page goes through `folivane-tool redact-filter --tounicode` with one
small area in a corner (so that the content keeps its look) and then:
  - pikepdf: every font reachable from the page and its forms that had a
    /ToUnicode still has one, and every map the redaction wrote carries
    /XfaRedactionStub true and names no code its font's map did not name;
  - pdftotext of the page reads as it did (the maps keep the text of every
    glyph left), and pdftotext of up to five other pages is unchanged;
  - pdftoppm -r 100 renders of the page are identical before and after;
  - qpdf --check is clean.
Without arguments the default set of 10 pages (LibreOffice and pdfTeX
output with ToUnicode maps) is used; exit 1 when a check fails.
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "folivane-tool", "tests"))
import redact_peers as rp  # noqa: E402
from PIL import ImageChops  # noqa: E402

DEFAULT_PAGES = [
    "real/forensics-samples-files/a-text.pdf:1",
    "real/juce-modules-source-data/VST3_License_Agreement.pdf:2",
    "real/juce-modules-source-data/VST3_Usage_Guidelines.pdf:1",
    "real/python3-sasview/simultaneous_1d_fitting_in_sasview_v5.pdf:3",
    "real/gutenprint-doc/gutenprint-users-manual.pdf:10",
    "real/asymptote-doc/TeXShopAndAsymptote.pdf:1",
    "real/r-doc-pdf/R-data.pdf:7",
    "real/sioyek/tutorial.pdf:2",
    "real/texlive-latex-extra-doc/media9.pdf:6",
    "real/npm-pdftron-samples/Scientific_Publication.pdf:1",
]


def page_text(pdf, page):
    return rp.run("pdftotext", "-f", page, "-l", page, pdf, "-").stdout


def check_page(tool, path, page, work):
    box, _ = rp.page_size(path, page)
    out = os.path.join(work, "out.pdf")
    area = "%d:%g,%g,%g,%g" % (page, box[0], box[1], box[0] + 0.5, box[1] + 0.5)
    res = rp.run(tool, "redact-filter", path, out, "--tounicode", "--area", area)
    if res.returncode:
        return False, "redact-filter failed: " + res.stderr.strip()[:300]
    problems = []
    before = rp.fonts_reachable(path, page)
    after = rp.fonts_reachable(out, page)
    with_map = sum(1 for f in before if f[1])
    lost = [f[0] for f, g in zip(before, after) if f[1] and not g[1]]
    if lost:
        problems.append(f"fonts that lost their ToUnicode: {lost[:5]}")
    grown = [g[0] for f, g in zip(before, after) if g[2] and not g[3] <= f[3]]
    if grown:
        problems.append(f"maps naming codes the font's own map did not: {grown[:5]}")
    if page_text(out, page) != page_text(path, page):
        problems.append("pdftotext of the page changed")
    pages = int(rp.run("qpdf", "--show-npages", path).stdout.strip() or 0)
    for other in [p for p in range(1, min(pages, 6) + 1) if p != page][:5]:
        if page_text(path, other) != page_text(out, other):
            problems.append(f"pdftotext of page {other} changed")
    diff = ImageChops.difference(rp.render_gray(path, page), rp.render_gray(out, page)).getbbox()
    if diff:
        problems.append(f"the render changed in {diff}")
    check = rp.run("qpdf", "--check", out)
    if check.returncode != 0:
        problems.append("qpdf --check: " + check.stdout.strip()[-200:])
    note = f"{with_map} fonts with a map, {res.stdout.strip()}"
    return not problems, note + ("; " + "; ".join(problems) if problems else "; all checks pass")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(ROOT, "build", "ci", "bin", "folivane-tool"))
    ap.add_argument("--corpus", default=str(corpus_root()))
    ap.add_argument("pages", nargs="*")
    args = ap.parse_args()
    targets = args.pages or [os.path.join(args.corpus, p) for p in DEFAULT_PAGES]
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for target in targets:
            path, page = target.rsplit(":", 1)
            if not os.path.exists(path):
                print(f"{target}: missing")
                continue
            ok, note = check_page(args.tool, path, int(page), work)
            print(f"{target}: {note}")
            passed += ok
            failed += not ok
    print(f"{passed} pages pass, {failed} fail")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

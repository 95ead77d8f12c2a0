#!/usr/bin/python3
"""The area content filter on corpus pages, judged by independent readers.

    bench/redaction/glyphs.py [--tool PATH] [--corpus DIR] [FILE:PAGE ...]

For each page, areas are put over two words chosen from `pdftotext -bbox`
(the words a third and two thirds into the page's word list, at least four
letters), `folivane-tool redact-filter` removes what lies under them, and:
  - no glyph of `mutool trace OUT` has its centre (x + adv x size / 2,
    y + size / 3) inside an area;
  - every word of the input that meets no area keeps its `pdftotext -bbox`
    box within 0.01 pt;
  - `pdftoppm -r 100 -gray` renders differ only inside the areas and the
    boxes of the input's glyphs that meet an area (`mutool trace IN`).
Without FILE:PAGE arguments the default set of 20 pages is used (Ghostscript
Type 1 with standard encodings, LibreOffice subset TrueType, pdfTeX Type 1
subsets, a page with Tz and Ts). One line per page and a
summary; exit status 1 when a check fails.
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

DEFAULT_PAGES = [
    "real/sqlite3-doc/copyright-release.pdf:1",
    "real/texlive-lang-czechslovak/graph18.pdf:1",
    "real/python3-sasview/subtracting_a_model_calculation_from_real_data_v5.pdf:2",
    "real/texlive-latex-extra-doc/animate.pdf:3",
    "real/forensics-samples-files/a-text.pdf:1",
    "real/juce-modules-source-data/VST3_License_Agreement.pdf:2",
    "real/juce-modules-source-data/VST3_Usage_Guidelines.pdf:1",
    "real/python3-sasview/simultaneous_1d_fitting_in_sasview_v5.pdf:3",
    "real/gutenprint-doc/gutenprint-users-manual.pdf:10",
    "real/jmeter-help/jmeter_tutorial.pdf:3",
    "real/asymptote-doc/TeXShopAndAsymptote.pdf:1",
    "real/graphviz-doc/dotguide.pdf:5",
    "real/r-doc-pdf/R-data.pdf:7",
    "real/octave-doc/refcard-a4.pdf:1",
    "real/npm-pdftron-samples/waiver.pdf:1",
    "real/sioyek/tutorial.pdf:2",
    "real/texlive-latex-extra-doc/media9.pdf:6",
    "real/npm-pdftron-samples/Scientific_Publication.pdf:1",
    "real/texlive-lang-korean/kotex-doc.pdf:3",
    "real/texlive-latex-extra-doc/pdfx.pdf:9",
]


def choose(words):
    pool = [w for w in words if len(w[0]) >= 4 and w[0].isalpha()]
    if len(pool) < 3:
        return []
    return [pool[len(pool) // 3], pool[2 * len(pool) // 3]]


def check_page(tool, path, page, work):
    box, rot = rp.page_size(path, page)
    if rot or box[0] or box[1]:
        return None, "rotated or offset page: left out"
    height = box[3]
    before = rp.words(path, page)
    chosen = choose(before)
    if not chosen:
        return None, "too few words"
    areas = [rp.to_pdf_rect(w, height) for w in chosen]
    out = os.path.join(work, "out.pdf")
    args = [tool, "redact-filter", path, out]
    for a in areas:
        args += ["--area", "%d:%s" % (page, ",".join("%.4f" % v for v in a))]
    res = rp.run(*args)
    if res.returncode != 0:
        return False, "redact-filter failed: " + res.stderr.strip()[:300]
    problems = []
    left = [g for g in rp.glyphs(out, page, height) if any(rp.inside(rp.glyph_centre(g), a) for a in areas)]
    if left:
        problems.append(f"{len(left)} glyph centres inside an area ({''.join(g[4] for g in left)[:40]})")
    after = rp.words(out, page)
    moved = 0
    for w in before:
        r = rp.to_pdf_rect(w, height)
        if any(rp.overlaps(r, a) for a in areas):
            continue
        if not any(v[0] == w[0] and all(abs(v[i] - w[i]) <= 0.01 for i in range(1, 5)) for v in after):
            moved += 1
    if moved:
        problems.append(f"{moved} words outside the areas moved or changed")
    touched = [rp.glyph_box(g) for g in rp.glyphs(path, page, height)
               if any(rp.overlaps(rp.glyph_box(g), a) for a in areas)]
    outside = rp.diff_outside(rp.render_gray(path, page), rp.render_gray(out, page), areas + touched, height)
    if outside:
        problems.append(f"{outside} render pixels differ outside the areas and removed glyphs")
    words = " ".join(w[0] for w in chosen)
    return not problems, f"areas over '{words}': " + ("; ".join(problems) if problems else "all checks pass")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(ROOT, "build", "ci", "bin", "folivane-tool"))
    ap.add_argument("--corpus", default=str(corpus_root()))
    ap.add_argument("pages", nargs="*")
    args = ap.parse_args()
    targets = args.pages or [os.path.join(args.corpus, p) for p in DEFAULT_PAGES]
    passed = failed = skipped = 0
    with tempfile.TemporaryDirectory() as work:
        for target in targets:
            path, page = target.rsplit(":", 1)
            if not os.path.exists(path):
                print(f"{target}: missing")
                skipped += 1
                continue
            ok, note = check_page(args.tool, path, int(page), work)
            print(f"{target}: {note}")
            if ok is None:
                skipped += 1
            elif ok:
                passed += 1
            else:
                failed += 1
    print(f"{passed} pages pass, {failed} fail, {skipped} left out")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

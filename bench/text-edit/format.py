#!/usr/bin/env python3
"""Changes the size, then the fill colour, of one text run per page with
`folivane-tool format-run` and checks the results with peer tools only:

- size: in pdftotext -bbox the run's first word box is as high as before
  times new/old size (within 0.1 pt) and the next run's first word box is
  unchanged; mutool trace shows the new size for the run's glyphs and the old
  size for the glyphs after it on the line;
- colour: in pdftoppm -r 150 and in mutool draw -r 150 the run's crop holds
  the new colour and the crops of every later run of the line hold none of
  it;
- pdftotext of the page is the same before and after each change; qpdf
  --check is clean.

The run is the first of the page whose text has a word of five letters and
that is followed on its line by another run.

usage: format.py TOOL OUTDIR FILE:PAGE [FILE:PAGE ...]   (pages from 1)
"""
import html
import json
import re
import sys
from pathlib import Path

from peer_check import finish, main_over_pages, qpdf_clean, run

SCALE = 1.25


def bbox_words(pdf, page):
    out = run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox", str(pdf), "-"]).stdout
    height = float(re.search(r'<page width="[^"]+" height="([^"]+)"', out).group(1))
    words = [(html.unescape(m.group(5)), *map(float, m.groups()[:4])) for m in
             re.finditer(r'<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)</word>', out)]
    return height, words


def first_word_box(words, height, r):
    """The first pdftotext word whose box starts inside the run."""
    for text, x0, y0, x1, y1 in words:
        # The box's bottom is the baseline less the descent.
        bottom = height - y1
        if r["x"] - 0.5 <= x0 <= r["x"] + r["width"] and r["y"] - 0.45 * r["size"] <= bottom <= r["y"] + 0.05 * r["size"]:
            return (x0, y0, x1, y1)
    return None


def traced(pdf, page):
    out = run(["mutool", "trace", str(pdf), str(page)]).stdout
    glyphs = []
    for span in re.finditer(r'<span [^>]*trm="([^"]+)"[^>]*>(.*?)</span>', out, re.S):
        size = abs(float(span.group(1).split()[0]))
        for g in re.finditer(r'<g unicode="[^"]*" glyph="[^"]*" x="([^"]+)" y="([^"]+)"', span.group(2)):
            glyphs.append((float(g.group(1)), float(g.group(2)), size))
    return glyphs


def pixels(pdf, page, stem, tool):
    if tool == "pdftoppm":
        run(["pdftoppm", "-r", "150", "-f", str(page), "-l", str(page), "-singlefile", str(pdf), str(stem)])
        path = Path(f"{stem}.ppm")
    else:
        path = Path(f"{stem}-mu.ppm")
        run(["mutool", "draw", "-r", "150", "-o", str(path), str(pdf), str(page)])
    data = path.read_bytes()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return w, h, parts[4][-w * h * 3:]


def red_in(img, box):
    w, h, px = img
    s = 150 / 72
    x0, y0, x1, y1 = (int(box[0] * s), int(box[1] * s), int(box[2] * s) + 1, int(box[3] * s) + 1)
    n = 0
    for y in range(max(0, y0), min(h, y1)):
        for x in range(max(0, x0), min(w, x1)):
            i = 3 * (y * w + x)
            if px[i] > 180 and px[i + 1] < 90 and px[i + 2] < 90:
                n += 1
    return n


def check_page(tool, outdir, pdf, page):
    runs = [json.loads(l) for l in run([tool, "runs", str(pdf), "--page", str(page)]).stdout.splitlines()]
    height, words = bbox_words(pdf, page)
    chosen = None
    for i, r in enumerate(runs[:-1]):
        nxt = runs[i + 1]
        # Room for the larger run before the next one: a word gap of at
        # least a third of the size must remain, or pdftotext would join them.
        gap = nxt["x"] - (r["x"] + r["width"])
        if (re.search(r"[A-Za-z]{5}", r["text"]) and r["size"] > 0 and abs(nxt["y"] - r["y"]) < 0.01
                and nxt["text"].strip() and gap >= (SCALE - 1) * r["width"] + r["size"] / 3
                and first_word_box(words, height, r) and first_word_box(words, height, nxt)):
            chosen = i
            break
    if chosen is None:
        return {"page": page, "ok": False, "why": "no suitable run"}
    r = runs[chosen]
    later = [x for x in runs[chosen + 1:] if abs(x["y"] - r["y"]) < 0.01 and x["text"].strip()]
    op = r["ops"][0]
    result = {"page": page, "op": op, "text": r["text"][:40]}
    problems = []
    text_before = run(["pdftotext", "-f", str(page), "-l", str(page), "-raw", str(pdf), "-"]).stdout

    sized = outdir / f"{Path(pdf).stem}-p{page}-size.pdf"
    new_size = round(r["size"] * SCALE, 3)
    run([tool, "format-run", str(pdf), "--page", str(page), "--op", str(op), "--size", str(new_size), "--out", str(sized)])
    h_after, words_after = bbox_words(sized, page)
    b0, b1 = first_word_box(words, height, r), first_word_box(words_after, h_after, r)
    n0, n1 = first_word_box(words, height, later[0]), first_word_box(words_after, h_after, later[0])
    if not b1 or not n1:
        problems.append("size: a word box went missing")
    else:
        hb, ha = b0[3] - b0[1], b1[3] - b1[1]
        result["height_before"], result["height_after"] = round(hb, 3), round(ha, 3)
        if abs(ha - hb * new_size / r["size"]) > 0.1:
            problems.append(f"size: box height {ha:.3f}, expected {hb * new_size / r['size']:.3f}")
        if max(abs(a - b) for a, b in zip(n0, n1)) > 0.1:
            problems.append(f"size: the next run's box moved {n0} -> {n1}")
    g0, g1 = traced(pdf, page), traced(sized, page)
    run_end = r["x"] + r["width"]
    # The run's glyphs by their place in the drawing order, which the
    # inserted operations do not change.
    mine_index = [i for i, g in enumerate(g0) if r["x"] - 0.01 <= g[0] < run_end - 0.01 and abs(g[1] - r["y"]) < 0.01]
    ratio = new_size / r["size"]
    if not mine_index or len(g0) != len(g1):
        problems.append("trace: the glyphs of the run were not found")
    else:
        last = mine_index[-1]
        got = sorted({round(g1[i][2], 2) for i in mine_index})
        result["trace_run_sizes"] = got
        if any(abs(g0[i][2] * ratio - g1[i][2]) > 0.01 for i in mine_index):
            problems.append(f"trace: run glyph sizes {got}, expected {sorted({round(g0[i][2] * ratio, 2) for i in mine_index})}")
        following = [i for i in range(last + 1, len(g0)) if abs(g0[i][1] - r["y"]) < 0.01]
        result["trace_glyphs_after"] = len(following)
        moved = max((max(abs(g0[i][0] - g1[i][0]), abs(g0[i][2] - g1[i][2])) for i in following), default=0.0)
        result["trace_after_max_change"] = round(moved, 4)
        if moved > 0.01:
            problems.append(f"trace: glyphs after the run changed place or size by {moved:.4f}")
    if run(["pdftotext", "-f", str(page), "-l", str(page), "-raw", str(sized), "-"]).stdout != text_before:
        problems.append("size: pdftotext differs")
    if not qpdf_clean(sized):
        problems.append("size: qpdf --check")

    coloured = outdir / f"{Path(pdf).stem}-p{page}-colour.pdf"
    run([tool, "format-run", str(pdf), "--page", str(page), "--op", str(op), "--rgb", "1,0,0", "--out", str(coloured)])
    for renderer in ("pdftoppm", "mutool"):
        img = pixels(coloured, page, outdir / "colour", renderer)
        inside = red_in(img, b0)
        outside = [red_in(img, first_word_box(words, height, x) or (0, 0, 0, 0)) for x in later]
        result[f"{renderer}_red_in_run"] = inside
        result[f"{renderer}_red_in_later_runs"] = sum(outside)
        if inside == 0 or any(outside):
            problems.append(f"{renderer}: red pixels in the run {inside}, in later runs {outside}")
    if run(["pdftotext", "-f", str(page), "-l", str(page), "-raw", str(coloured), "-"]).stdout != text_before:
        problems.append("colour: pdftotext differs")
    if not qpdf_clean(coloured):
        problems.append("colour: qpdf --check")
    result["later_runs"] = len(later)
    return finish(result, problems)


if __name__ == "__main__":
    sys.exit(main_over_pages(check_page))

#!/usr/bin/env python3
"""Replaces one word per page through `folivane-tool invoke ... --save` and
checks the result with peer tools only:

- pdftotext shows the new word once more and the old word once less;
- mutool trace: the new glyphs start at the old word's origin and every
  other glyph of the page keeps its position (within 0.01 pt);
- pdftoppm -r 100 -gray: before and after are identical outside the word's
  box (its pixels masked, the rest compared exactly);
- qpdf --check is clean.

The word is the first one of the page (pdftotext -bbox order) that is only
letters, at least five long, occurs once on the page and whose reversal does
not: the reversal draws the same glyphs, so it fits the font's subset.

usage: replace.py TOOL OUTDIR FILE:PAGE [FILE:PAGE ...]   (pages from 1)
"""
import html
import json
import re
import sys
from pathlib import Path

from peer_check import finish, main_over_pages, qpdf_clean, run

TOL = 0.01


def words_with_boxes(pdf, page):
    out = run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox", str(pdf), "-"]).stdout
    height = float(re.search(r'<page width="[^"]+" height="([^"]+)"', out).group(1))
    words = []
    for m in re.finditer(r'<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)</word>', out):
        words.append((html.unescape(m.group(5)), *map(float, m.groups()[:4])))
    return height, words


def page_words(pdf, page):
    text = run(["pdftotext", "-f", str(page), "-l", str(page), str(pdf), "-"]).stdout
    return re.findall(r"[A-Za-z]+", text)


def glyphs(pdf, page):
    out = run(["mutool", "trace", str(pdf), str(page)]).stdout
    return [(html.unescape(m.group(1)), float(m.group(2)), float(m.group(3)))
            for m in re.finditer(r'<g unicode="([^"]*)" glyph="[^"]*" x="([^"]+)" y="([^"]+)"', out)]


def gray(pdf, page, stem):
    run(["pdftoppm", "-r", "100", "-gray", "-f", str(page), "-l", str(page), "-singlefile", str(pdf), str(stem)])
    data = Path(f"{stem}.pgm").read_bytes()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return w, h, parts[4][-w * h:]


def check_page(tool, outdir, pdf, page):
    height, boxes = words_with_boxes(pdf, page)
    counts = {}
    for w in page_words(pdf, page):
        counts[w] = counts.get(w, 0) + 1
    choice = None
    for text, x0, y0, x1, y1 in boxes:
        rev = text[::-1]
        if re.fullmatch(r"[A-Za-z]{5,}", text) and rev != text and counts.get(text) == 1 and rev not in counts:
            choice = (text, x0, y0, x1, y1)
            break
    if not choice:
        return {"page": page, "ok": False, "why": "no suitable word"}
    word, x0, y0, x1, y1 = choice
    new = word[::-1]
    h = y1 - y0
    anchor = {"x": x0, "y": height - y1 + 0.2 * h, "width": x1 - x0, "height": h / 1.1}
    out = outdir / f"{Path(pdf).stem}-p{page}.pdf"
    request = {"request": {"page_index": page - 1, "original_text": word, "replacement_text": new,
                           "anchor": anchor}}
    r = run([tool, "invoke", "--open", str(pdf), "replace_text_span", json.dumps(request), "--save", str(out.resolve())],
            check=False)
    answer = None
    for line in r.stdout.splitlines():
        if line.startswith('{"command"'):
            answer = json.loads(line)
    result = {"page": page, "word": word, "new": new}
    if not answer or "ok" not in answer or not answer["ok"]["replaced"]:
        result.update(ok=False, why=f"not replaced: {answer}")
        return result
    result["fit"] = answer["ok"]["fit_applied"]
    result["font"] = answer["ok"]["font_used"]
    problems = []
    after_counts = {}
    for w in page_words(out, page):
        after_counts[w] = after_counts.get(w, 0) + 1
    if after_counts.get(word, 0) != 0 or after_counts.get(new, 0) != 1:
        problems.append(f"pdftotext: old {after_counts.get(word, 0)}, new {after_counts.get(new, 0)}")
    before, after = glyphs(pdf, page), glyphs(out, page)
    n = len(word)
    start = None
    if len(before) == len(after):
        for i in range(len(before) - n + 1):
            if "".join(g[0] for g in before[i:i + n]) == word and "".join(g[0] for g in after[i:i + n]) == new:
                start = i
                break
    if start is None:
        problems.append("mutool trace: the new glyphs do not stand where the old ones were")
    else:
        origin = max(abs(before[start][1] - after[start][1]), abs(before[start][2] - after[start][2]))
        others = [max(abs(b[1] - a[1]), abs(b[2] - a[2])) for j, (b, a) in enumerate(zip(before, after))
                  if not start <= j < start + n]
        moved = max(others, default=0.0)
        following = others[start] if start < len(others) else 0.0
        result.update(origin_shift=round(origin, 4), next_shift=round(following, 4), max_other_shift=round(moved, 4))
        if origin > TOL or moved > TOL:
            problems.append(f"mutool trace: origin moved {origin:.4f}, other glyphs up to {moved:.4f}")
        if any(b[0] != a[0] for j, (b, a) in enumerate(zip(before, after)) if not start <= j < start + n):
            problems.append("mutool trace: glyphs outside the word changed")
    w, hgt, a = gray(pdf, page, outdir / "before")
    w2, h2, b = gray(out, page, outdir / "after")
    if (w, hgt) != (w2, h2):
        problems.append("render size differs")
    else:
        s = 100 / 72
        mx0, mx1 = int(x0 * s) - 3, int(x1 * s) + 4
        my0, my1 = int(y0 * s) - 3, int(y1 * s) + 4
        diff = 0
        for yy in range(hgt):
            row = yy * w
            if a[row:row + w] == b[row:row + w]:
                continue
            for xx in range(w):
                if a[row + xx] != b[row + xx] and not (mx0 <= xx <= mx1 and my0 <= yy <= my1):
                    diff += 1
        result["pixels_outside_box"] = diff
        if diff:
            problems.append(f"pdftoppm: {diff} pixels differ outside the word's box")
    q = run(["qpdf", "--check", str(out)], check=False)
    if q.returncode != 0 or "WARNING" in q.stdout + q.stderr:
        problems.append("qpdf --check: " + (q.stdout + q.stderr).strip().splitlines()[-1])
    return finish(result, problems)


if __name__ == "__main__":
    sys.exit(main_over_pages(check_page))

#!/usr/bin/env python3
"""Page words and text lines of `folivane-tool learned-features` against
independent readers.

    words_vs_peers.py TOOL PDF... [--worst N]

Words: the share of our words matched by a `pdftotext -bbox-layout` word
(poppler-utils) of the same text on the same page whose box overlaps ours
with IoU >= 0.8. Lines: the share of our text lines whose words' centres all
fall in one `mutool draw -F stext` line. Both peers measure from the top of
the page; our boxes are page space with y upward, flipped here with the page
height. Also the share matched on the horizontal extent alone (IoU of the x
ranges >= 0.8, boxes overlapping vertically), since poppler's word boxes span
the font's descent to ascent and ours the character boxes. Prints per
document and pooled figures and the N worst pages by that share.
"""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "structure"))
from figures import iou  # noqa: E402


# Characters XML 1.0 refuses, which the peers copy from a document's text.
BAD_XML = re.compile(r"[\x00-\x08\x0b\x0c\x0e-\x1f]")


def parse(text, peer, pdf):
    try:
        return ET.fromstring(BAD_XML.sub("", text))
    except ET.ParseError as e:
        print(f"{pdf}: {peer} output unreadable ({e}); its pages are left out", file=sys.stderr)
        return None


def ours(tool, pdf):
    r = subprocess.run([tool, "learned-features", pdf, "--json"], capture_output=True, text=True)
    pages = {}
    for line in r.stdout.splitlines():
        rec = json.loads(line)
        p = pages.setdefault(rec["page"], {"words": [], "lines": []})
        if rec["record"] == "word":
            p["words"].append((rec["text"], [float.fromhex(v) for v in rec["bbox"]]))
        elif rec["record"] == "line":
            p["lines"].append(rec["words"])
    return pages


def poppler(pdf):
    r = subprocess.run(["pdftotext", "-bbox-layout", pdf, "-"], capture_output=True, text=True)
    text = re.sub(r"<!DOCTYPE[^>]*>", "", r.stdout).replace('xmlns="http://www.w3.org/1999/xhtml"', "")
    root = parse(text, "pdftotext", pdf)
    if root is None:
        return {}, {}
    words, heights = {}, {}
    for n, page in enumerate(root.iter("page"), start=1):
        heights[n] = float(page.get("height"))
        words[n] = [(w.text or "", [float(w.get(k)) for k in ("xMin", "yMin", "xMax", "yMax")])
                    for w in page.iter("word")]
    return words, heights


def mutool_lines(pdf):
    r = subprocess.run(["mutool", "draw", "-F", "stext", "-o", "-", pdf], capture_output=True, text=True)
    root = parse(r.stdout, "mutool", pdf)
    if root is None:
        return {}
    out = {}
    for n, page in enumerate(root.iter("page"), start=1):
        out[n] = [[float(v) for v in line.get("bbox").split()] for line in page.iter("line")]
    return out


def x_iou(a, b):
    """IoU of the horizontal extents, for boxes that overlap vertically: the
    peers' word boxes run from the font's descent to its ascent, ours from
    the baseline to the font size, so the full IoU also measures that."""
    if min(a[3], b[3]) <= max(a[1], b[1]):
        return 0.0
    inter = max(0.0, min(a[2], b[2]) - max(a[0], b[0]))
    union = max(a[2], b[2]) - min(a[0], b[0])
    return inter / union if union > 0 else 0.0


def main():
    args = sys.argv[1:]
    worst_n = 3
    if "--worst" in args:
        i = args.index("--worst")
        worst_n = int(args[i + 1])
        del args[i:i + 2]
    tool, pdfs = args[0], args[1:]
    totals = [0, 0, 0, 0]  # words, matched, lines, matched
    x_matched = 0
    pages_scored = []
    for pdf in pdfs:
        mine = ours(tool, pdf)
        pw, heights = poppler(pdf)
        ml = mutool_lines(pdf)
        doc = [0, 0, 0, 0]
        for page, rec in mine.items():
            h = heights.get(page)
            if h is None:
                continue
            flip = lambda b: [b[0], h - b[3], b[2], h - b[1]]
            theirs = pw.get(page, [])
            by_text = {}
            for t, b in theirs:
                by_text.setdefault(t, []).append(b)
            boxes = []
            matched = 0
            page_x = 0
            for text, box in rec["words"]:
                fb = flip(box)
                boxes.append(fb)
                if any(iou(fb, b) >= 0.8 for b in by_text.get(text, [])):
                    matched += 1
                if any(x_iou(fb, b) >= 0.8 for b in by_text.get(text, [])):
                    x_matched += 1
                    page_x += 1
            lines_ok = 0
            # Lines count only where mutool read the page.
            our_lines = rec["lines"] if page in ml else []
            mlines = ml.get(page, [])
            for words in our_lines:
                homes = set()
                for w in words:
                    b = boxes[w]
                    cx, cy = (b[0] + b[2]) / 2, (b[1] + b[3]) / 2
                    home = next((k for k, l in enumerate(mlines) if l[0] <= cx <= l[2] and l[1] <= cy <= l[3]), None)
                    homes.add(home)
                if len(homes) == 1 and None not in homes:
                    lines_ok += 1
            page_fig = (len(rec["words"]), matched, len(our_lines), lines_ok)
            for k in range(4):
                doc[k] += page_fig[k]
            if page_fig[0]:
                pages_scored.append((page_x / page_fig[0], pdf, page, page_fig))
        for k in range(4):
            totals[k] += doc[k]
        print(f"{pdf}\twords {doc[1]}/{doc[0]}\tlines {doc[3]}/{doc[2]}")
    share = lambda a, b: a / b if b else float("nan")
    print(f"pooled: words matched {totals[1]}/{totals[0]} = {share(totals[1], totals[0]):.4f}; "
          f"lines in one mutool line {totals[3]}/{totals[2]} = {share(totals[3], totals[2]):.4f}; "
          f"words matched on the horizontal extent alone {x_matched}/{totals[0]} = {share(x_matched, totals[0]):.4f}")
    for s, pdf, page, fig in sorted(pages_scored)[:worst_n]:
        print(f"worst page (horizontal extent): {pdf} page {page}: {s:.3f} of {fig[0]} words, "
              f"IoU {fig[1]}/{fig[0]}, lines {fig[3]}/{fig[2]}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Draws a label file over its pages, for looking at by eye.

    draw_labels.py PDF LABELS.jsonl OUTDIR [--pages 1,3]

Each page goes through `pdftoppm -r 72` (one pixel a point, so the boxes
need no scaling), and every word of the label file is boxed in its label's
colour: headings red (with their level), list items green (level and
ordinal at the item's first word; markers filled), table cells blue (row,
column at the cell's first word; header cells dashed-looking thick boxes),
captions orange, notes purple, figures brown, running heads and feet grey,
other text light. Writes OUTDIR/page-N.png.
"""
import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

COLOURS = {
    "heading": (220, 30, 30),
    "list_item": (20, 150, 40),
    "table": (30, 80, 220),
    "caption": (240, 140, 0),
    "footnote": (140, 40, 170),
    "figure": (130, 80, 30),
    "artifact": (120, 120, 120),
    "text": (190, 190, 190),
    None: (255, 0, 255),
}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("pdf")
    ap.add_argument("labels")
    ap.add_argument("outdir")
    ap.add_argument("--pages")
    a = ap.parse_args()
    words = collections.defaultdict(list)
    with open(a.labels, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                w = json.loads(line)
                words[w["page"]].append(w)
    pages = sorted(words) if not a.pages else [int(p) for p in a.pages.split(",")]
    os.makedirs(a.outdir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for page in pages:
            stem = os.path.join(tmp, "p")
            subprocess.run(["pdftoppm", "-r", "72", "-png", "-f", str(page), "-l", str(page), "-singlefile", a.pdf, stem],
                           check=True)
            img = Image.open(stem + ".png").convert("RGB")
            draw = ImageDraw.Draw(img, "RGBA")
            height = img.size[1]
            seen_items, seen_cells = set(), set()
            for w in words.get(page, []):
                x0, y0, x1, y1 = w["bbox"]
                # Page space runs up from the bottom; the image runs down.
                box = (x0, height - y1, x1, height - y0)
                label = w.get("label")
                colour = COLOURS.get(label, COLOURS[None])
                li = w.get("list") or {}
                cell = w.get("table") or {}
                fill = colour + (70,) if li.get("marker") else None
                draw.rectangle(box, outline=colour + (255,), width=2 if cell.get("header") else 1, fill=fill)
                tag = None
                if label == "heading" and ("h", w.get("element")) not in seen_items:
                    seen_items.add(("h", w.get("element")))
                    tag = f"H{w.get('level')}"
                elif li and li.get("item") not in seen_items:
                    seen_items.add(li.get("item"))
                    tag = f"L{li.get('level')}#{li.get('ordinal')}"
                elif label == "table" and (cell.get("element"), cell.get("row"), cell.get("col")) not in seen_cells:
                    seen_cells.add((cell.get("element"), cell.get("row"), cell.get("col")))
                    tag = f"{cell.get('row')},{cell.get('col')}"
                elif label == "artifact":
                    tag = w.get("artifact", "")[:1]
                if tag:
                    draw.text((box[0], box[1] - 9), tag, fill=colour + (255,))
            img.save(os.path.join(a.outdir, f"page-{page}.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

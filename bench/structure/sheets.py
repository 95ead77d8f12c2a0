#!/usr/bin/env python3
"""Table-only documents for LibreOffice Calc, with their ground truth.

    sheets.py OUT [--count N] [--seed S]

Writes OUT/src/sheet-NNN.csv (the ground truth itself: a header row, then
rows of a label and figures, some figures in dollars, some documents long
enough to run over a page) and, for every other document, a gridded twin
OUT/src/grid-NNN.fods holding the same cells with a border round each (columns 2.8 cm wide, so six fit across A4), since
a CSV carries no grid lines. OUT/gt/NAME.json and NAME.md hold the table as
the scorer reads it (header row as th). Every column is imported as text,
so Calc prints the cells as written.
"""
import argparse
import csv
import json
import random
from pathlib import Path
from xml.sax.saxutils import escape

WORDS = ("north south east west central coastal inland upper lower river valley harbour market "
         "station bridge field forest garden mill quarry").split()


def label(rng):
    return " ".join(w.capitalize() for w in rng.sample(WORDS, rng.randint(1, 2)))


def figure(rng, dollars):
    v = f"{rng.randint(0, 99999):,}" if rng.random() < 0.6 else f"{rng.uniform(0, 100):.1f}"
    return "$" + v if dollars else v


def sheet(rng):
    cols = rng.randint(3, 6)
    rows = rng.randint(60, 90) if rng.random() < 0.25 else rng.randint(4, 20)
    money = {c for c in range(1, cols) if rng.random() < 0.3}
    header = ["Item"] + [rng.choice(("Q1", "Q2", "Q3", "Q4", "Total", "Share", "Change", "Budget")) + f" {c}"
                         for c in range(1, cols)]
    body = [[label(rng)] + [figure(rng, c in money) for c in range(1, cols)] for _ in range(rows)]
    return [header] + body


FODS_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
<style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="2.8cm"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Sheet1">
"""


def fods(grid):
    out = [FODS_HEAD, f'<table:table-column table:style-name="co1" table:number-columns-repeated="{len(grid[0])}"/>']
    for row in grid:
        out.append("<table:table-row>")
        for text in row:
            out.append(f'<table:table-cell table:style-name="ce1" office:value-type="string"><text:p>{escape(text)}</text:p></table:table-cell>')
        out.append("</table:table-row>")
    out.append("</table:table></office:spreadsheet></office:body></office:document>\n")
    return "".join(out)


def truth(name, grid):
    cells = [{"row": r, "col": c, "rowspan": 1, "colspan": 1, "header": r == 0, "text": t}
             for r, row in enumerate(grid) for c, t in enumerate(row)]
    el = {"id": 0, "type": "table", "rows": len(grid), "cols": len(grid[0]), "header_rows": 1, "cells": cells, "page": 1}
    html = ["<table>"]
    for r, row in enumerate(grid):
        tag = "th" if r == 0 else "td"
        html.append("<tr>" + "".join(f"<{tag}>{escape(t)}</{tag}>" for t in row) + "</tr>")
    html.append("</table>")
    return {"name": name, "class": "sheets", "elements": [el]}, "\n".join(html) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    src, gt = Path(a.out) / "src", Path(a.out) / "gt"
    src.mkdir(parents=True, exist_ok=True)
    gt.mkdir(parents=True, exist_ok=True)
    for n in range(a.count):
        grid = sheet(rng)
        gridded = n % 2 == 1
        name = f"{'grid' if gridded else 'sheet'}-{n:03d}"
        if gridded:
            (src / f"{name}.fods").write_text(fods(grid))
        else:
            with open(src / f"{name}.csv", "w", newline="") as f:
                csv.writer(f).writerows(grid)
        j, md = truth(name, grid)
        (gt / f"{name}.json").write_text(json.dumps(j, indent=1))
        (gt / f"{name}.md").write_text(md)


if __name__ == "__main__":
    main()

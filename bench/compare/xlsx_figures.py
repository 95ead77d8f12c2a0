#!/usr/bin/python3
"""Figures of real tables against the XLSX export.

usage: xlsx_figures.py FOLIVANE_TOOL PDF...

For each document, `pdftotext -layout` of the first 500 pages is cut into
cells at runs of two or more spaces; a line of at least two figures and no
dot leaders (a contents line, "2.1  Title . . . . 8", is no table row) is a
table row. A figure is a whole cell that reads
as a number: digits with an optional fraction, thousands commas (each
followed by exactly three digits), a sign, a currency sign, a trailing "%" or
surrounding parentheses, no leading zero. Every such figure must appear, as
its value, among the number cells of some sheet of `folivane-tool xlsx`
(read with openpyxl). Prints one line per document with the figures found
and missed (the first misses listed), and exits 1 when any document misses
one.
"""
import os
import re
import subprocess
import sys
import tempfile

import openpyxl

TOOL = os.path.abspath(sys.argv[1])
CELL_SPLIT = re.compile(r"\s{2,}")
LEADERS = re.compile(r"(?:\. ?){4,}")
FIGURE = re.compile(r"^(?P<neg>\()?(?P<body>[-+]?[$£¥€]?(?:0|[1-9]\d{0,2}(?:,\d{3})+|[1-9]\d*)(?:\.\d+)?)"
                    r"(?(neg)\))(?P<pct>\s?%)?$")


def figure(cell):
    # The value of a cell that reads as a number, else None.
    m = FIGURE.match(cell.strip())
    if not m:
        return None
    body = re.sub(r"[$£¥€,+]", "", m.group("body"))
    value = float(body)
    if m.group("neg"):
        value = -value
    if m.group("pct"):
        value /= 100
    return value


def layout_figures(pdf):
    text = subprocess.run(["pdftotext", "-layout", "-l", "500", pdf, "-"], capture_output=True,
                          text=True, errors="replace").stdout
    found = []
    for line in text.splitlines():
        cells = [c for c in CELL_SPLIT.split(line.strip()) if c]
        if len(cells) < 2 or LEADERS.search(line):
            continue
        values = [(c, v) for c in cells if (v := figure(c)) is not None]
        if len(values) >= 2:
            found.extend(values)
    return found


def sheet_numbers(path):
    numbers = []
    wb = openpyxl.load_workbook(path, read_only=True)
    for ws in wb.worksheets:
        for row in ws.iter_rows(values_only=True):
            numbers.extend(float(v) for v in row if isinstance(v, (int, float)) and not isinstance(v, bool))
    return numbers


def present(value, numbers):
    return any(abs(n - value) <= 1e-9 * max(1.0, abs(value)) for n in numbers)


work = tempfile.mkdtemp(prefix="xlsx-figures-")
failed = 0
for pdf in sys.argv[2:]:
    out = os.path.join(work, "out.xlsx")
    run = subprocess.run([TOOL, "xlsx", pdf, out], capture_output=True, text=True)
    name = os.path.relpath(pdf)
    if run.returncode != 0:
        print(f"{name}: export failed: {run.stderr.strip()}")
        failed += 1
        continue
    numbers = sheet_numbers(out)
    figures = layout_figures(pdf)
    misses = [c for c, v in figures if not present(v, numbers)]
    status = "ok" if not misses else "MISSED"
    print(f"{name}: {len(figures)} figures in table rows, {len(figures) - len(misses)} found as numbers, "
          f"{len(misses)} missed {status}" + (f" (first: {misses[:8]})" if misses else ""))
    failed += bool(misses)
sys.exit(1 if failed else 0)

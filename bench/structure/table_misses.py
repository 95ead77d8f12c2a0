#!/usr/bin/python3
"""Per-document and per-table losses of `folivane-tool tables --html`.

    table_misses.py --set DIR --pred DIR [--src DIR] [--only borderless|bordered]

For every document of the set whose ground truth holds a table: its TEDS and
TEDS-S, and for each true table the prediction it matches (score.py's greedy
Jaccard >= 0.5 over cell texts, or the best partial overlap when none
matches), with both grids' rows x columns, the pair's own TEDS-S, and the
true table's kind: "ruled" or "borderless" as the generator's source
(SRC/NAME.fodt, the cell style of the table's first cell) says, "sheet" for
the Calc sheets. Predictions that match no true table are listed after.
The point is to sort the losses by cause before touching the finder.
"""
import argparse
import json
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import score  # noqa: E402

CELL_STYLE = re.compile(r'style:name="([^"]+)" style:family="table-cell"><style:table-cell-properties[^>]*fo:border="([^"]+)"')
TABLE = re.compile(r'<table:table table:name="[^"]*".*?</table:table>', re.S)
FIRST_CELL = re.compile(r'<table:table-cell table:style-name="([^"]+)"')


def table_kinds(src):
    """Ruled or borderless per table of a generated Writer document, in order."""
    if not src.exists():
        return []
    text = src.read_text()
    borders = dict(CELL_STYLE.findall(text))
    kinds = []
    for m in TABLE.finditer(text):
        first = FIRST_CELL.search(m.group(0))
        style = borders.get(first.group(1), "none") if first else "none"
        kinds.append("borderless" if style == "none" else "ruled")
    return kinds


def shape(table):
    rows = len(table.children)
    cols = max((sum(c.label[1] for c in r.children) for r in table.children), default=0)
    return f"{rows}x{cols}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--set", required=True, help="the set made by build.sh (gt/, src/)")
    ap.add_argument("--pred", required=True)
    ap.add_argument("--src")
    ap.add_argument("--only")
    a = ap.parse_args()
    gt_dir = Path(a.set) / "gt"
    src_dir = Path(a.src) if a.src else Path(a.set) / "src"
    pred_dir = Path(a.pred)
    totals = {}
    for md in sorted(gt_dir.glob("*.md")):
        gt_tables = score.parse_tables(score.normalize_markdown(md.read_text()))
        if not gt_tables:
            continue
        pred_file = pred_dir / (md.stem + ".txt")
        pred_tables = score.parse_tables(score.normalize_markdown(pred_file.read_text() if pred_file.exists() else ""))
        kinds = table_kinds(src_dir / (md.stem + ".fodt"))
        if not md.stem.startswith("tables-"):
            kinds = ["sheet"] * len(gt_tables)
        kinds += ["?"] * (len(gt_tables) - len(kinds))
        if a.only and a.only not in kinds:
            continue
        t = score.teds(gt_tables, pred_tables)
        ts = score.teds(gt_tables, pred_tables, structure_only=True)
        pairs = sorted(((score.jaccard(score.cell_texts(g), score.cell_texts(p)), i, j)
                        for i, g in enumerate(gt_tables) for j, p in enumerate(pred_tables)), reverse=True)
        match, used = {}, set()
        for s, i, j in pairs:
            if s >= 0.5 and i not in match and j not in used:
                match[i] = (j, s)
                used.add(j)
        print(f"{md.stem}  TEDS {t:.3f}  TEDS-S {ts:.3f}  true {len(gt_tables)}  predicted {len(pred_tables)}  matched {len(match)}")
        for i, g in enumerate(gt_tables):
            kind = kinds[i]
            tot = totals.setdefault(kind, [0, 0])
            tot[0] += 1
            if i in match:
                j, s = match[i]
                tot[1] += 1
                p = pred_tables[j]
                pair = score.teds([g], [p], structure_only=True)
                print(f"  T{i + 1} {kind:10s} {shape(g):6s} -> P{j + 1} {shape(p):6s} jaccard {s:.2f} TEDS-S {pair:.3f}")
            else:
                best = [(s, j) for s, ii, j in pairs if ii == i and s > 0]
                where = ", ".join(f"P{j + 1} {shape(pred_tables[j])} {s:.2f}" for s, j in best[:3]) or "nothing"
                print(f"  T{i + 1} {kind:10s} {shape(g):6s} UNMATCHED (overlaps: {where})")
        for j, p in enumerate(pred_tables):
            if j not in used:
                best = [(s, i) for s, i, jj in pairs if jj == j and s > 0]
                where = ", ".join(f"T{i + 1} {s:.2f}" for s, i in best[:2]) or "no true table"
                print(f"  P{j + 1} {shape(p):6s} UNMATCHED prediction (overlaps: {where})")
    print(json.dumps({k: {"true": v[0], "matched": v[1]} for k, v in totals.items()}))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Table figures of one engine's `folivane-tool tables --html` predictions.

    tables_report.py --gt DIR --pred DIR [--json DIR]

Over the documents whose ground truth holds a table: mean TEDS and TEDS-S
and the pooled table detection F1 (score.py's metrics, Jaccard >= 0.5 over
cell texts). With --json (the same documents through `tables --json`):
the share of tables continued over a page that come out as one table (a
predicted table with at least 90 % of the ground truth's rows), the share
of predicted tables without a caption ("Table N:") or a "Source:"/"Note:"
line among their cells, the predicted cells still holding a dot leader, and
the dollar signs of the ground truth's currency cells against the predicted
cells holding one.
"""
import argparse
import json
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import score  # noqa: E402

CAPTION = re.compile(r"^\s*(table\s+\d+[:.]|source:|note:)", re.I)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gt", required=True)
    ap.add_argument("--pred", required=True)
    ap.add_argument("--json")
    a = ap.parse_args()
    gt_dir, pred_dir = Path(a.gt), Path(a.pred)
    teds, teds_s = [], []
    tp = ng = np_ = 0
    long_total = long_joined = 0
    tables_total = tables_clean = 0
    leader_total = 0
    money_total = money_ok = 0
    for md in sorted(gt_dir.glob("*.md")):
        gt_text = score.normalize_markdown(md.read_text())
        gt_tables = score.parse_tables(gt_text)
        if not gt_tables:
            continue
        pred_file = pred_dir / (md.stem + ".txt")
        pred_text = score.normalize_markdown(pred_file.read_text() if pred_file.exists() else "")
        pred_tables = score.parse_tables(pred_text)
        teds.append(score.teds(gt_tables, pred_tables))
        teds_s.append(score.teds(gt_tables, pred_tables, structure_only=True))
        m, g, p = score.table_detection(gt_tables, pred_tables)
        tp, ng, np_ = tp + m, ng + g, np_ + p
        if not a.json:
            continue
        truth = json.loads((gt_dir / (md.stem + ".json")).read_text())
        elements = truth["elements"] if isinstance(truth, dict) else truth
        jf = Path(a.json) / (md.stem + ".jsonl")
        pred = [json.loads(l) for l in jf.read_text().splitlines() if l.strip()] if jf.exists() else []
        cells_pred = [c["text"] for t in pred for c in t["cells"]]
        for el in elements:
            if el.get("type") != "table":
                continue
            if el["rows"] >= 40:
                long_total += 1
                long_joined += any(t["rows"] >= 0.9 * el["rows"] for t in pred)
        for t in pred:
            tables_total += 1
            tables_clean += not any(CAPTION.match(c["text"]) for c in t["cells"])
        # Dot leaders left in cells; currency cells of the ground truth ("$" alone)
        # against predicted cells holding a dollar sign.
        leader_total += sum("...." in re.sub(r"\s", "", t) for t in cells_pred)
        money_total += sum(c["text"] == "$" for el in elements if el.get("type") == "table" for c in el["cells"])
        money_ok += sum("$" in t for t in cells_pred)

    prec = tp / np_ if np_ else 0.0
    rec = tp / ng if ng else 0.0
    f1 = 2 * prec * rec / (prec + rec) if tp else 0.0
    out = {
        "documents": len(teds),
        "teds": sum(teds) / len(teds) if teds else None,
        "teds_s": sum(teds_s) / len(teds_s) if teds_s else None,
        "table_f1": f1,
        "table_precision": prec,
        "table_recall": rec,
    }
    if a.json:
        out.update({
            "continued_tables": long_total,
            "continued_joined": long_joined / long_total if long_total else None,
            "predicted_tables": tables_total,
            "without_caption_or_note": tables_clean / tables_total if tables_total else None,
            "cells_with_dot_leaders": leader_total,
            "gt_dollar_cells": money_total,
            "pred_cells_with_dollar": money_ok,
        })
    print(json.dumps(out, indent=1))


if __name__ == "__main__":
    main()

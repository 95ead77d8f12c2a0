#!/usr/bin/python3
"""Table regions at block level: predicted tables against the labels' tables.

    regions.py SET LABELS --tool PATH [--jobs N] [--work DIR]

The same inputs and predictions as kinds.py (`blocks --json` of every
untagged twin, cached in WORK). A predicted table is a run of table_cell
blocks in reading order (a new one where the rows start again at row 0,
column 0; a part flagged as continuing joins the table before it across the
page); its words are the label words inside its blocks. A truth table is
the set of label words carrying one Table element. A predicted table
matches a truth table when the Jaccard index of their word sets is at least
0.5 (as score.py's table detection), each truth table matched once.
Precision, recall and F1 per document class and pooled; the pooled figures
print first as one JSON object (compare.sh reads it), then the table.
"""
import collections
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kinds  # noqa: E402

JACCARD = 0.5


def tables_of(blocks):
    tables, current, last = [], None, None
    for b in sorted(blocks, key=lambda b: (b.get("page", 0), b.get("reading_index", 0))):
        if b.get("kind") != "table_cell":
            if current is not None and b.get("kind") not in ("page_header", "page_footer"):
                current = None
            continue
        restart = last is not None and b.get("row") == 0 and b.get("col") == 0 and (last.get("row") or 0) > 0
        if current is None or restart:
            if b.get("continues") and tables:
                current = tables[-1]
            else:
                current = []
                tables.append(current)
        elif b.get("page") != last.get("page") and not b.get("continues"):
            current = []
            tables.append(current)
        current.append(b)
        last = b
    return tables


def score_document(job):
    stem = job[-1]
    inputs = kinds.document_inputs(job)
    if inputs is None:
        return stem, None
    words, blocks = inputs
    truth = collections.defaultdict(set)
    for page, ws in words.items():
        for w in ws:
            if w.get("label") == "table" and (w.get("table") or {}).get("element") is not None:
                truth[w["table"]["element"]].add(id(w))
    predicted = []
    for t in tables_of(blocks):
        ids = set()
        for b in t:
            ids.update(id(w) for w in kinds.owned(b, words.get(b.get("page"), [])))
        predicted.append(ids)
    pairs = []
    for i, p in enumerate(predicted):
        for key, s in truth.items():
            union = len(p | s)
            if union:
                j = len(p & s) / union
                if j >= JACCARD:
                    pairs.append((j, i, key))
    used_p, used_t = set(), set()
    for j, i, key in sorted(pairs, reverse=True):
        if i not in used_p and key not in used_t:
            used_p.add(i)
            used_t.add(key)
    return stem, collections.Counter(predicted=len(predicted), truth=len(truth), matched=len(used_t))


def figures(c):
    p = c["matched"] / c["predicted"] if c["predicted"] else None
    r = c["matched"] / c["truth"] if c["truth"] else None
    f1 = 2 * p * r / (p + r) if p and r else (0.0 if p is not None and r is not None else None)
    rnd = lambda v: None if v is None else round(v, 4)  # noqa: E731
    return {"region_precision": rnd(p), "region_recall": rnd(r), "region_f1": rnd(f1),
            "predicted_tables": c["predicted"], "truth_tables": c["truth"], "matched": c["matched"]}


def main():
    per = kinds.counts_per_class(__doc__, score_document)
    print(json.dumps(figures(per["pooled"]), indent=1, sort_keys=True))
    keys = ["region_precision", "region_recall", "region_f1", "predicted_tables", "truth_tables", "matched"]
    print("\n| class | " + " | ".join(keys) + " |\n|---|" + "---|" * len(keys))
    for cls in sorted(per, key=lambda c: (c == "pooled", c)):
        f = figures(per[cls])
        if not f["truth_tables"] and not f["predicted_tables"]:
            continue
        print(f"| {cls} | " + " | ".join("–" if f[k] is None else str(f[k]) for k in keys) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Order-sensitive word agreement of predictions with the ground truth.

    bench/structure/word_order.py OUT [--engines E1,E2,...] [--csv FILE]

Reads OUT/gt/NAME.md and the predictions run.sh left in OUT/pred/ENGINE/NAME.txt
and compares word sequences, tables removed from both sides as for NID-S
(score.py's normalisation). Per document and engine:

  word_nid  1 - indel distance / (|gt| + |pred|) over words: a word out of
            place costs as much as a word missing, so lines of two columns
            interleaved score low even when every word is there
  lcs       longest common subsequence of the two word sequences over the
            ground truth's word count
  bag_f1    word F1 as a multiset (order-blind), for comparison

and a table per feature class, one row per engine. A bag-of-words
comparison with pdftotext cannot see the order; these two measures can.
"""
import argparse
import collections
import csv
import json
import os
import sys

import Levenshtein

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "compare"))
import score  # noqa: E402
from textmetrics import f1  # noqa: E402


def words(text):
    return score.collapse(score.remove_tables(score.normalize_markdown(text))).split()


def word_nid(a, b):
    """Indel similarity over words: each distinct word becomes one character."""
    if not a and not b:
        return 1.0
    ids = {}
    enc = lambda ws: "".join(chr(0x100000 + ids.setdefault(w, len(ids)) % 0xFFFD) for w in ws)  # noqa: E731
    return Levenshtein.ratio(enc(a), enc(b))


def lcs(a, b):
    """Bit-parallel longest common subsequence (Allison and Dix)."""
    masks = collections.defaultdict(int)
    for i, t in enumerate(a):
        masks[t] |= 1 << i
    s = 0
    for t in b:
        m = masks.get(t)
        if m is None:
            continue
        x = m | s
        s = x & ((x - ((s << 1) | 1)) ^ x)
    return bin(s).count("1")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--engines", default="")
    ap.add_argument("--csv", default="")
    args = ap.parse_args(argv)
    gt_dir = os.path.join(args.out, "gt")
    pred_root = os.path.join(args.out, "pred")
    engines = [e for e in args.engines.split(",") if e] or sorted(os.listdir(pred_root))
    classes = {}
    rows = []
    for md in sorted(f for f in os.listdir(gt_dir) if f.endswith(".md")):
        stem = md[:-3]
        meta = os.path.join(gt_dir, stem + ".json")
        cls = json.load(open(meta)).get("class", "?") if os.path.exists(meta) else "?"
        gt = words(open(os.path.join(gt_dir, md), encoding="utf-8").read())
        if not gt:
            continue  # nothing but tables: undefined, as NID-S is
        for e in engines:
            path = os.path.join(pred_root, e, stem + ".txt")
            if not os.path.exists(path):
                continue
            pred = words(open(path, encoding="utf-8", errors="replace").read())
            row = dict(doc=stem, cls=cls, engine=e, gt_words=len(gt), word_nid=word_nid(gt, pred),
                       lcs=lcs(gt, pred) / len(gt), bag_f1=f1(pred, gt))
            rows.append(row)
            classes.setdefault(cls, set()).add(stem)
    if args.csv:
        with open(args.csv, "w", newline="") as fh:
            w = csv.DictWriter(fh, fieldnames=list(rows[0].keys()) if rows else ["doc"])
            w.writeheader()
            w.writerows(rows)
    names = sorted(classes)
    for metric in ("word_nid", "lcs", "bag_f1"):
        print(f"\n{metric} by class")
        print("| engine | " + " | ".join(names) + " | pooled |")
        print("|---|" + "---|" * (len(names) + 1))
        for e in engines:
            sel = [r for r in rows if r["engine"] == e]
            if not sel:
                continue
            cells = []
            for c in names:
                v = [r[metric] for r in sel if r["cls"] == c]
                cells.append(f"{sum(v) / len(v):.3f}" if v else "–")
            pooled = sum(r[metric] for r in sel) / len(sel)
            print(f"| {e} | " + " | ".join(cells) + f" | {pooled:.3f} |")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Block kinds of `folivane-tool blocks --json` against the stage labels.

    kinds.py SET LABELS --tool PATH [--jobs N] [--work DIR]

SET is one seed folder of a generated set (gt/, untagged/); LABELS the
folder of its label files (labels.sh's OUT/seed-NNN). Every untagged twin
goes through `blocks --json` (predictions in WORK, default LABELS/../pred-
blocks-SEED); each predicted block takes the label of the label words whose
box centre lies in it (the most common one), pages the twin check listed
left out. Per document class and pooled:

  caption precision / recall        predicted caption blocks owned by a truth
                                    caption; truth captions with such a block
  list item precision / recall      the same for list items (a truth item is
                                    the LI element), and nesting-level
                                    agreement over the matched items
  heading precision / recall        per level: a predicted heading of level L
                                    owned by a truth heading of level L
  line class accuracy               the four-way class (other text, heading,
                                    list item, table text) of every text line
                                    of the predictions: its block's kind
                                    against its words' labels
  false headings                    predicted headings owned by no truth
                                    heading, by cause: caption, table cell, other

Prints one JSON object of the pooled figures first (compare.sh reads it),
then a table per class.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import subprocess
import sys


def load_labels(path):
    words = collections.defaultdict(list)
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                w = json.loads(line)
                if not w.get("twin_differs"):
                    words[w["page"]].append(w)
    return words


def predict(tool, pdf, out):
    if not os.path.exists(out):
        res = subprocess.run([tool, "blocks", pdf, "--json"], capture_output=True, text=True, timeout=300)
        with open(out + ".part", "w", encoding="utf-8") as f:
            f.write(res.stdout)
        os.replace(out + ".part", out)
    with open(out, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def owned(block, words):
    """The label words inside a block's box (centre in, 1 pt of slack)."""
    x0, y0, x1, y1 = block["bbox"]
    inside = []
    for w in words:
        cx = (w["bbox"][0] + w["bbox"][2]) / 2
        cy = (w["bbox"][1] + w["bbox"][3]) / 2
        if x0 - 1 <= cx <= x1 + 1 and y0 - 1 <= cy <= y1 + 1:
            inside.append(w)
    return inside


def key_of(w):
    """The truth element a word stands for, by label."""
    label = w.get("label")
    if label == "list_item":
        return ("list_item", (w.get("list") or {}).get("item"))
    if label == "table":
        return ("table", (w.get("table") or {}).get("element"))
    if label == "artifact":
        return ("artifact", w.get("artifact"))
    return (label, w.get("element"))


def line_class_of_label(w):
    label = w.get("label")
    return {"heading": "heading", "list_item": "list item", "table": "table text"}.get(label, "other text")


def line_class_of_kind(kind):
    return {"heading": "heading", "list_item": "list item", "table_cell": "table text"}.get(kind, "other text")


def document_inputs(job):
    """(label words by page, predicted blocks) of one document's job, or
    None without a label file or an untagged twin."""
    tool, set_dir, labels_dir, work, stem = job
    lpath = os.path.join(labels_dir, stem + ".jsonl")
    pdf = os.path.join(set_dir, "untagged", stem + ".pdf")
    if not os.path.exists(lpath) or not os.path.exists(pdf):
        return None
    return load_labels(lpath), predict(tool, pdf, os.path.join(work, stem + ".jsonl"))


def score_document(job):
    stem = job[-1]
    inputs = document_inputs(job)
    if inputs is None:
        return stem, None
    words, blocks = inputs
    c = collections.Counter()
    truth_captions, truth_items, truth_heads = set(), {}, {}
    for page, ws in words.items():
        for w in ws:
            k = key_of(w)
            if k[0] == "caption":
                truth_captions.add((page, k[1]))
            elif k[0] == "list_item" and not (w.get("list") or {}).get("marker"):
                truth_items[(page, k[1])] = (w.get("list") or {}).get("level")
            elif k[0] == "heading":
                truth_heads[(page, k[1])] = w.get("level")
    found_captions, found_items, found_heads = set(), set(), set()
    for b in blocks:
        page = b.get("page")
        if page not in words:
            continue
        inside = owned(b, words[page])
        if not inside:
            continue
        top = collections.Counter(key_of(w) for w in inside).most_common(1)[0][0]
        kind = b.get("kind")
        if kind == "caption":
            c["pred_captions"] += 1
            if top[0] == "caption":
                c["caption_hits"] += 1
                found_captions.add((page, top[1]))
        if kind == "list_item":
            c["pred_items"] += 1
            if top[0] == "list_item":
                c["item_hits"] += 1
                if (page, top[1]) not in found_items and (page, top[1]) in truth_items:
                    found_items.add((page, top[1]))
                    c["item_level_pairs"] += 1
                    c["item_level_agree"] += b.get("list_level") == truth_items[(page, top[1])]
        if kind == "heading":
            level = b.get("level")
            c[f"pred_h{level}"] += 1
            if top[0] == "heading":
                owner = next(w for w in inside if key_of(w) == top)
                if owner.get("level") == level:
                    c[f"hit_h{level}"] += 1
                    found_heads.add((page, top[1]))
            else:
                cause = {"caption": "false_captions", "table": "false_table_cells"}.get(top[0], "false_other")
                c[cause] += 1
        # Text lines of the block: its words by baseline.
        lines = collections.defaultdict(list)
        for w in inside:
            lines[round(w["bbox"][1])].append(w)
        for ws in lines.values():
            truth = collections.Counter(line_class_of_label(w) for w in ws).most_common(1)[0][0]
            c["lines"] += 1
            c["lines_agree"] += truth == line_class_of_kind(kind)
    c["truth_captions"] = len(truth_captions)
    c["caption_found"] = len(found_captions & truth_captions)
    c["truth_items"] = len(truth_items)
    c["item_found"] = len(found_items)
    for key, level in truth_heads.items():
        c[f"truth_h{level}"] += 1
        c[f"found_h{level}"] += key in found_heads
    return stem, c


def ratio(a, b):
    return round(a / b, 4) if b else None


def figures(c):
    out = {
        "caption_precision": ratio(c["caption_hits"], c["pred_captions"]),
        "caption_recall": ratio(c["caption_found"], c["truth_captions"]),
        "list_item_precision": ratio(c["item_hits"], c["pred_items"]),
        "list_item_recall": ratio(c["item_found"], c["truth_items"]),
        "list_level_agreement": ratio(c["item_level_agree"], c["item_level_pairs"]),
        "line_class_accuracy": ratio(c["lines_agree"], c["lines"]),
        "false_captions": c["false_captions"],
        "false_table_cells": c["false_table_cells"],
        "false_other": c["false_other"],
        "truth_captions": c["truth_captions"],
        "truth_list_items": c["truth_items"],
        "lines": c["lines"],
    }
    for level in range(1, 7):
        if c[f"truth_h{level}"] or c[f"pred_h{level}"]:
            out[f"heading_h{level}_precision"] = ratio(c[f"hit_h{level}"], c[f"pred_h{level}"])
            out[f"heading_h{level}_recall"] = ratio(c[f"found_h{level}"], c[f"truth_h{level}"])
    return out


def counts_per_class(description, score):
    """The command line both kinds.py and regions.py take, and `score`
    (one document's job to (stem, Counter or None)) summed per document
    class and pooled."""
    ap = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("set")
    ap.add_argument("labels")
    ap.add_argument("--tool", required=True)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--work")
    a = ap.parse_args()
    work = a.work or os.path.join(a.labels, "..", "pred-blocks-" + os.path.basename(os.path.normpath(a.set)))
    os.makedirs(work, exist_ok=True)
    classes, jobs = {}, []
    for name in sorted(os.listdir(os.path.join(a.set, "gt"))):
        if not name.endswith(".json"):
            continue
        stem = name[:-5]
        with open(os.path.join(a.set, "gt", name), encoding="utf-8") as f:
            classes[stem] = json.load(f).get("class", "sheets")
        jobs.append((a.tool, a.set, a.labels, work, stem))
    per = collections.defaultdict(collections.Counter)
    with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as pool:
        for stem, c in pool.map(score, jobs):
            if c is None:
                continue
            per[classes[stem]].update(c)
            per["pooled"].update(c)
    return per


def main():
    per = counts_per_class(__doc__, score_document)
    print(json.dumps(figures(per["pooled"]), indent=1, sort_keys=True))
    rows = {cls: figures(c) for cls, c in per.items()}
    keys = sorted({k for r in rows.values() for k in r})
    print("\n| class | " + " | ".join(keys) + " |\n|---|" + "---|" * len(keys))
    for cls in sorted(rows, key=lambda c: (c == "pooled", c)):
        cells = ["–" if rows[cls].get(k) is None else str(rows[cls][k]) for k in keys]
        print(f"| {cls} | " + " | ".join(cells) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

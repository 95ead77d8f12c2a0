#!/usr/bin/python3
"""The figures of a trained model on its tables: log loss, AUC, and precision,
recall and accuracy at the stage's threshold (for the line classes the
accuracy of the most probable class and the four-class confusion matrix),
with the largest leaf magnitude of the model file.

    model_figures.py MODEL MODEL.model [--train DIR] [--set NAME=STEM]... [--markdown]

--train DIR scores the validation share of a training folder (train.py's
split, one document in eight); every --set NAME=STEM a table of another set
(a held-apart set's dump, merged with tables.py merge), read without the
training guard since it is only reported on. The margins are reference.py's,
the double fold the C++ stages compute.
"""
import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import model_config  # noqa: E402
import reference  # noqa: E402
import tables  # noqa: E402
import splits  # noqa: E402  (tables.py puts bench/learned on the path)

# The thresholds the stages decide at without the line network.
THRESHOLDS = {"heading_lines": 0.45, "caption_lines": 0.4, "list_opens": 0.3, "list_item": 0.4}
CLASSES = ("other", "heading", "list item", "table")


def auc(scores, labels):
    """The area under the ROC curve by average ranks (ties count a half)."""
    pos = labels == 1
    n_pos, n_neg = int(pos.sum()), int((~pos).sum())
    if n_pos == 0 or n_neg == 0:
        return float("nan")
    order = np.argsort(scores, kind="mergesort")
    ranks = np.empty(len(scores))
    sorted_scores = scores[order]
    k = 0
    while k < len(scores):
        j = k
        while j + 1 < len(scores) and sorted_scores[j + 1] == sorted_scores[k]:
            j += 1
        ranks[order[k:j + 1]] = (k + j) / 2.0 + 1.0
        k = j + 1
    return float((ranks[pos].sum() - n_pos * (n_pos + 1) / 2.0) / (n_pos * n_neg))


def probabilities(outputs, margins):
    if outputs > 1:
        z = margins - margins.max(axis=1, keepdims=True)
        e = np.exp(z)
        return e / e.sum(axis=1, keepdims=True)
    return 1.0 / (1.0 + np.exp(-margins[:, 0]))


def figures(name, outputs, margins, labels):
    p = probabilities(outputs, margins)
    if outputs > 1:
        picked = np.clip(p[np.arange(len(labels)), labels], 1e-15, 1.0)
        predicted = np.argmax(p, axis=1)
        confusion = np.zeros((outputs, outputs), dtype=np.int64)
        np.add.at(confusion, (labels, predicted), 1)
        per_class_auc = [auc(p[:, c], (labels == c).astype(np.int64)) for c in range(outputs)]
        return {"rows": len(labels), "logloss": float(-np.mean(np.log(picked))),
                "auc": float(np.nanmean(per_class_auc)), "class_auc": per_class_auc,
                "accuracy": float(np.mean(predicted == labels)), "confusion": confusion}
    t = THRESHOLDS.get(name, 0.5)
    q = np.clip(np.where(labels == 1, p, 1.0 - p), 1e-15, 1.0)
    said = p >= t
    tp = int(np.sum(said & (labels == 1)))
    fp = int(np.sum(said & (labels == 0)))
    fn = int(np.sum(~said & (labels == 1)))
    precision = tp / (tp + fp) if tp + fp else float("nan")
    recall = tp / (tp + fn) if tp + fn else float("nan")
    f1 = 2 * precision * recall / (precision + recall) if tp else 0.0
    return {"rows": len(labels), "positives": int(np.sum(labels == 1)), "logloss": float(-np.mean(np.log(q))),
            "auc": auc(p, labels), "threshold": t, "precision": precision, "recall": recall, "f1": f1,
            "accuracy": float(np.mean(said == (labels == 1)))}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("model")
    ap.add_argument("model_file")
    ap.add_argument("--train")
    ap.add_argument("--set", action="append", default=[])
    a = ap.parse_args()
    entry = model_config.load()[a.model]
    header, trees = reference.read_model(a.model_file)
    largest = max(abs(n[1]) for t in trees for n in t if n[0] == "l")
    sets = []
    try:
        if a.train:
            table, docs, _ = tables.read(a.train, a.model, entry["inputs"], entry["outputs"])
            validates = np.array([splits.split(*docs[d]) != "train" for d in table.docs], dtype=bool)
            sets.append(("validation share", table.x[validates], table.labels[validates]))
        for spec in a.set:
            label, stem = spec.split("=", 1)
            t = tables.read_stem(stem, entry["inputs"], entry["outputs"])
            sets.append((label, t.x, t.labels))
    except tables.TableError as e:
        print(f"model_figures.py: {e}", file=sys.stderr)
        return 2
    print(f"### {a.model}: largest leaf magnitude {largest:.4g}\n")
    outputs = entry["outputs"]
    results = [(label, figures(a.model, outputs, reference.margins_of_rows(header, trees, x), y))
               for label, x, y in sets]
    if outputs > 1:
        print("| set | rows | log loss | AUC (mean of one-vs-rest) | " + " | ".join(f"AUC {c}" for c in CLASSES)
              + " | accuracy |")
        print("|---|---|---|---|" + "---|" * len(CLASSES) + "---|")
        for label, f in results:
            print(f"| {label} | {f['rows']} | {f['logloss']:.4f} | {f['auc']:.4f} | "
                  + " | ".join(f"{v:.4f}" for v in f["class_auc"]) + f" | {f['accuracy']:.4f} |")
        for label, f in results:
            print(f"\nConfusion, {label} (rows: truth, columns: most probable class):\n")
            print("| truth \\ predicted | " + " | ".join(CLASSES) + " |")
            print("|---|" + "---|" * len(CLASSES))
            for c, row in enumerate(f["confusion"]):
                print(f"| {CLASSES[c]} | " + " | ".join(str(v) for v in row) + " |")
    else:
        print("| set | rows | positives | log loss | AUC | threshold | precision | recall | F1 | accuracy |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for label, f in results:
            print(f"| {label} | {f['rows']} | {f['positives']} | {f['logloss']:.4f} | {f['auc']:.4f} | "
                  f"{f['threshold']} | {f['precision']:.4f} | {f['recall']:.4f} | {f['f1']:.4f} | "
                  f"{f['accuracy']:.4f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

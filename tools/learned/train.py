#!/usr/bin/python3
"""Trains one tree ensemble of the learned stages and writes its model file.

    train.py MODEL --data DIR --seed S --out libs/pdf-engine/models/MODEL.model
             [--nthread 2] [--manifest MANIFEST] [--heldapart M...] [--config models.toml]

DIR is a training folder (tables.py): MODEL.npy, MODEL.tsv and the
manifest.tsv of the set they were dumped from; a held-apart or unknown
document stops the run with its name. The documents of the validation share
(splits.py, one document in eight by a hash of seed and name) are kept out of
training and only scored.

Debian's xgboost 1.7.4: tree_method hist, grow_policy lossguide, max_leaves
and max_depth from the shape, max_bin 256, no row or column sampling, fixed
nthread and seed, eta, min_child_weight, lambda and max_delta_step from
models.toml; the tree count is the shape's (no early stopping), no class
weights. Each input's NaN goes by its policy, the infinities go to the
largest single (model_config.prepare). base_score is the training share's
share of positives, so the first tree carries the prior.

Before the file is written, the exported trees are walked by reference.py
on the validation rows (at most 10,000) and at, above and below every
threshold: a leaf other than xgboost's pred_leaf, or a margin farther from
its output_margin than xgboost's single-precision additions can account for,
writes no file (exit 1). xgboost's margin is a single-precision running
sum: rebuilt as such from its JSON leaves it must equal output_margin bit for
bit, or nothing is written, so the gap to our double fold is shown to be
xgboost's rounding alone. (On 200 trees that gap stays under 1e-5; on 600 it
reaches about 2e-5 with no leaf out of place.) The same tables and seed
write the same bytes. --manifest updates the model's line of MANIFEST.
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)

import numpy as np  # noqa: E402

try:
    import xgboost as xgb
except ImportError:
    print("train.py: python3-xgboost is missing (scripts/setup --bench installs it)", file=sys.stderr)
    sys.exit(77)

import export  # noqa: E402
import model_config  # noqa: E402
import reference  # noqa: E402
import tables  # noqa: E402
import splits  # noqa: E402  (tables.py puts bench/learned on the path)
from check_export import exactness  # noqa: E402

# Leaves past this magnitude are reported for review (the prior in tree 0 included).
LEAF_REVIEW = 10.0

MANIFEST_COLUMNS = ("model", "seed", "training_set_sha256", "rows", "positives", "validation_rows",
                    "validation_logloss", "largest_leaf", "xgboost", "numpy", "trainer_commit", "model_sha256",
                    "seconds")


def params_of(entry, seed, nthread, base_score):
    p = {"objective": entry["objective"], "tree_method": "hist", "grow_policy": "lossguide",
         "max_leaves": entry["leaves"], "max_depth": entry["depth"], "max_bin": 256, "subsample": 1,
         "colsample_bytree": 1, "nthread": nthread, "seed": seed, "eta": entry["eta"],
         "min_child_weight": entry["min_child_weight"], "lambda": entry["lambda"],
         "max_delta_step": entry["max_delta_step"], "base_score": base_score}
    if entry["outputs"] > 1:
        p["num_class"] = entry["outputs"]
    return p


def shares(docs_of_rows, docs):
    """Per row True where its document trains, False where it validates."""
    by_doc = {doc: splits.split(*where) == "train" for doc, where in docs.items()}
    return np.array([by_doc[d] for d in docs_of_rows], dtype=bool)


def probabilities(entry, margins):
    if entry["outputs"] > 1:
        z = margins - margins.max(axis=1, keepdims=True)
        e = np.exp(z)
        return e / e.sum(axis=1, keepdims=True)
    return 1.0 / (1.0 + np.exp(-margins[:, 0]))


def logloss(entry, margins, labels):
    if len(labels) == 0:
        return float("nan")
    p = probabilities(entry, margins)
    if entry["outputs"] > 1:
        p = p[np.arange(len(labels)), labels]
    else:
        p = np.where(labels == 1, p, 1.0 - p)
    return float(-np.mean(np.log(np.clip(p, 1e-15, 1.0))))


def package_version(name):
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", name], capture_output=True, text=True)
        return out.stdout.strip() or "-"
    except OSError:
        return "-"


def trainer_commit():
    try:
        head = subprocess.run(["git", "-C", ROOT, "rev-parse", "HEAD"], capture_output=True, text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", ROOT, "diff", "--quiet", "HEAD", "--", "tools/learned"]).returncode
        return (head or "-") + ("+changes" if dirty else "")
    except OSError:
        return "-"


def update_manifest(path, line):
    rows = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            rows = [r.rstrip("\n") for r in f if r.strip() and not r.startswith("#") and not r.startswith("model\t")]
    rows = [r for r in rows if r.split("\t")[0] != line[0]] + ["\t".join(str(c) for c in line)]
    order = {n: k for k, n in enumerate(model_config.load())}
    rows.sort(key=lambda r: order.get(r.split("\t")[0], len(order)))
    with open(path + ".part", "w", encoding="utf-8") as f:
        f.write("# Written by tools/learned/retrain.sh (train.py --manifest); documents are named by seed and\n"
                "# index in the training set's manifest, never by their names or texts.\n")
        f.write("\t".join(MANIFEST_COLUMNS) + "\n")
        f.write("\n".join(rows) + "\n")
    os.replace(path + ".part", path)


def train(entry, x, labels, seed, nthread):
    if entry["outputs"] == 1:
        positives = float(np.mean(labels)) if len(labels) else 0.5
        base = min(max(positives, 1e-6), 1.0 - 1e-6)
    else:
        base = 0.5
    dm = xgb.DMatrix(model_config.prepare(entry, x), label=labels, missing=np.nan, nthread=nthread)
    return xgb.train(params_of(entry, seed, nthread, base), dm, entry["trees"] // entry["outputs"])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("model")
    ap.add_argument("--data", required=True)
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--nthread", type=int, default=2)
    ap.add_argument("--manifest")
    ap.add_argument("--heldapart", nargs="*", default=[])
    ap.add_argument("--config", default=model_config.MODELS_TOML)
    ap.add_argument("--origin", default=export.ORIGIN, help="the model file's origin line (a test's stand-in rows)")
    a = ap.parse_args()
    start = time.monotonic()
    try:
        entry = model_config.load(a.config)[a.model]
    except KeyError:
        print(f"train.py: no model {a.model} in {a.config}", file=sys.stderr)
        return 2
    except model_config.ConfigError as e:
        print(f"train.py: {e}", file=sys.stderr)
        return 2
    try:
        table, docs, manifest_sha = tables.read(a.data, a.model, entry["inputs"], entry["outputs"], a.heldapart)
    except tables.TableError as e:
        print(f"train.py: {a.model}: {e}", file=sys.stderr)
        return 2
    trains = shares(table.docs, docs)
    if not trains.any():
        print(f"train.py: {a.model}: no row of the training share in {a.data}", file=sys.stderr)
        return 2
    booster = train(entry, table.x[trains], table.labels[trains], a.seed, a.nthread)
    model = json.loads(bytes(booster.save_raw("json")))
    text, orders = export.export(model, a.model, entry["inputs"], entry["parts"],
                                 model_config.inputs_of(entry, "zero"), a.origin, manifest_sha,
                                 model_config.inputs_of(entry, "low"), entry["transform"])

    # The exported trees against xgboost's own walk, before anything is written.
    header, trees = reference.parse_model(text.splitlines())
    held_out = table.x[~trains] if (~trains).any() else table.x[trains]
    mismatches, worst, rows, extra, over, replay = exactness(booster, header, trees, orders, held_out,
                                                       lambda r: model_config.prepare(entry, r))
    largest_leaf = max(abs(n[1]) for t in trees for n in t if n[0] == "l")
    margins = reference.margins_of_rows(header, trees, table.x[~trains])
    loss = logloss(entry, margins, table.labels[~trains])
    counts = np.bincount(table.labels[trains], minlength=max(entry["outputs"], 2))
    positives = str(counts[1]) if entry["outputs"] == 1 else "/".join(map(str, counts))
    print(f"{a.model}: {int(trains.sum())} training rows (labels {' '.join(map(str, counts))}), "
          f"{int((~trains).sum())} validation rows, logloss {loss:.4f}; exactness over {rows} rows "
          f"({extra} at or beside thresholds): {mismatches} leaf mismatches, largest margin difference "
          f"{worst:.3g} ({over:.3g} of the single-precision rounding bound), {replay} rows whose "
          f"single-precision replay differs from xgboost's margin; largest leaf {largest_leaf:.4g}")
    if largest_leaf > LEAF_REVIEW:
        # A leaf that large settles a rare row alone whatever the rest of the row says.
        print(f"train.py: {a.model}: a leaf of magnitude {largest_leaf:.4g} (over {LEAF_REVIEW:g}): for review "
              "(max_delta_step, min_child_weight)", file=sys.stderr)
    # Our margin is the double fold the model file states; xgboost's is a single-precision running
    # sum. The replay rebuilds that sum from the same leaves and prior: equal bit for bit, it shows
    # the gap to be xgboost's rounding alone, and the gap is then held to the bound of that rounding.
    # (A prior taken as a double logit left list_item's replay a unit or two off on 176 rows.)
    if mismatches or replay or over > 1.0:
        print(f"train.py: {a.model}: the exported trees do not walk as xgboost's; nothing written", file=sys.stderr)
        return 1
    with open(a.out + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(a.out + ".part", a.out)
    seconds = time.monotonic() - start
    print(f"{a.model}: wrote {a.out} in {seconds:.1f} s")
    if a.manifest:
        update_manifest(a.manifest, [a.model, a.seed, manifest_sha, int(trains.sum()), positives,
                                     int((~trains).sum()), f"{loss:.6f}", f"{largest_leaf:.6g}",
                                     package_version("python3-xgboost"), package_version("python3-numpy"),
                                     trainer_commit(), hashlib.sha256(text.encode()).hexdigest(), f"{seconds:.1f}"])
    return 0


if __name__ == "__main__":
    sys.exit(main())

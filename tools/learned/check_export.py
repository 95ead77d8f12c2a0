#!/usr/bin/python3
"""Exporter exactness on a toy ensemble: trains a small xgboost model on
seeded random rows (some values missing), exports it, and checks that on
held-out rows plus every exported threshold, the double just above it and
the one just below it (put into the threshold's own input), the leaf that
reference.py reaches equals xgboost's pred_leaf in every tree, and that the
margin is within 1e-5 of xgboost's output_margin (xgboost sums in single
precision). That sum is also rebuilt from the JSON leaves, in single
precision and tree order from the base margin, and must equal output_margin
bit for bit: then any gap left is xgboost's rounding, which grows with the
tree count (about 2e-5 on 600 trees), not a fault of the export.

    check_export.py [--trees 200] [--inputs 35] [--rows 20000] [--seed 7] [--base-score 0.23636736]

Exit 0 when both hold, 1 otherwise; 77 when python3-xgboost is missing.
"""
import argparse
import json
import math
import os
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)

try:
    import numpy as np
    import xgboost as xgb
except ImportError:
    print("check_export.py: python3-xgboost or python3-numpy missing: skipped")
    sys.exit(77)

import export  # noqa: E402
import reference  # noqa: E402


def probe_rows(trees, held_out, limit=10000):
    """The held-out rows (at most `limit`) and, for every exported finite
    threshold, a row with that threshold, the double above it and the one
    below it in the threshold's own input (the other inputs of a held-out row)."""
    rows = [held_out[:limit]]
    extra = []
    k = 0
    for tree in trees:
        for node in tree:
            if node[0] == "n" and math.isfinite(node[2]):
                for v in (node[2], math.nextafter(node[2], math.inf), math.nextafter(node[2], -math.inf)):
                    row = held_out[k % len(held_out)].copy()
                    k += 1
                    row[node[1]] = v
                    extra.append(row)
    if extra:
        rows.append(np.array(extra))
    return np.vstack(rows), len(extra)


def single_precision_margins(model, leaves):
    """xgboost 1.7.4's own margins, rebuilt from its JSON model and the leaves
    each row reached: a single-precision sum that starts at the base margin
    (the logit of base_score taken in double and rounded to a single, or
    base_score per class) and adds every tree's single leaf in tree order.
    Equal bit for bit to output_margin, this shows that the whole gap between
    xgboost's margin and our double fold is xgboost's own rounding."""
    trees, info, learner = export.trees_of(model)
    outputs = int(learner["learner_model_param"].get("num_class", "0")) or 1
    base = [np.float32(b) for b in export.base_margins(learner, outputs)]
    out = np.empty((len(leaves), outputs), dtype=np.float32)
    out[:] = base
    for k, tree in enumerate(trees):
        c = int(info[k]) if outputs > 1 else 0
        values = np.asarray(tree["split_conditions"], dtype=np.float32)
        out[:, c] = out[:, c] + values[leaves[:, k]]
    return out


def exactness(booster, header, trees, orders, held_out, prepare):
    """(leaf mismatches, largest margin difference, rows, rows at thresholds,
    share of the rounding bound, rows whose single-precision replay differs
    from output_margin): reference.py walks the rows as they come (NaN and
    infinities kept), xgboost walks prepare(rows), the rows as it was trained
    on them."""
    rows, extra = probe_rows(trees, held_out)
    dm = xgb.DMatrix(prepare(rows), missing=np.nan)
    leaves = booster.predict(dm, pred_leaf=True).reshape(len(rows), -1).astype(np.int64)
    margin = booster.predict(dm, output_margin=True).reshape(len(rows), -1)
    model = json.loads(bytes(booster.save_raw("json")))
    replay = single_precision_margins(model, leaves)
    replay_differs = int(np.count_nonzero(np.any(replay.view(np.uint32) != margin.astype(np.float32).view(np.uint32),
                                                 axis=1)))
    mismatches = 0
    ours = np.zeros((len(rows), margin.shape[1]))
    # xgboost adds each tree in single precision: every addition may be off by
    # half a unit in the last place of its running sum, 2**-24 of it, so over
    # hundreds of trees the gap to a double sum grows past any fixed figure.
    # `bound` is the sum of those halves, taken on our own running sums.
    bound = np.zeros_like(ours)
    for k, tree in enumerate(trees):
        arrays = reference.tree_arrays(tree)
        reached = reference.leaves_of_rows(arrays, rows)
        mismatches += int(np.count_nonzero(np.asarray(orders[k])[reached] != leaves[:, k]))
        c = k % margin.shape[1]
        ours[:, c] += arrays[6][reached]
        bound[:, c] += np.abs(ours[:, c])
    gap = np.abs(ours - margin.astype(np.float64))
    worst = float(np.max(gap)) if len(rows) else 0.0
    # Twice the rounding bound, plus the prior's own rounding to a single.
    over = float(np.max(gap / (2.0 * 2.0 ** -24 * bound + 1e-12))) if len(rows) else 0.0
    return mismatches, worst, len(rows), extra, over, replay_differs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--trees", type=int, default=200)
    ap.add_argument("--inputs", type=int, default=35)
    ap.add_argument("--rows", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--base-score", type=float, default=0.23636736)
    a = ap.parse_args()
    rng = np.random.default_rng(a.seed)
    x = rng.normal(size=(a.rows, a.inputs)) * rng.choice([0.01, 1.0, 1000.0], size=a.inputs)
    y = ((x[:, 0] + 0.5 * x[:, 1] * (x[:, 2] > 0) + rng.normal(size=a.rows)) > 0).astype(float)
    x[rng.random(size=x.shape) < 0.05] = np.nan
    train, test = x[: a.rows // 2], x[a.rows // 2:]
    params = {"objective": "binary:logistic", "tree_method": "hist", "grow_policy": "lossguide", "max_leaves": 31,
              "max_depth": 6, "max_bin": 256, "subsample": 1, "colsample_bytree": 1, "nthread": 2,
              "seed": a.seed, "eta": 0.1, "max_delta_step": 1,
              # Not 0.5, whose logit is 0: a prior left out of the first tree must show.
              # And one whose logit in double, rounded to a single, is a unit off the
              # single-precision logit xgboost takes, so a prior taken the other way
              # shows in the replay.
              "base_score": a.base_score}
    booster = xgb.train(params, xgb.DMatrix(train, label=y[: a.rows // 2], missing=np.nan), a.trees)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "toy.json")
        booster.save_model(path)
        with open(path, encoding="utf-8") as f:
            model = json.load(f)
    text, orders = export.export(model, "toy", a.inputs, [a.trees], set(), "toy", "none")
    with tempfile.NamedTemporaryFile("w", suffix=".model", delete=False) as f:
        f.write(text)
        model_path = f.name
    header, trees = reference.read_model(model_path)
    os.unlink(model_path)
    mismatches, worst, rows, extra, over, replay = exactness(booster, header, trees, orders, test, lambda r: r)
    print(f"{rows} rows ({extra} at or beside thresholds), {a.trees} trees: "
          f"{mismatches} leaf mismatches, largest margin difference {worst:.3g} "
          f"({over:.3g} of the single-precision rounding bound); "
          f"{replay} rows whose single-precision replay differs from output_margin")
    # Widening the split instead (t = double(s)) must show mismatches on the
    # rows beside the thresholds, or the check proves nothing.
    return 0 if mismatches == 0 and replay == 0 and worst <= 1e-5 and over <= 1.0 else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Writes the independent check of the tree evaluator's arithmetic.

Trains Debian's scikit-learn HistGradientBoostingClassifier on generated data
(its nodes test x <= threshold in double and send NaN by missing_go_to_left),
exports it to the project's model format with the baseline added into tree 0's
leaves, and writes decision_function, as the bits of each double, for vectors
that the test rebuilds itself: each element picked by a 64-bit LCG from a table
of the feature's thresholds, the doubles just below and above each, NaN, both
zeros, both infinities and a few ordinary values.

    /usr/bin/python3 tools/learned/make_hgb_fixture.py tests/fixtures/learned/hgb  (Debian's Python)

Needs python3-sklearn (scripts/setup --bench); the build and tests do not.
"""

import sys

import numpy as np
from sklearn.ensemble import HistGradientBoostingClassifier

from model_text import hex_double, value_table, vectors

INPUTS = 12
TREES = 100
ROWS = 10000


def train():
    rng = np.random.default_rng(262)
    x = rng.normal(size=(4000, INPUTS))
    x[:, 3] = np.round(x[:, 3] * 3)  # an integer-valued input
    y = (x[:, 0] + 0.5 * x[:, 1] * x[:, 2] - np.abs(x[:, 3]) * 0.3 + rng.normal(scale=0.5, size=4000)) > 0
    x[rng.random(x.shape) < 0.1] = np.nan
    model = HistGradientBoostingClassifier(max_iter=TREES, max_leaf_nodes=31, max_depth=6, learning_rate=0.1,
                                           early_stopping=False, random_state=0)
    model.fit(x, y)
    return model


def export(model):
    baseline = float(model._baseline_prediction.ravel()[0])
    lines = [f"model hgb_check", f"inputs {INPUTS}", "outputs 1", f"trees {len(model._predictors)}",
             f"parts {len(model._predictors)}", "transform logistic",
             "origin scikit-learn HistGradientBoostingClassifier, tools/learned/make_hgb_fixture.py",
             "training none"]
    thresholds = [set() for _ in range(INPUTS)]
    for t, (predictor,) in enumerate(model._predictors):
        nodes = predictor.nodes
        lines.append(f"tree {t}")
        out = []

        def emit(i):
            me = len(out)
            node = nodes[i]
            if node["is_leaf"]:
                value = float(node["value"])
                if t == 0:
                    value = baseline + value  # what decision_function adds first
                out.append(f"l {hex_double(value)}")
                return
            out.append(None)
            emit(node["left"])
            no = len(out)
            emit(node["right"])
            rule = "L" if node["missing_go_to_left"] else "R"
            threshold = float(node["num_threshold"])
            thresholds[node["feature_idx"]].add(threshold)
            out[me] = f"n {node['feature_idx']} {hex_double(threshold)} {rule} {me + 1} {no}"

        emit(0)
        lines += out
    return "\n".join(lines) + "\n", thresholds


def main():
    out = sys.argv[1]
    model = train()
    text, thresholds = export(model)
    with open(f"{out}/hgb_check.model", "w") as f:
        f.write(text)
    margins = model.decision_function(vectors([value_table(t) for t in thresholds], ROWS))
    with open(f"{out}/hgb_check.margins", "w") as f:
        f.write(f"# decision_function of {ROWS} vectors, the bits of each double in hex\n")
        for m in margins:
            f.write(f"{int(np.float64(m).view(np.uint64)):016x}\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""xgboost's JSON model to the project's model file.

    export.py MODEL.json NAME OUT.model --inputs N [--parts A,B,...] [--zero 3,5,...]
              [--low 0,1,...] [--transform T] [--origin TEXT] [--training SHA256]

- Each split s (single precision; xgboost sends x left when float(x) < s)
  becomes the largest double t with x <= t exactly when float(x) < s, for
  every double x: the midpoint of s and the single below it when a tie
  there rounds down to that single (even last bit), else the double just
  under the midpoint. Widening s to a double would send every x in
  [midpoint, s) the other way.
- The default child becomes rule L or R; inputs of policy `zero` (NaN read
  as 0.0, as the model's stage reads it) get rule Z, inputs of policy `low`
  (NaN trained as the lowest single) rule L.
- Leaves are widened to double exactly. The base margin (the logit of
  base_score for binary:logistic, taken in single precision as xgboost takes
  it, base_score itself per class for multi:softprob) is added, in double, into every leaf of the first tree of
  each class, so the fold from +0.0 is the model's margin and the first tree
  carries the prior.
- Nodes are written depth first, root first, the first child being x <= t.
"""
import argparse
import ctypes
import ctypes.util
import json
import math
import sys

import numpy as np


ORIGIN = ("this project's own values, trained on generated documents (bench/structure generator) with "
          "xgboost 1.7.4; no values of any other system")


def threshold(split):
    """The double threshold equivalent to xgboost's float32 split."""
    s = np.float32(split)
    if math.isinf(float(s)):
        return float(s)
    below = np.nextafter(s, np.float32(-np.inf), dtype=np.float32)
    mid = (float(below) + float(s)) / 2.0  # exact: 25 significant bits
    even = (int(below.view(np.uint32)) & 1) == 0
    # At the midpoint float() rounds to even: down to `below` (sent left)
    # when its last bit is 0, up to s (sent right) otherwise.
    return mid if even else float(np.nextafter(mid, -np.inf))


def hexf(v):
    """A C hex-float as printf's %a writes it ("0x1.8p+1", "0x1p+0"), which
    the model file reader takes as the canonical form of the double."""
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    mantissa, exponent = float(v).hex().split("p")
    if "." in mantissa:
        mantissa = mantissa.rstrip("0").rstrip(".")
    return f"{mantissa}p{exponent}"


def trees_of(model):
    learner = model["learner"]
    booster = learner["gradient_booster"]["model"]
    info = booster.get("tree_info", [0] * len(booster["trees"]))
    return booster["trees"], info, learner


def _logf():
    """The C library's single-precision log, which xgboost calls; numpy's own
    float32 log may round differently in the last place."""
    try:
        libm = ctypes.CDLL(ctypes.util.find_library("m") or "libm.so.6")
        libm.logf.restype, libm.logf.argtypes = ctypes.c_float, [ctypes.c_float]
        return lambda v: np.float32(libm.logf(float(v)))
    except (OSError, AttributeError):
        return lambda v: np.log(np.float32(v))


def prior_of_probability(base):
    """xgboost 1.7.4's base margin for binary:logistic, bit for bit: base_score
    is a single, and its logit is taken in single precision, -logf(1/b - 1).
    The logit taken in double and then rounded is a unit in the last place off
    for about half of all base scores (list_item's 0.23636736 among them), and
    that unit carried through hundreds of single-precision additions shows up
    as margins a unit or two off xgboost's."""
    b = np.float32(base)
    one = np.float32(1.0)
    return float(-_logf()(np.float32(one / b - one)))


def base_margins(learner, outputs):
    base = float(learner["learner_model_param"]["base_score"])
    objective = learner["objective"]["name"]
    if objective == "binary:logistic":
        return [prior_of_probability(base)]
    if objective in ("multi:softprob", "multi:softmax"):
        return [base] * outputs
    return [base] * outputs


def tree_lines(tree, zero, prior, low=frozenset()):
    """(lines, order) of one tree: `order[k]` is xgboost's node id of our node k."""
    left, right = tree["left_children"], tree["right_children"]
    cond, index, default = tree["split_conditions"], tree["split_indices"], tree["default_left"]
    order, stack = [], [0]
    while stack:
        n = stack.pop()
        order.append(n)
        if left[n] != -1:
            stack.append(right[n])
            stack.append(left[n])
    ours = {n: k for k, n in enumerate(order)}
    lines = []
    for n in order:
        if left[n] == -1:
            lines.append(f"l {hexf(float(np.float32(cond[n])) + prior)}")
        else:
            feature = int(index[n])
            # An input of policy `low` trained with NaN at the lowest single, which
            # every split sends to the first child, whatever side xgboost kept for
            # missing values it never saw.
            rule = "Z" if feature in zero else ("L" if feature in low or default[n] else "R")
            lines.append(f"n {feature} {hexf(threshold(cond[n]))} {rule} {ours[left[n]]} {ours[right[n]]}")
    return lines, order


def export(model, name, inputs, parts, zero, origin, training, low=frozenset(), transform=None):
    trees, info, learner = trees_of(model)
    outputs = int(learner["learner_model_param"].get("num_class", "0")) or 1
    margins = base_margins(learner, outputs)
    transform = transform or ("softmax" if outputs > 1 else "logistic")
    parts = parts or [len(trees)]
    if sum(parts) != len(trees):
        raise SystemExit(f"export.py: parts {parts} do not add up to the {len(trees)} trees")
    out = [f"model {name}", f"inputs {inputs}", f"outputs {outputs}", f"trees {len(trees)}",
           "parts " + " ".join(str(p) for p in parts), f"transform {transform}", f"origin {origin}",
           f"training {training}"]
    orders = []
    seen = set()
    for k, tree in enumerate(trees):
        cls = int(info[k]) if outputs > 1 else 0
        prior = margins[cls] if cls not in seen else 0.0
        seen.add(cls)
        lines, order = tree_lines(tree, zero, prior, low)
        out.append(f"tree {k}")
        out += lines
        orders.append(order)
    return "\n".join(out) + "\n", orders


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("model")
    ap.add_argument("name")
    ap.add_argument("out")
    ap.add_argument("--inputs", type=int, required=True)
    ap.add_argument("--parts", default="")
    ap.add_argument("--zero", default="", help="inputs of policy zero (rule Z)")
    ap.add_argument("--low", default="", help="inputs of policy low (rule L)")
    ap.add_argument("--transform", default=None, help="logistic, softmax or none (default by the objective)")
    ap.add_argument("--origin", default=ORIGIN)
    ap.add_argument("--training", default="none")
    a = ap.parse_args()
    with open(a.model, encoding="utf-8") as f:
        model = json.load(f)
    parts = [int(p) for p in a.parts.split(",") if p]
    zero = {int(z) for z in a.zero.split(",") if z}
    low = {int(z) for z in a.low.split(",") if z}
    text, _ = export(model, a.name, a.inputs, parts, zero, a.origin, a.training, low, a.transform)
    with open(a.out + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    import os
    os.replace(a.out + ".part", a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""A double-precision evaluator of the project's model files, by the rule
the C++ scoring follows: a value at most the threshold goes to the first
child; NaN goes by the node's rule (L first child, R second, Z read as 0.0);
the leaves are added in tree order onto a margin that starts at +0.0, tree
k adding into class k mod 4 for four outputs.

    reference.py MODEL.model ROWS.npy     prints one margin (or four) a row, as hex floats
"""
import math
import sys

import numpy as np


def read_model(path):
    """(header dict, trees): each tree a list of nodes, a node either
    ("l", value) or ("n", feature, threshold, rule, yes, no)."""
    header, trees = {}, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "tree":
                trees.append([])
            elif parts[0] == "l":
                trees[-1].append(("l", float.fromhex(parts[1])))
            elif parts[0] == "n":
                t = parts[2]
                value = math.inf if t == "inf" else (-math.inf if t == "-inf" else float.fromhex(t))
                trees[-1].append(("n", int(parts[1]), value, parts[3], int(parts[4]), int(parts[5])))
            else:
                header[parts[0]] = " ".join(parts[1:])
    return header, trees


def leaf_of(tree, x):
    """The index of the leaf that row x reaches."""
    k = 0
    while tree[k][0] == "n":
        _, feature, t, rule, yes, no = tree[k]
        v = x[feature]
        if math.isnan(v):
            if rule == "L":
                k = yes
                continue
            if rule == "R":
                k = no
                continue
            v = 0.0
        k = yes if v <= t else no
    return k


def margins(header, trees, x):
    outputs = int(header.get("outputs", "1"))
    out = [0.0] * outputs
    for i, tree in enumerate(trees):
        out[i % outputs] += tree[leaf_of(tree, x)][1]
    return out


def main():
    header, trees = read_model(sys.argv[1])
    rows = np.load(sys.argv[2])
    for x in rows:
        print(" ".join(m.hex() for m in margins(header, trees, [float(v) for v in x])))
    return 0


if __name__ == "__main__":
    sys.exit(main())

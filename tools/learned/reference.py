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
    with open(path, encoding="utf-8") as f:
        return parse_model(f)


def parse_model(lines):
    """read_model of the lines of a model file's text."""
    header, trees = {}, []
    for line in lines:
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


RULES = {"L": 0, "R": 1, "Z": 2}


def tree_arrays(tree):
    """A tree as arrays (feature, threshold, rule, yes, no, leaf, value) for leaves_of_rows."""
    n = len(tree)
    feature, t, rule = np.zeros(n, np.int64), np.zeros(n), np.full(n, 3, np.int64)
    yes, no, value = np.arange(n), np.arange(n), np.zeros(n)
    for k, node in enumerate(tree):
        if node[0] == "l":
            value[k] = node[1]
        else:
            feature[k], t[k], rule[k], yes[k], no[k] = node[1], node[2], RULES[node[3]], node[4], node[5]
    return feature, t, rule, yes, no, rule == 3, value


def leaves_of_rows(arrays, x):
    """leaf_of for every row of the matrix x at once: the same tests, node by node."""
    feature, t, rule, yes, no, leaf, _ = arrays
    at = np.zeros(len(x), np.int64)
    rows = np.arange(len(x))
    while True:
        open_ = ~leaf[at]
        if not open_.any():
            return at
        v = x[rows, feature[at]]
        r = rule[at]
        nan = np.isnan(v)
        v = np.where(nan & (r == 2), 0.0, v)
        with np.errstate(invalid="ignore"):
            first = np.where(nan & (r == 0), True, np.where(nan & (r == 1), False, v <= t[at]))
        at = np.where(open_, np.where(first, yes[at], no[at]), at)


def margins_of_rows(header, trees, x):
    """The margins of every row (rows x outputs), added in tree order as margins() adds them."""
    outputs = int(header.get("outputs", "1"))
    x = np.asarray(x, dtype=np.float64)
    out = np.zeros((len(x), outputs))
    for i, tree in enumerate(trees):
        arrays = tree_arrays(tree)
        out[:, i % outputs] += arrays[6][leaves_of_rows(arrays, x)]
    return out


def main():
    header, trees = read_model(sys.argv[1])
    rows = np.load(sys.argv[2], allow_pickle=False)
    for m in margins_of_rows(header, trees, rows):
        print(" ".join(float(v).hex() for v in m))
    return 0


if __name__ == "__main__":
    sys.exit(main())

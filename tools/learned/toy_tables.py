#!/usr/bin/python3
"""Seeded stand-in feature tables, in the form `folivane-tool learned-dump`
writes, for trying the trainer where no stage dumps its rows: the CI
determinism fixture (tests/fixtures/learned/train) and a dry run of all
thirteen ensembles (bench/learned/README.md). The rows are random numbers
with a learnable label, nothing measured on a document: a model trained on
them is never shipped.

    toy_tables.py OUT --rows N [--seed S] [MODEL...]      (all models when none is named)

Writes OUT/manifest.tsv (documents seed-101/toy-NNNN and seed-102/toy-NNNN)
and OUT/MODEL.npy, OUT/MODEL.tsv. Inputs are counts, flags, shares and
measures in steps of 1/64 (so the tables compress); about one value in ten is
missing and one in a hundred infinite.
"""
import argparse
import hashlib
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import model_config  # noqa: E402
import tables  # noqa: E402

DOCUMENTS = 64


def columns(rng, rows, inputs):
    x = np.empty((rows, inputs))
    for i in range(inputs):
        kind = i % 4
        if kind == 0:
            x[:, i] = rng.integers(0, 40, size=rows)
        elif kind == 1:
            x[:, i] = rng.integers(0, 2, size=rows)
        elif kind == 2:
            x[:, i] = np.round(rng.random(size=rows) * 64) / 64
        else:
            x[:, i] = np.round(rng.normal(size=rows) * 20 * 64) / 64
    return x


def labels_of(rng, x, outputs):
    z = np.nan_to_num((x - x.mean(axis=0)) / (x.std(axis=0) + 1e-9), posinf=3.0, neginf=-3.0)
    k = min(6, x.shape[1])
    if outputs == 1:
        w = rng.normal(size=k)
        score = z[:, :k] @ w + 0.8 * z[:, 0] * z[:, 1 % k] + rng.normal(size=len(x))
        return (score > np.quantile(score, 0.7)).astype(np.int64)
    w = rng.normal(size=(k, outputs))
    return np.argmax(z[:, :k] @ w + rng.normal(size=(len(x), outputs)), axis=1).astype(np.int64)


def write_set(out, seed, rows, names):
    config = model_config.load()
    os.makedirs(out, exist_ok=True)
    docs = [(101 + d % 2, f"toy-{d:04d}") for d in range(DOCUMENTS)]
    with open(os.path.join(out, "manifest.tsv"), "w", encoding="utf-8") as f:
        f.write("seed\tclass\tname\tpages\ttagged_sha256\tuntagged_sha256\tgt_sha256\n")
        for s, name in docs:
            h = [hashlib.sha256(f"{s}/{name}/{k}".encode()).hexdigest() for k in ("tagged", "untagged", "gt")]
            f.write(f"{s}\ttoy\t{name}\t4\t{h[0]}\t{h[1]}\t{h[2]}\n")
    for name in names or list(config):
        n = list(config).index(name)
        entry = config[name]
        rng = np.random.default_rng([seed, n])
        x = columns(rng, rows, entry["inputs"])
        y = labels_of(rng, x, entry["outputs"])
        x[rng.random(size=x.shape) < 0.1] = np.nan
        x[rng.random(size=x.shape) < 0.005] = np.inf
        x[rng.random(size=x.shape) < 0.005] = -np.inf
        doc = rng.integers(0, DOCUMENTS, size=rows)
        lines = [(f"seed-{docs[d][0]}/{docs[d][1]}", 1 + r % 4, f"item-{r}", int(y[r]), 1) for r, d in enumerate(doc)]
        tables.write(os.path.join(out, name), x, lines)
        print(f"{name}: {rows} rows of {entry['inputs']} inputs")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("models", nargs="*")
    ap.add_argument("--rows", type=int, required=True)
    ap.add_argument("--seed", type=int, default=263)
    a = ap.parse_intermixed_args()
    write_set(a.out, a.seed, a.rows, a.models)
    return 0


if __name__ == "__main__":
    sys.exit(main())

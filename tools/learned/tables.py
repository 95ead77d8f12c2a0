#!/usr/bin/python3
"""The feature tables of the learned stages: what `folivane-tool learned-dump`
writes and what train.py reads.

A table is two files with one stem: STEM.npy, a float64 matrix with one row
per scored item (exactly the vector the stage scores, NaN for a missing
value), and STEM.tsv, one line per row: document, page, the item's key,
label, weight (always 1). A first line "document<TAB>page<TAB>..." is a
header. A document is named by its seed folder and name, "seed-101/lists-0003"
(a path holding a "seed-NNN" folder is read the same way).

A training folder holds MODEL.npy and MODEL.tsv per model and manifest.tsv,
the manifest of the training set the rows were dumped from. Reading refuses,
naming the document:
- a manifest that lists a held-apart seed (bench/learned/splits.py);
- a row whose document's seed is held apart, or that is no document of the
  manifest (a real document, or one of another set);
- a document whose tagged, untagged or truth hash is that of a document of a
  held-apart manifest given with --heldapart.

    tables.py check DIR MODEL [--heldapart MANIFEST...]    rows and labels of one table
    tables.py merge OUT_STEM STEM...                       one table of many, in the order given
"""
import argparse
import hashlib
import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "learned"))
sys.path.insert(0, HERE)
import splits  # noqa: E402

COLUMNS = ("document", "page", "key", "label", "weight")
SEED_FOLDER = re.compile(r"^seed-(\d+)$")


class TableError(Exception):
    pass


class Table:
    """x: the float64 rows; docs, pages, keys: per row; labels: int per row."""

    def __init__(self, x, docs, pages, keys, labels):
        self.x, self.docs, self.pages, self.keys, self.labels = x, docs, pages, keys, labels

    def __len__(self):
        return len(self.docs)


def document_of(text):
    """(seed, name) of a document column, or None when it names no seed folder."""
    parts = [p for p in text.replace("\\", "/").split("/") if p]
    for k, part in enumerate(parts[:-1]):
        m = SEED_FOLDER.match(part)
        if m:
            name = parts[-1]
            for ext in (".pdf", ".jsonl", ".json"):
                if name.endswith(ext):
                    name = name[: -len(ext)]
            return int(m.group(1)), name
    return None


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def read_tsv(path):
    try:
        with open(path, encoding="utf-8") as f:
            lines = [line.rstrip("\n") for line in f if line.strip()]
    except OSError as e:
        raise TableError(f"cannot read {path}: {e.strerror}") from None
    if lines and lines[0].split("\t")[0] == "document":
        lines = lines[1:]
    rows = []
    for n, line in enumerate(lines, 1):
        cols = line.split("\t")
        if len(cols) != len(COLUMNS):
            raise TableError(f"{path}, row {n}: {len(cols)} columns, not {len(COLUMNS)} ({', '.join(COLUMNS)})")
        rows.append(cols)
    return rows


def read_npy(path):
    try:
        x = np.load(path, allow_pickle=False)
    except (OSError, ValueError) as e:
        raise TableError(f"cannot read {path}: {e}") from None
    if x.dtype != np.float64 or x.ndim != 2:
        raise TableError(f"{path}: a {x.dtype} array of {x.ndim} dimensions, not a float64 matrix")
    return x


def read_stem(stem, inputs=None, outputs=1):
    """A table without the guard (its rows, checked for form only)."""
    x = read_npy(stem + ".npy")
    rows = read_tsv(stem + ".tsv")
    if len(rows) != x.shape[0]:
        raise TableError(f"{stem}: {x.shape[0]} rows in the .npy, {len(rows)} in the .tsv")
    if inputs is not None and x.shape[1] != inputs:
        raise TableError(f"{stem}: rows of {x.shape[1]} values, the model reads {inputs}")
    labels = np.empty(len(rows), dtype=np.int64)
    for n, (doc, page, key, label, weight) in enumerate(rows):
        try:
            labels[n] = int(label)
            ok = 0 <= labels[n] < max(outputs, 2)
        except ValueError:
            ok = False
        if not ok:
            raise TableError(f"{stem}, row {n + 1} ({doc} page {page} {key}): label {label!r} is not "
                             f"{'0 or 1' if outputs == 1 else f'a class from 0 to {outputs - 1}'}")
        # No class weights: the stages compare calibrated probabilities with fixed thresholds.
        if weight != "1":
            raise TableError(f"{stem}, row {n + 1} ({doc} page {page} {key}): weight {weight!r}, only 1 is used")
    return Table(x, [r[0] for r in rows], [r[1] for r in rows], [r[2] for r in rows], labels)


def guard(table, manifest_path, heldapart=()):
    """Raises TableError naming the first held-apart or unknown document.
    Returns {document: (seed, name)} for the table's documents."""
    known = {}
    for row in splits.read_manifest(manifest_path):
        seed = int(row["seed"])
        if splits.role(seed) == "heldapart":
            raise TableError(f"{manifest_path}: lists held-apart seed {seed} (document {row['name']}): "
                             "held-apart documents never train")
        known[(seed, row["name"])] = row
    held = {}
    for path in heldapart:
        for row in splits.read_manifest(path):
            for key in ("tagged_sha256", "untagged_sha256", "gt_sha256"):
                if row.get(key, "-") != "-":
                    held[row[key]] = f"seed {row['seed']} {row['name']}"
    seen = {}
    for doc in dict.fromkeys(table.docs):
        where = document_of(doc)
        if where is None:
            raise TableError(f"document {doc}: names no seed folder of a generated set; only generated "
                             "training documents train")
        seed, name = where
        if splits.role(seed) == "heldapart":
            raise TableError(f"document {doc}: seed {seed} is held apart")
        row = known.get(where)
        if row is None:
            raise TableError(f"document {doc}: not a document of the training set {manifest_path}")
        for key in ("tagged_sha256", "untagged_sha256", "gt_sha256"):
            if row.get(key, "-") in held:
                raise TableError(f"document {doc}: its {key[:-7]} hash is that of held-apart {held[row[key]]}")
        seen[doc] = where
    return seen


def read(folder, model, inputs, outputs=1, heldapart=()):
    """(table, {document: (seed, name)}, manifest SHA-256) of MODEL in a training folder."""
    manifest = os.path.join(folder, "manifest.tsv")
    if not os.path.exists(manifest):
        raise TableError(f"{folder}: no manifest.tsv: a table must say which set it was dumped from")
    table = read_stem(os.path.join(folder, model), inputs, outputs)
    docs = guard(table, manifest, heldapart)
    return table, docs, sha256_file(manifest)


def write(stem, x, rows):
    """STEM.npy and STEM.tsv, each through a .part file and a rename."""
    x = np.asarray(x, dtype=np.float64)
    if x.ndim != 2 or x.shape[0] != len(rows):
        raise TableError(f"{stem}: {x.shape} rows against {len(rows)} lines")
    with open(stem + ".npy.part", "wb") as f:
        np.save(f, x, allow_pickle=False)
    with open(stem + ".tsv.part", "w", encoding="utf-8") as f:
        f.write("\t".join(COLUMNS) + "\n")
        for r in rows:
            f.write("\t".join(str(c) for c in r) + "\n")
    os.replace(stem + ".npy.part", stem + ".npy")
    os.replace(stem + ".tsv.part", stem + ".tsv")


def merge(out, stems):
    parts = [(read_npy(s + ".npy"), read_tsv(s + ".tsv")) for s in stems]
    widths = {p[0].shape[1] for p in parts if p[0].shape[0]}
    if len(widths) > 1:
        raise TableError(f"{out}: tables of different widths {sorted(widths)}")
    for s, (x, rows) in zip(stems, parts):
        if x.shape[0] != len(rows):
            raise TableError(f"{s}: {x.shape[0]} rows in the .npy, {len(rows)} in the .tsv")
    width = widths.pop() if widths else (parts[0][0].shape[1] if parts else 0)
    x = np.vstack([p[0].reshape(-1, width) for p in parts]) if parts else np.zeros((0, 0))
    write(out, x, [r for p in parts for r in p[1]])
    return x.shape[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    c = sub.add_parser("check")
    c.add_argument("folder")
    c.add_argument("model")
    c.add_argument("--heldapart", nargs="*", default=[])
    m = sub.add_parser("merge")
    m.add_argument("out")
    m.add_argument("stems", nargs="+")
    a = ap.parse_args()
    try:
        if a.cmd == "merge":
            print(f"{a.out}: {merge(a.out, a.stems)} rows")
            return 0
        import model_config
        entry = model_config.load()[a.model]
        table, docs, digest = read(a.folder, a.model, entry["inputs"], entry["outputs"], a.heldapart)
    except TableError as e:
        print(f"tables.py: {e}", file=sys.stderr)
        return 2
    counts = np.bincount(table.labels, minlength=max(entry["outputs"], 2))
    print(f"{a.model}: {len(table)} rows from {len(docs)} documents, labels {' '.join(map(str, counts))}, "
          f"manifest {digest}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

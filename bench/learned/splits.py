#!/usr/bin/python3
"""The one place that says which documents train, which validate and which are held apart.

    splits.py role SEED                      prints "train" or "heldapart"
    splits.py split MANIFEST                 prints per document: seed, name, split
    splits.py check --train M... --heldapart M...

Seeds 1 (the standard set) and 2 (the held-apart learned set) are held apart;
every other seed trains. Inside the training seeds one document in eight
validates, chosen by a hash of the document (seed and name), never by page:
pages of one document share running heads, fonts and table styles, and a
split by page would leak them into the validation figures. Thresholds,
hyper-parameters and default switches are chosen on the validation share;
the held-apart sets are only reported on.

`check` exits with status 2 when a training manifest holds a held-apart seed
or any document whose tagged, untagged or gt hash is also in a held-apart
manifest, naming the document.
"""
import argparse
import hashlib
import sys

HELD_APART_SEEDS = frozenset({1, 2})
VALIDATION_SHARE = 8  # one document in eight


def role(seed):
    return "heldapart" if int(seed) in HELD_APART_SEEDS else "train"


def split(seed, name):
    if role(seed) == "heldapart":
        return "heldapart"
    digest = hashlib.sha256(f"{int(seed)}/{name}".encode()).digest()
    return "validation" if digest[0] % VALIDATION_SHARE == 0 else "train"


def read_manifest(path):
    try:
        with open(path, encoding="utf-8") as f:
            rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    except OSError as e:
        sys.exit(f"splits.py: cannot read the manifest {path}: {e.strerror}")
    head, body = rows[0], rows[1:]
    return [dict(zip(head, r)) for r in body]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("role")
    r.add_argument("seed", type=int)
    s = sub.add_parser("split")
    s.add_argument("manifest")
    c = sub.add_parser("check")
    c.add_argument("--train", nargs="+", required=True)
    c.add_argument("--heldapart", nargs="+", required=True)
    args = ap.parse_args()
    if args.cmd == "role":
        print(role(args.seed))
        return 0
    if args.cmd == "split":
        for row in read_manifest(args.manifest):
            print(f"{row['seed']}\t{row['name']}\t{split(row['seed'], row['name'])}")
        return 0
    held = {}
    for path in args.heldapart:
        for row in read_manifest(path):
            for key in ("tagged_sha256", "untagged_sha256", "gt_sha256"):
                if row[key] != "-":
                    held[row[key]] = f"seed {row['seed']} {row['name']} ({path})"
    bad = []
    for path in args.train:
        for row in read_manifest(path):
            where = f"seed {row['seed']} {row['name']} in {path}"
            if role(row["seed"]) == "heldapart":
                bad.append(f"{where}: seed {row['seed']} is held apart")
                continue
            for key in ("tagged_sha256", "untagged_sha256", "gt_sha256"):
                if row[key] != "-" and row[key] in held:
                    bad.append(f"{where}: its {key[:-7]} hash is that of held-apart {held[row[key]]}")
                    break
    for line in bad:
        print(f"splits.py: {line}", file=sys.stderr)
    if bad:
        return 2
    print(f"splits.py: no held-apart document in {len(args.train)} training manifest(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

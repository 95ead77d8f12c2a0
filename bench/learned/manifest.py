#!/usr/bin/python3
"""Writes the manifest of a set built by build_training.sh or build_heldapart.sh.

    manifest.py OUT SEED [SEED...]

OUT/manifest.tsv: one line per kept document (seed, class, name, pages, and
the SHA-256 of its tagged PDF, its untagged PDF and its gt JSON; "-" where a
document has no tagged twin, as the Calc sheets). PDF bytes hold LibreOffice's
creation date, so two builds of one seed agree on the gt hashes and on the
pages' text, not on the PDF hashes. Prints per class the documents kept and
dropped and the pages, and per kind of the learned classes its count in the
ground truth.
"""
import collections
import hashlib
import json
import os
import sys


def sha256(path):
    if not os.path.exists(path):
        return "-"
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def main():
    out, seeds = sys.argv[1], [int(s) for s in sys.argv[2:]]
    kept = collections.Counter()
    dropped = collections.Counter()
    pages = collections.Counter()
    kinds = collections.Counter()
    lines = ["seed\tclass\tname\tpages\ttagged_sha256\tuntagged_sha256\tgt_sha256"]
    for seed in seeds:
        d = os.path.join(out, f"seed-{seed:03d}")
        gt = os.path.join(d, "gt")
        for name in sorted(os.listdir(gt)):
            if not name.endswith(".json"):
                continue
            stem = name[:-5]
            with open(os.path.join(gt, name), encoding="utf-8") as f:
                truth = json.load(f)
            cls = truth.get("class", "sheets")
            kept[cls] += 1
            pages[cls] += truth.get("pages", 0)
            for el in truth.get("elements", []):
                for k in el.get("kinds", []):
                    kinds[(cls, k)] += 1
            lines.append("\t".join([str(seed), cls, stem, str(truth.get("pages", 0)),
                                    sha256(os.path.join(d, "tagged", stem + ".pdf")),
                                    sha256(os.path.join(d, "untagged", stem + ".pdf")),
                                    sha256(os.path.join(gt, name))]))
        with open(os.path.join(d, "dropped.tsv"), encoding="utf-8") as f:
            for line in list(f)[1:]:
                dropped[line.split("-")[0]] += 1
    with open(os.path.join(out, "manifest.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print("class\tkept\tdropped\tpages")
    for cls in sorted(set(kept) | set(dropped)):
        print(f"{cls}\t{kept[cls]}\t{dropped[cls]}\t{pages[cls]}")
    print(f"all\t{sum(kept.values())}\t{sum(dropped.values())}\t{sum(pages.values())}")
    print("\nclass\tkind\tcount in the ground truth")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "structure"))
    from generate import LEARNED_CLASSES
    for cls, names in LEARNED_CLASSES.items():
        for k in names:
            print(f"{cls}\t{k}\t{kinds[(cls, k)]}")
    for (cls, k), n in sorted(kinds.items()):
        if k not in LEARNED_CLASSES.get(cls, []):
            print(f"{cls}\t{k}\t{n}")


if __name__ == "__main__":
    main()

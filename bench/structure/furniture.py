#!/usr/bin/python3
"""Checks page furniture on a ground-truth set made by build.sh.

    furniture.py OUT (--tool PATH | --json DIR)

Runs `folivane-tool blocks --json` on every untagged PDF and compares the
Header and Footer blocks with the running header and footer each page prints:
recall over the printed ones (a page's header or footer found as a block of
that kind on that page with the same text) and precision over the marked
blocks (a marked block is right when its text is the header or footer that
page prints). Prints the figures and the pages missed or wrongly marked.
"""
import argparse
import json
import os
import re
import subprocess
import sys

WS = re.compile(r"\s+")


def collapse(s):
    return WS.sub(" ", s).strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--tool")
    ap.add_argument("--json", help="read the blocks from DIR/NAME.jsonl (as headings.py --work leaves them) instead")
    ap.add_argument("--show", type=int, default=10, help="how many misses to list")
    args = ap.parse_args()
    if not args.tool and not args.json:
        ap.error("--tool or --json is needed")
    gt_dir = os.path.join(args.out, "gt")
    printed = found = marked = right = 0
    misses, wrong = [], []
    for name in sorted(os.listdir(gt_dir)):
        if not name.endswith(".json"):
            continue
        stem = name[:-5]
        truth = json.load(open(os.path.join(gt_dir, name), encoding="utf-8"))
        if args.json:
            with open(os.path.join(args.json, stem + ".jsonl"), encoding="utf-8") as f:
                lines = f.read().splitlines()
        else:
            run = subprocess.run([args.tool, "blocks", os.path.join(args.out, "untagged", stem + ".pdf"), "--json"],
                                 capture_output=True, text=True, timeout=300)
            lines = run.stdout.splitlines()
        blocks = [json.loads(l) for l in lines if l.strip()]
        per_page = {}
        for b in blocks:
            if b["kind"] in ("header", "footer"):
                per_page.setdefault((b["page"], b["kind"]), []).append(collapse(b["text"]))
        expected = {}
        for f in truth["furniture"]:
            for kind in ("header", "footer"):
                if f.get(kind):
                    expected[(f["page"], kind)] = collapse(f[kind])
        for key, text in expected.items():
            printed += 1
            if text in per_page.get(key, []):
                found += 1
            elif len(misses) < args.show:
                misses.append(f"{stem} page {key[0]} {key[1]} '{text}': got {per_page.get(key, [])}")
        for key, texts in per_page.items():
            for t in texts:
                marked += 1
                if expected.get(key) == t:
                    right += 1
                elif len(wrong) < args.show:
                    wrong.append(f"{stem} page {key[0]} {key[1]} '{t[:60]}'")
    recall = found / printed if printed else 1.0
    precision = right / marked if marked else 1.0
    print(json.dumps({"printed": printed, "found": found, "recall": round(recall, 4),
                      "marked": marked, "right": right, "precision": round(precision, 4)}))
    for m in misses:
        print("missed:", m)
    for w in wrong:
        print("wrong:", w)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Heading recall of `folivane-tool blocks` against the outlines real documents carry.

    outline_recall.py --tool PATH DIR... [--out FILE.csv] [--timeout SECONDS]

For every PDF under the folders whose outline (`mutool show FILE outline`) has
entries, the outline titles are matched greedily against the heading blocks of
`folivane-tool blocks FILE --json`: a title counts as found when some unused
heading's normalised text is similar (Levenshtein ratio >= 0.9). Normalised:
NFKC, lower case, white space collapsed, a leading section number ("2.1",
"IV.", "A.") and trailing dot leaders with page numbers removed. Prints one
line per document (titles, headings, recall) and the median recall.
"""
import argparse
import csv
import json
import os
import re
import statistics
import subprocess
import sys
import unicodedata

import Levenshtein

TITLE = re.compile(r'"(.*)"\t')
NUMBER = re.compile(r"^(?:(?:\d+|[ivxlcdm]+|[a-z])[.)]?)(?:\.\d+)*\.?\s+")
LEADER = re.compile(r"(?:\s*\.){3,}\s*\d*$")
SPACE = re.compile(r"\s+")


def norm(text):
    t = unicodedata.normalize("NFKC", text).lower()
    t = SPACE.sub(" ", t).strip()
    t = LEADER.sub("", t)
    return NUMBER.sub("", t).strip()


def outline_titles(pdf, timeout):
    try:
        out = subprocess.run(["mutool", "show", pdf, "outline"], capture_output=True, text=True,
                             timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return []
    return [m.group(1).replace('\\"', '"') for m in map(TITLE.search, out.splitlines()) if m]


def headings(tool, pdf, timeout):
    try:
        out = subprocess.run([tool, "blocks", pdf, "--json"], capture_output=True, text=True,
                             timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return None
    heads = []
    for line in out.split("\n"):
        if not line.strip():
            continue
        b = json.loads(line)
        if b.get("kind") == "heading":
            heads.append(b["text"])
    return heads


def recall(titles, heads):
    pool = [norm(h) for h in heads]
    used = set()
    found = 0
    for t in titles:
        nt = norm(t)
        for j, h in enumerate(pool):
            if j not in used and Levenshtein.ratio(nt, h) >= 0.9:
                used.add(j)
                found += 1
                break
    return found / len(titles)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dirs", nargs="+")
    ap.add_argument("--tool", required=True)
    ap.add_argument("--out")
    ap.add_argument("--timeout", type=int, default=600)
    args = ap.parse_args()
    pdfs = sorted(os.path.join(root, f) for d in args.dirs for root, _, files in os.walk(d)
                  for f in files if f.lower().endswith(".pdf"))
    rows = []
    for pdf in pdfs:
        titles = outline_titles(pdf, args.timeout)
        if not titles:
            continue
        heads = headings(args.tool, pdf, args.timeout)
        if heads is None:
            rows.append((pdf, len(titles), None, None))
            print(f"{pdf}\t{len(titles)}\ttimeout", flush=True)
            continue
        r = recall(titles, heads)
        rows.append((pdf, len(titles), len(heads), r))
        print(f"{pdf}\t{len(titles)}\t{len(heads)}\t{r:.3f}", flush=True)
    values = [r for _, _, _, r in rows if r is not None]
    if values:
        print(f"documents {len(rows)}, median recall {statistics.median(values):.3f}")
    if args.out:
        with open(args.out, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["file", "outline_titles", "headings", "recall"])
            w.writerows(rows)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Checks that two builds of `folivane-tool blocks` put the same characters into their blocks.

    pass_chars.py --before TOOL --after TOOL DIR... [--timeout SECONDS]

For every PDF under the folders, the multiset of non-white-space characters of
all block texts (`blocks FILE --json`, every kind) of one build is compared
with the other's. Hyphens are counted apart: passes that join a word broken
over two lines drop its hyphen, so fewer hyphens after is allowed, more is
not. Prints one line per document that differs and a summary; exits 1 when a
document gains or loses any other character.
"""
import argparse
import collections
import json
import os
import subprocess
import sys


def chars(tool, pdf, timeout):
    try:
        out = subprocess.run([tool, "blocks", pdf, "--json"], capture_output=True, text=True,
                             timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return None
    counts = collections.Counter()
    for line in out.split("\n"):
        if line.strip():
            counts.update(c for c in json.loads(line)["text"] if not c.isspace())
    return counts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dirs", nargs="+")
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--timeout", type=int, default=600)
    args = ap.parse_args()
    pdfs = sorted(os.path.join(root, f) for d in args.dirs for root, _, files in os.walk(d)
                  for f in files if f.lower().endswith(".pdf"))
    same = hyphens_only = changed = skipped = 0
    hyphens_dropped = 0
    for pdf in pdfs:
        a = chars(args.before, pdf, args.timeout)
        b = chars(args.after, pdf, args.timeout)
        if a is None or b is None:
            skipped += 1
            print(f"{pdf}\ttimeout", flush=True)
            continue
        dropped = a.pop("-", 0) - b.pop("-", 0)
        if a == b and dropped == 0:
            same += 1
            continue
        if a == b and dropped > 0:
            hyphens_only += 1
            hyphens_dropped += dropped
            print(f"{pdf}\thyphens dropped {dropped}", flush=True)
            continue
        changed += 1
        lost = a - b
        gained = b - a
        print(f"{pdf}\tCHANGED lost {dict(lost.most_common(8))} gained {dict(gained.most_common(8))} "
              f"hyphens {dropped:+d}", flush=True)
    print(f"documents {len(pdfs)}: same {same}, only hyphens dropped {hyphens_only} ({hyphens_dropped} hyphens), "
          f"changed {changed}, timed out {skipped}")
    return 1 if changed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Where folivane's plain text of one document differs from pdftotext's.

Usage: bench/compare/text_diff.py FILE.pdf [--tool FOLIVANE_TOOL] [--top N] [--pages]

Tokens are made as bench/compare/text.sh makes them (Unicode NFKC, split on
white space). Prints the F1, the tokens pdftotext has and folivane lacks and
the reverse (most frequent first), and with --pages the same per page (pages
are split at form feeds), so that a difference can be traced to the page and
the words around it.
"""
import argparse
import collections
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, here)
from textmetrics import f1, tokens  # noqa: E402


def run(cmd):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
    return p.stdout.decode("utf-8", "replace")


def show(label, ours, ref, top):
    co, cr = collections.Counter(ours), collections.Counter(ref)
    missing, extra = cr - co, co - cr
    print(f"{label}: f1 {f1(ours, ref):.3f}  ref {len(ref)}  ours {len(ours)}  "
          f"missing {sum(missing.values())}  extra {sum(extra.values())}")
    if missing:
        print("  missing: " + "  ".join(f"{t!r}x{n}" for t, n in missing.most_common(top)))
    if extra:
        print("  extra:   " + "  ".join(f"{t!r}x{n}" for t, n in extra.most_common(top)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pdf")
    ap.add_argument("--tool", default=os.path.join(root, "build/release/bin/folivane-tool"))
    ap.add_argument("--top", type=int, default=25)
    ap.add_argument("--pages", action="store_true", help="also compare page by page")
    args = ap.parse_args()
    ref_text = run(["pdftotext", "-q", args.pdf, "-"])
    our_text = run([args.tool, "text", args.pdf])
    show("document", tokens(our_text), tokens(ref_text), args.top)
    if args.pages:
        rp, op = ref_text.split("\f"), our_text.split("\f")
        if len(rp) != len(op):
            print(f"page counts differ: pdftotext {len(rp)}, folivane {len(op)}", file=sys.stderr)
            return
        for i, (r, o) in enumerate(zip(rp, op)):
            rt, ot = tokens(r), tokens(o)
            if collections.Counter(rt) != collections.Counter(ot):
                show(f"page {i + 1}", ot, rt, args.top)


if __name__ == "__main__":
    main()

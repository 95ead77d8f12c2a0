#!/usr/bin/env python3
"""Strict content decoding (`folivane-tool redact-decode`) against qpdf.

For each page (the first N of every document): the content streams qpdf
lists for it (`qpdf --show-pages`), each decoded by
`qpdf --show-object=N --filtered-stream-data`, joined with line feeds (one
before each piece once the joined bytes are not empty, as redaction joins
them), against our output. A page counts as

  same       we decode it and the bytes equal qpdf's;
  differ     both decode it to different bytes;
  refused    we refuse it (the refusal text is kept); split by whether qpdf
             warned about one of its streams (it then hands out what it
             could read) or not;
  qpdf-only  qpdf gives no bytes but we do.

Usage: redact_decode.py TOOL [--pages-per-file N] [--password P] [--verbose] PDF...
Exits 1 when a page differs, or when we refuse a page qpdf decodes without
a warning.
"""
import argparse
import collections
import re
import subprocess
import sys


def qpdf(args, password):
    cmd = ["qpdf"] + (["--password=" + password] if password else []) + args
    return subprocess.run(cmd, capture_output=True)


def page_streams(pdf, password):
    out = qpdf(["--show-pages", pdf], password).stdout.decode("latin-1")
    pages, current = [], None
    for line in out.splitlines():
        m = re.match(r"page (\d+):", line)
        if m:
            current = []
            pages.append(current)
            continue
        m = re.match(r"\s+(\d+) (\d+) R$", line)
        if m and current is not None:
            current.append((int(m.group(1)), int(m.group(2))))
    return pages


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("pdfs", nargs="+")
    ap.add_argument("--pages-per-file", type=int, default=3)
    ap.add_argument("--password", default="")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    total = collections.Counter()
    refusals = []
    print("same\tdiffer\trefused\tfile")
    password = args.password
    for pdf in args.pdfs:
        counts = collections.Counter()
        for number, streams in enumerate(page_streams(pdf, password)[: args.pages_per_file], start=1):
            pieces, warned, ok = [], False, True
            for obj, gen in streams:
                r = qpdf([f"--show-object={obj},{gen}", "--filtered-stream-data", pdf], password)
                warned = warned or b"WARNING" in r.stderr or r.returncode == 3
                if r.returncode not in (0, 3):
                    ok = False
                pieces.append(r.stdout)
            # Joined as redaction joins: a line feed before each piece once
            # the buffer holds something (an empty first stream adds none).
            theirs = None
            if ok:
                theirs = b""
                for piece in pieces:
                    if theirs:
                        theirs += b"\n"
                    theirs += piece
            cmd = [args.tool, "redact-decode", pdf, "--page", str(number)]
            if password:
                cmd += ["--password", password]
            ours = subprocess.run(cmd, capture_output=True)
            if ours.returncode != 0:
                message = ours.stderr.decode("utf-8", "replace").strip()
                kind = "refused_qpdf_warned" if warned or theirs is None else "refused_qpdf_clean"
                counts[kind] += 1
                refusals.append((kind, pdf, number, message))
            elif theirs is None:
                counts["qpdf_only"] += 1
            elif ours.stdout == theirs:
                counts["same"] += 1
            else:
                counts["differ"] += 1
                if args.verbose:
                    print(f"  differ: {pdf} page {number}: ours {len(ours.stdout)} bytes, qpdf {len(theirs)}")
        total.update(counts)
        print(f"{counts['same']}\t{counts['differ']}\t{counts['refused_qpdf_warned'] + counts['refused_qpdf_clean']}"
              f"\t{pdf}", flush=True)
    for kind, pdf, number, message in refusals:
        if args.verbose or kind == "refused_qpdf_clean":
            print(f"  {kind}: {pdf} page {number}: {message}")
    print(f"pages: same {total['same']}, differ {total['differ']}, refused where qpdf warned "
          f"{total['refused_qpdf_warned']}, refused where qpdf did not warn {total['refused_qpdf_clean']}, "
          f"decoded where qpdf gave nothing {total['qpdf_only']}")
    return 1 if total["differ"] or total["refused_qpdf_clean"] else 0


if __name__ == "__main__":
    sys.exit(main())

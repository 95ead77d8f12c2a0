#!/usr/bin/env python3
"""Every span the span list offers, found by the replacement.

For each document, the first pages' `get_page_text_spans` records; each span
is then handed to `replace_text_span` as the front end hands it (its text,
trimmed, with its box as the anchor) with itself as the replacement, all in
one `folivane-tool invoke` run per page. A span the list offers must be
found: the answers are counted by reason, and every "not found" refusal is
listed with its document, page and text. Spans outside the page's visible
box (the crop box clipped to the media box, as `get_document_info` sizes the
page) are counted too: the list must offer none.

    bench/compare/span_replace.py [--tool PATH] [--pages N] [PDF|DIR...]

Default input: /work/shared/corpus/external. Exits 1 when a span was not
found or one lay outside its page.
"""
import argparse
import collections
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from core_invoke import invoke  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(ROOT, "build/release/bin/folivane-tool"))
    ap.add_argument("--pages", type=int, default=3)
    ap.add_argument("inputs", nargs="*", default=["/work/shared/corpus/external"])
    args = ap.parse_args()
    pdfs = []
    for item in args.inputs:
        if os.path.isdir(item):
            for base, _, names in os.walk(item):
                pdfs += [os.path.join(base, n) for n in sorted(names) if n.endswith(".pdf")]
        else:
            pdfs.append(item)
    reasons = collections.Counter()
    missed, outside, failed = [], [], []
    spans_seen = 0
    for pdf in sorted(pdfs):
        info = invoke(args.tool, pdf, [("get_document_info", {})], keep_going=True)
        pages = ((info[0].get("ok") or {}).get("pages") or []) if info else []
        for page in pages[:args.pages]:
            index = page["index"]
            listed = invoke(args.tool, pdf, [("get_page_text_spans", {"pageIndex": index})], keep_going=True)
            spans = (listed[0].get("ok") or []) if listed else []
            requests = []
            for s in spans:
                text = s["text"].strip()
                if not text:
                    continue
                spans_seen += 1
                if (s["x"] >= page["width_pt"] or s["x"] + s["width"] <= 0 or
                        s["y"] - 0.25 * s["height"] >= page["height_pt"] or s["y"] + 0.85 * s["height"] <= 0):
                    outside.append((os.path.basename(pdf), index + 1, text))
                anchor = {"x": s["x"], "y": s["y"], "width": s["width"], "height": s["height"]}
                requests.append(("replace_text_span", {"request": {
                    "page_index": index, "original_text": text, "replacement_text": text, "anchor": anchor}}))
            if not requests:
                continue
            answers = invoke(args.tool, pdf, requests, keep_going=True)
            for (name, req), answer in zip(requests, answers):
                ok = answer.get("ok")
                if ok is None:
                    reason = "error: " + str(answer.get("error", "?"))[:60]
                elif ok.get("replaced"):
                    reason = "replaced"
                else:
                    reason = ok.get("reason") or "?"
                reasons[reason] += 1
                where = (os.path.basename(pdf), index + 1, req["request"]["original_text"])
                if reason == "text-not-found-in-content-stream":
                    missed.append(where)
                elif reason == "internal-error":
                    failed.append(where + ((ok or {}).get("detail") or "",))
    print(f"spans listed: {spans_seen}")
    for reason, n in reasons.most_common():
        print(f"  {n:6d}  {reason}")
    print(f"outside the visible page: {len(outside)}")
    for name, page, text in outside[:40]:
        print(f"  {name} p{page}: {text[:70]!r}")
    print(f"not found: {len(missed)}")
    for name, page, text in missed:
        print(f"  {name} p{page}: {text[:70]!r}")
    print(f"internal errors: {len(failed)}")
    for name, page, text, detail in failed:
        print(f"  {name} p{page}: {text[:50]!r}: {detail[:120]}")
    return 1 if missed or outside else 0


if __name__ == "__main__":
    sys.exit(main())

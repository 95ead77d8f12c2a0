#!/usr/bin/python3
"""Why double-spaced paragraphs do not come out as one block.

    paragraph_misses.py OUT WORK [--list]

Reads the ground truth of a set made by build.sh (OUT/gt, OUT/src) and the
`blocks --json` predictions `headings.py` left in WORK/json. Every paragraph
that headings.py counts as double-spaced and that no body block matches
(normalised text similarity >= 0.9) is put in one class:

  page break / column break   whole in consecutive body blocks, cut where a page
                              or a column ends; "+flag" when the later piece is
                              flagged as continuing the earlier one, "sentence"
                              when the earlier piece ends a sentence before a capital
  footnote between            as above, but only footnotes of the ground truth stand
                              between the pieces
  cut in column               whole in consecutive blocks of one column
  interleaved                 pieces found apart with other body text between them,
                              or a block mixing the paragraph's lines with others
  lost piece                  some of its words are in no block that holds it

With --list every miss is printed with its document, page and class.
"""
import argparse
import collections
import glob
import json
import os
import re
import sys

import Levenshtein

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import headings  # noqa: E402

SPACE = re.compile(r"\s+")


def norm(text):
    # Hyphens dropped at joins and the spacing around them do not count.
    return SPACE.sub(" ", text.replace("-", "")).strip().lower()


def bare(text):
    return SPACE.sub("", text).lower()


def only_footnotes(text, footnotes):
    """Whether the block holds nothing but footnotes (one or several)."""
    rest = bare(text)
    for f in footnotes:
        rest = rest.replace(bare(f), "")
    return rest != bare(text) and not rest


def classify(gt_text, body, footnotes):
    """body: the body blocks in reading order (dicts with text, page, bbox, continues)."""
    g = norm(gt_text)
    pieces = []
    mixed = False
    for i, b in enumerate(body):
        t = norm(b["text"])
        if len(t) < 8:
            continue
        if t in g:
            pieces.append(i)
        else:
            words = t.split()
            # A block holding a stretch of the paragraph among other text.
            for k in range(0, max(1, len(words) - 5)):
                if " ".join(words[k:k + 6]) in g and len(words) >= 6:
                    mixed = True
                    break
    if not pieces:
        return "lost piece" if not mixed else "interleaved"
    # Pieces in order, as one text.
    joined = " ".join(norm(body[i]["text"]) for i in pieces)
    if mixed:
        return "interleaved"
    if Levenshtein.ratio(joined, g) < 0.9:
        return "lost piece"
    between = [j for j in range(pieces[0], pieces[-1] + 1) if j not in pieces]
    if between:
        # Footnote numbers stand apart from their text in the ground truth only.
        notes = all(only_footnotes(body[j]["text"], footnotes) for j in between)
        return "footnote between" if notes else "interleaved"
    a, b = body[pieces[0]], body[pieces[1]] if len(pieces) > 1 else None
    if b is None:
        return "lost piece"
    # The first cut decides the class.
    for x, y in zip(pieces, pieces[1:]):
        a, b = body[x], body[y]
        flag = "+flag" if b.get("continues") else ""
        sentence = " sentence" if re.search(r"[.!?]$", a["text"].strip()) and b["text"].strip()[:1].isupper() else ""
        if b["page"] != a["page"]:
            return "page break" + flag + sentence
        if b["bbox"][0] >= a["bbox"][2] - 1 or b["bbox"][3] > a["bbox"][3]:
            return "column break" + flag + sentence
    return "cut in column" + sentence


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("work")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args()
    counts = collections.Counter()
    total = 0
    for path in sorted(glob.glob(os.path.join(args.out, "gt", "*.json"))):
        name = os.path.basename(path)[:-5]
        if not headings.double_spaced(os.path.join(args.out, "src"), name):
            continue
        truth = json.load(open(path, encoding="utf-8"))
        blocks = [json.loads(line) for line in open(os.path.join(args.work, "json", name + ".jsonl"),
                                                    encoding="utf-8") if line.strip()]
        body = [b for b in blocks if b.get("kind") not in ("header", "footer") and b.get("text", "").strip()]
        texts = [b["text"].strip() for b in body]
        footnotes = [e["text"] for e in truth["elements"] if e["type"] == "footnote"]
        for e in truth["elements"]:
            if e["type"] != "paragraph" or len(e["text"].split()) <= 14:
                continue
            total += 1
            if any(headings.similar(e["text"], t) for t in texts):
                continue
            cls = classify(e["text"], body, footnotes)
            counts[cls] += 1
            if args.list:
                print(f"{name}\tp{e['page']}\t{cls}\t{e['text'][:60]}")
    print(f"double-spaced paragraphs: {total}, one block: {total - sum(counts.values())}")
    for cls, n in counts.most_common():
        print(f"  {cls}: {n}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Headings and paragraphs of `folivane-tool blocks` against a ground-truth set made by build.sh.

    headings.py OUT --tool PATH [--work DIR] [--text-only DIR] [--tagged] [--jobs N]

Runs `folivane-tool blocks FILE --json` and `--text` on every untagged twin
(predictions go to WORK/json and WORK/text, WORK defaulting to
OUT/pred/folivane-headings), then reports per feature class and pooled:

  heading precision / recall   a predicted heading block matches a ground-truth heading
                               on the same page whose normalised text is similar (>= 0.9)
  level agreement              matched headings with the ground truth's level
  level order                  pairwise level order over the matched headings (score.py's measure)
  wrapped headings             long headings (nine words or more, set to wrap) that come out
                               as one heading block
  double-spaced paragraphs     paragraphs of more than one line in documents set at double
                               line spacing that come out as one block (--text chunks); and
                               counting a block flagged as continuing the one before (at a
                               page or column break) as part of it, as Markdown joins them
  MHS / MHS-S                  score.py over the --text predictions, documents with headings
  steps                        "Step N." paragraphs that come out as one block each (--text chunks)
  false headings               predicted headings matching no heading, split into captions
                               of the ground truth, table-cell texts, and the rest

With --tagged the tagged twins are read instead, with `blocks --tagged` (the
document's structure tree as evidence); WORK then defaults to
OUT/pred/folivane-headings-tagged.

With --text-only DIR only the last two are computed, from existing --text
predictions in DIR (e.g. those of an older build).
"""
import argparse
import concurrent.futures
import glob
import json
import os
import re
import subprocess
import sys

import Levenshtein

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import score  # noqa: E402

SPACE = re.compile(r"\s+")
NUMBERING = re.compile(r"^\d+(\.\d+)*\s+")
STEP = re.compile(r"^Step \d+\. ")


def norm(text):
    return SPACE.sub(" ", text).strip().lower()


def similar(a, b):
    return Levenshtein.ratio(norm(a), norm(b)) >= 0.9


def run(tool, pdf, *args):
    try:
        return subprocess.run([tool, "blocks", pdf, *args], capture_output=True, text=True, timeout=120).stdout
    except subprocess.TimeoutExpired:
        return ""


def chunks(text):
    return [c.strip() for c in re.split(r"\n\s*\n", text) if c.strip()]


def is_wrapped(heading):
    # The generator draws nine to sixteen words for a heading set to wrap and
    # two to six otherwise.
    return len(NUMBERING.sub("", heading["text"]).split()) >= 9


def double_spaced(src_dir, name):
    path = os.path.join(src_dir, name + ".fodt")
    try:
        with open(path, encoding="utf-8") as f:
            return 'fo:line-height="200%"' in f.read()
    except OSError:
        return False


def joined_chunks(blocks):
    """Body block texts, a block flagged as continuing the previous one joined to it."""
    out = []
    for b in blocks:
        if b.get("kind") in ("header", "footer") or not b.get("text", "").strip():
            continue
        if b.get("continues") and out:
            out[-1] += " " + b["text"].strip()
        else:
            out.append(b["text"].strip())
    return out


def match(gt_items, pred_items):
    """Greedy: each ground-truth item takes the first unused similar prediction on its page."""
    used = set()
    pairs = []
    for i, g in enumerate(gt_items):
        for j, p in enumerate(pred_items):
            if j not in used and p["page"] == g["page"] and similar(g["text"], p["text"]):
                used.add(j)
                pairs.append((i, j))
                break
    return pairs


class Tally:
    def __init__(self):
        self.gt = self.pred = self.tp = 0
        self.level_same = 0
        self.wrapped = self.wrapped_ok = 0
        self.spaced = self.spaced_ok = self.spaced_joined_ok = 0
        self.false_caption = self.false_cells = self.false_other = 0
        self.steps = self.steps_ok = 0
        self.order = []
        self.mhs = []
        self.mhs_s = []

    def row(self):
        def ratio(a, b):
            return round(a / b, 4) if b else None

        mean = lambda v: round(sum(v) / len(v), 4) if v else None  # noqa: E731
        return {
            "heading_precision": ratio(self.tp, self.pred), "heading_recall": ratio(self.tp, self.gt),
            "level_agreement": ratio(self.level_same, self.tp), "level_order": mean(self.order),
            "wrapped_one_heading": ratio(self.wrapped_ok, self.wrapped), "wrapped": self.wrapped,
            "double_spaced_one_block": ratio(self.spaced_ok, self.spaced), "double_spaced": self.spaced,
            "double_spaced_one_block_joined": ratio(self.spaced_joined_ok, self.spaced),
            "steps_one_block": ratio(self.steps_ok, self.steps), "steps": self.steps,
            "mhs": mean(self.mhs), "mhs_s": mean(self.mhs_s),
            "gt_headings": self.gt, "pred_headings": self.pred,
            "false_captions": self.false_caption, "false_table_cells": self.false_cells,
            "false_other": self.false_other,
            "precision_without_captions": ratio(self.tp, self.pred - self.false_caption),
        }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--tool")
    ap.add_argument("--work")
    ap.add_argument("--text-only")
    ap.add_argument("--tagged", action="store_true")
    ap.add_argument("--jobs", type=int, default=1, help="documents extracted at once")
    args = ap.parse_args()
    extra = ["--tagged"] if args.tagged else []
    gt_dir = os.path.join(args.out, "gt")
    pdf_dir = os.path.join(args.out, "tagged" if args.tagged else "untagged")
    src_dir = os.path.join(args.out, "src")
    work = args.work or os.path.join(args.out, "pred", "folivane-headings" + ("-tagged" if args.tagged else ""))
    text_dir = args.text_only or os.path.join(work, "text")
    json_dir = os.path.join(work, "json")
    if not args.text_only:
        if not args.tool:
            ap.error("--tool is needed unless --text-only is given")
        os.makedirs(text_dir, exist_ok=True)
        os.makedirs(json_dir, exist_ok=True)

    if not args.text_only:
        # The extractions first, several at once; the scoring below reads their files.
        def extract(path):
            name = os.path.basename(path)[:-5]
            pdf = os.path.join(pdf_dir, name + ".pdf")
            with open(os.path.join(text_dir, name + ".txt"), "w", encoding="utf-8") as f:
                f.write(run(args.tool, pdf, "--text", *extra))
            with open(os.path.join(json_dir, name + ".jsonl"), "w", encoding="utf-8") as f:
                f.write(run(args.tool, pdf, "--json", *extra))
        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            list(pool.map(extract, sorted(glob.glob(os.path.join(gt_dir, "*.json")))))

    tallies = {}
    for path in sorted(glob.glob(os.path.join(gt_dir, "*.json"))):
        name = os.path.basename(path)[:-5]
        truth = json.load(open(path, encoding="utf-8"))
        text_path = os.path.join(text_dir, name + ".txt")
        pred_text = score.read(text_path) if os.path.exists(text_path) else ""
        pred_chunks = chunks(pred_text)
        blocks = []
        if not args.text_only:
            blocks = [json.loads(line) for line in open(os.path.join(json_dir, name + ".jsonl"), encoding="utf-8")
                      if line.strip()]
        pred_joined = joined_chunks(blocks)

        for cls in (truth["class"], "pooled"):
            t = tallies.setdefault(cls, Tally())
            gt_headings = [e for e in truth["elements"] if e["type"] == "heading"]

            # Double-spaced paragraphs: --text chunks, any page.
            if double_spaced(src_dir, name):
                for e in truth["elements"]:
                    if e["type"] != "paragraph" or len(e["text"].split()) <= 14:
                        continue
                    t.spaced += 1
                    t.spaced_ok += any(similar(e["text"], c) for c in pred_chunks)
                    t.spaced_joined_ok += any(similar(e["text"], c) for c in pred_joined)

            # Numbered steps, set as paragraphs of their own with wider gaps.
            for e in truth["elements"]:
                if e["type"] == "paragraph" and STEP.match(e["text"]):
                    t.steps += 1
                    t.steps_ok += any(similar(e["text"], c) for c in pred_chunks)

            gt_md = score.normalize_markdown(score.read(os.path.join(gt_dir, name + ".md")))
            pred_md = score.normalize_markdown(pred_text)
            m = score.mhs(gt_md, pred_md)
            if m is not None:
                t.mhs.append(m)
                t.mhs_s.append(score.mhs(gt_md, pred_md, structure_only=True))
            order = score.heading_level_agreement(gt_md, pred_md)
            if order is not None:
                t.order.append(order)

            if args.text_only:
                # Without pages a heading is matched against any "#" line.
                heads = [{"text": h[1], "page": None, "level": h[0]} for h in score.headings_of(pred_md)]
                pairs = match([dict(h, page=None) for h in gt_headings], heads)
            else:
                heads = [b for b in blocks if b.get("kind") == "heading"]
                pairs = match(gt_headings, heads)
            t.gt += len(gt_headings)
            t.pred += len(heads)
            t.tp += len(pairs)
            if not args.text_only:
                # What the headings that match no ground-truth heading are instead.
                found = {j for _, j in pairs}
                captions = [e for e in truth["elements"] if e["type"] == "caption"]
                cells = [c["text"] for e in truth["elements"] if e["type"] == "table" for c in e["cells"]]
                for j, h in enumerate(heads):
                    if j in found:
                        continue
                    if any(c["page"] == h["page"] and similar(c["text"], h["text"]) for c in captions):
                        t.false_caption += 1
                    elif any(norm(c) and norm(c) in norm(h["text"]) for c in cells):
                        t.false_cells += 1
                    else:
                        t.false_other += 1
            t.level_same += sum(gt_headings[i]["level"] == heads[j]["level"] for i, j in pairs)
            matched = {i for i, _ in pairs}
            for i, h in enumerate(gt_headings):
                if is_wrapped(h):
                    t.wrapped += 1
                    t.wrapped_ok += i in matched

    report = {cls: tallies[cls].row() for cls in sorted(tallies)}
    json.dump(report, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Where a plain-text route loses NID-S, page by page.

    bench/structure/page_losses.py OUT [--engines E1,E2,...] [--class C] [--top N]

Reads OUT/gt/NAME.{md,json} and the predictions run.sh left in
OUT/pred/ENGINE/NAME.txt (pages parted by form feeds). For every page of the
class it compares the page's ground truth with the page's prediction, tables
removed from both sides as for NID-S (score.py's normalisation):

  nid       Levenshtein ratio of the two texts (NID-S of one page)
  clean     the same after taking from both sides what the ground truth
            leaves out or writes differently by its own convention: the
            prediction's lines that are the page's running head or foot,
            "#" heading markers, and dot leaders ("Title.....3" is
            "Title 3" in the ground truth)
  bag_f1    word F1 as a multiset of the cleaned texts (order-blind)
  word_nid  indel similarity over the cleaned texts' words

A page whose bag_f1 is high but whose word_nid is low reads the right words
in the wrong order; a page that is low on nid but high on clean loses only
what the ground truth leaves out. The pages losing the most characters are
listed first (only for engines whose predictions part pages by form
feeds: plain text and the plain-text peers), then per engine the class's
mean of nid and clean per document (as score.py averages NID-S; pages are
joined by a space here, so a peer may differ from score.py in the third
decimal).
"""
import argparse
import json
import os
import re
import sys

import Levenshtein

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "compare"))
import score  # noqa: E402
import word_order  # noqa: E402
from textmetrics import f1  # noqa: E402

PAGE_NOTE = re.compile(r"<!--\s*page\s+(\d+)\s*-->", re.I)
HEADING_MARK = re.compile(r"^#+\s+", re.M)
LEADER = re.compile(r"(?:\s*\.){3,}\s*")


def gt_pages(md):
    """The ground truth's text per page: a note "page N" closes page N."""
    pages = {}
    page = 1
    pos = 0
    for m in PAGE_NOTE.finditer(md):
        pages[page] = pages.get(page, "") + md[pos:m.start()]
        page = int(m.group(1)) + 1
        pos = m.end()
    pages[page] = pages.get(page, "") + md[pos:]
    return pages


def text_of(raw):
    return score.collapse(score.remove_tables(score.normalize_markdown(raw)))


def strip_furniture(text, furniture):
    """The page's lines that are its running head or foot, left out."""
    marks = {score.collapse(v) for k, v in furniture.items() if k in ("header", "footer") and v}
    return "\n".join(line for line in text.split("\n") if score.collapse(line) not in marks)


def cleaned(raw, furniture):
    return text_of(LEADER.sub(" ", HEADING_MARK.sub("", strip_furniture(raw, furniture))))


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--engines", default="mutool-txt,folivane-text,folivane-blocks")
    ap.add_argument("--class", dest="cls", default="columns")
    ap.add_argument("--top", type=int, default=25)
    args = ap.parse_args(argv)
    engines = args.engines.split(",")
    gt_dir = os.path.join(args.out, "gt")
    rows = []
    docs = {e: [] for e in engines}
    # Engines whose predictions part pages by form feeds.
    paged = set()
    for name in sorted(os.listdir(gt_dir)):
        if not name.endswith(".json"):
            continue
        meta = json.load(open(os.path.join(gt_dir, name)))
        if meta.get("class") != args.cls:
            continue
        stem = name[:-5]
        gt = gt_pages(open(os.path.join(gt_dir, stem + ".md"), encoding="utf-8").read())
        furniture = {f["page"]: f for f in meta.get("furniture", [])}
        for e in engines:
            path = os.path.join(args.out, "pred", e, stem + ".txt")
            pred = open(path, encoding="utf-8", errors="replace").read().split("\f") if os.path.exists(path) else []
            if len(pred) > 1:
                paged.add(e)
            whole_gt, whole_pred, clean_gt, clean_pred = [], [], [], []
            for page, gt_raw in sorted(gt.items()):
                pred_raw = pred[page - 1] if page - 1 < len(pred) else ""
                fur = furniture.get(page, {})
                g, p = text_of(gt_raw), text_of(pred_raw)
                cg, cp = cleaned(gt_raw, {}), cleaned(pred_raw, fur)
                whole_gt.append(g)
                whole_pred.append(p)
                clean_gt.append(cg)
                clean_pred.append(cp)
                if not g:
                    continue
                gw, pw = cg.split(), cp.split()
                rows.append({
                    "engine": e, "doc": stem, "page": page, "chars": len(g),
                    "nid": Levenshtein.ratio(g, p), "clean": Levenshtein.ratio(cg, cp) if cg or cp else 1.0,
                    "bag_f1": f1(gw, pw), "word_nid": word_order.word_nid(gw, pw),
                })
            g, p = " ".join(whole_gt).strip(), " ".join(whole_pred).strip()
            cg, cp = " ".join(clean_gt).strip(), " ".join(clean_pred).strip()
            if g:
                docs[e].append((Levenshtein.ratio(g, p), Levenshtein.ratio(cg, cp)))
    for e in engines:
        if args.top <= 0:
            break
        if e not in paged:
            continue
        mine = [r for r in rows if r["engine"] == e]
        for r in mine:
            r["lost"] = (1 - r["clean"]) * r["chars"]
        mine.sort(key=lambda r: -r["lost"])
        print(f"## {e}: pages losing the most after cleaning")
        print("| doc | page | chars | nid | clean | bag_f1 | word_nid |")
        print("|---|---|---|---|---|---|---|")
        for r in mine[: args.top]:
            print(f"| {r['doc']} | {r['page']} | {r['chars']} | {r['nid']:.3f} | {r['clean']:.3f} "
                  f"| {r['bag_f1']:.3f} | {r['word_nid']:.3f} |")
        print()
    print(f"## class {args.cls}: mean NID-S per document, as scored and cleaned on both sides")
    print("| engine | documents | nid_s | cleaned |")
    print("|---|---|---|---|")
    for e in engines:
        d = docs[e]
        if d:
            print(f"| {e} | {len(d)} | {sum(a for a, _ in d) / len(d):.3f} | {sum(b for _, b in d) / len(d):.3f} |")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Why the truth's caption lines lie farther than 3 line sizes from every
figure region, per class.

    caption_misses.py SET [--dumps DIR] [--class C,...] [--tool PATH] [--jobs N] [--list N]

Reads the caption-line tables dumps.py wrote (DIR/caption_lines/seed-NNN/,
DIR defaulting to SET/dumps) and, for the documents of the classes given
(figures by default), the figure regions and line boxes `folivane-tool
learned-features --json` prints for the same untagged twins. Every dumped
caption line (label 1) whose element 105 is above 3 or NaN is put with its
own figure: the truth's figure element before the caption, or after it when
the caption stands above its object (`image_above`, `drawing_above`), found
among the regions by its size (width and height within 6 pt). A caption of
a table has no figure of its own. The categories, in the order they are
tested:

- table caption: the caption's object is a table, which is no figure region;
- figure on another page: the figure's region is on the page before or
  after (the caption at the top or the foot of its page);
- no region on the page: element 105 is NaN, and the figure is on no page
  next to it either;
- figure not found: no region of the figure's size on the caption's page or
  the pages next to it (a region missing or cut up would show here);
- beside: the figure's region lies within 3 line sizes above or below the
  line, but the horizontal gap (a short caption line left of a centred or
  offset figure) takes the distance over 3;
- empty band: the region is above the line by about the figure's own height
  (within 35 % and 12 pt): the generator's drawing on an empty paragraph of
  its own height, which LibreOffice sets under the drawing;
- farther: the rest (another column, a figure far above or below).

Prints the share per class, the misses per category, and with --list N up to
N lines of each category (document, page, block:line, element 105, the
vertical and horizontal gaps in line sizes).
"""
import argparse
import concurrent.futures
import json
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dumps import read_npy, read_tsv  # noqa: E402

PT_PER_CM = 72 / 2.54
CATEGORIES = ("table caption", "figure on another page", "no region on the page", "figure not found", "beside",
              "empty band", "farther")


def hexes(values):
    return [float.fromhex(v) for v in values]


def features(tool, pdf):
    """Per page the figure regions; per (page, block, line) the box, size and text."""
    r = subprocess.run([tool, "learned-features", pdf, "--json"], capture_output=True, text=True,
                       env={**os.environ, "OMP_NUM_THREADS": "1"})
    if r.returncode != 0:
        raise RuntimeError(f"{pdf}: learned-features failed: {r.stderr.strip()}")
    regions, words, lines = {}, {}, {}
    for text in r.stdout.splitlines():
        rec = json.loads(text)
        if rec["record"] == "page":
            regions[rec["page"]] = [hexes(f) for f in rec.get("figures", [])]
        elif rec["record"] == "word":
            words[(rec["page"], rec["word"])] = rec["text"]
        elif rec["record"] == "line":
            lines[(rec["page"], rec["block"], rec["line"])] = rec
    out = {}
    for key, rec in lines.items():
        text = " ".join(words[(key[0], w)] for w in rec["words"])
        out[key] = (hexes(rec["bbox"]), float.fromhex(rec["size"]), text)
    return regions, out


def own_figure(elements, caption_index):
    """The caption's object: the element after it for a caption above its object, the one before for a
    caption below; without the kinds, the neighbouring figure or table, the one before first."""
    kinds = elements[caption_index].get("kinds") or []
    if any(k.endswith("_above") for k in kinds):
        order = (caption_index + 1,)
    elif any(k.endswith("_below") for k in kinds):
        order = (caption_index - 1,)
    else:
        order = (caption_index - 1, caption_index + 1)
    for j in order:
        if 0 <= j < len(elements) and elements[j].get("type") in ("figure", "table"):
            return elements[j]
    return None


def caption_element(elements, page, text):
    best = None
    for i, e in enumerate(elements):
        if e.get("type") != "caption" or e.get("page") != page:
            continue
        if text in e.get("text", ""):
            return i
        if best is None and text.split() and text.split()[0] in e.get("text", ""):
            best = i
    return best


def same_size(r, w, h):
    return abs((r[2] - r[0]) - w) < 6 and abs((r[3] - r[1]) - h) < 6


def categorise(value, box, size, regions, page, obj):
    """The category of one caption line beyond 3 line sizes, and its gaps to its own figure."""
    if obj is not None and obj.get("type") == "table":
        return "table caption", None
    if obj is None or obj.get("type") != "figure":
        return ("no region on the page" if math.isnan(value) else "farther"), None
    w, h = obj["width_cm"] * PT_PER_CM, obj["height_cm"] * PT_PER_CM
    m = size if size > 0 else 1.0
    own = [r for r in regions.get(page, []) if same_size(r, w, h)]
    if not own:
        if any(same_size(r, w, h) for p in (page - 1, page + 1) for r in regions.get(p, [])):
            return "figure on another page", None
        return ("no region on the page" if math.isnan(value) else "figure not found"), None

    def gaps(r):
        gy = max(r[1] - box[3], box[1] - r[3], 0.0)
        gx = max(r[0] - box[2], box[0] - r[2], 0.0)
        return gy, gx

    r = min(own, key=lambda r: math.hypot(*gaps(r)))
    gy, gx = gaps(r)
    where = (gy / m, gx / m)
    if gy <= 3 * m:
        return "beside", where
    if r[1] >= box[3] and abs(gy - h) < 0.35 * h + 12:
        return "empty band", where
    return "farther", where


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("set")
    ap.add_argument("--dumps")
    ap.add_argument("--class", dest="classes", default="figures")
    ap.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "../../build/ci/bin/folivane-tool"))
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--list", type=int, default=0)
    a = ap.parse_args()
    dumps = os.path.join(a.dumps or os.path.join(a.set, "dumps"), "caption_lines")
    classes = a.classes.split(",")
    with open(os.path.join(a.set, "manifest.tsv"), encoding="utf-8") as f:
        head = f.readline().rstrip("\n").split("\t")
        docs = [dict(zip(head, line.rstrip("\n").split("\t"))) for line in f if line.strip()]
    docs = [d for d in docs if d["class"] in classes]

    def one(d):
        seed = f"seed-{int(d['seed']):03d}"
        base = os.path.join(dumps, seed, d["name"])
        if not os.path.exists(base + ".npy"):
            return d, seed, None
        rows = read_npy(base + ".npy")
        keys = read_tsv(base + ".tsv")
        positives = [(row[105], k) for row, k in zip(rows, keys) if k["label"] == "1"]
        if not positives:
            return d, seed, []
        regions, lines = features(a.tool, os.path.join(a.set, seed, "untagged", d["name"] + ".pdf"))
        with open(os.path.join(a.set, seed, "gt", d["name"] + ".json"), encoding="utf-8") as f:
            elements = json.load(f)["elements"]
        out = []
        for value, k in positives:
            page = int(k["page"])
            block, line = map(int, k["key"].split(":"))
            box, size, text = lines[(page, block, line)]
            if value <= 3:
                out.append((None, None, k, value))
                continue
            i = caption_element(elements, page, text)
            obj = own_figure(elements, i) if i is not None else None
            out.append((*categorise(value, box, size, regions, page, obj), k, value))
        return d, seed, out

    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        results = list(pool.map(one, docs))
    missing = [f"{seed}/{d['name']}" for d, seed, out in results if out is None]
    if missing:
        print(f"caption_misses.py: no caption-line table for {len(missing)} documents (run dumps.py first)",
              file=sys.stderr)
    print(f"# Caption lines beyond 3 line sizes of a figure region ({a.set})\n")
    print("| class | caption lines | within 3 | share | " + " | ".join(CATEGORIES) + " |")
    print("|---|---|---|---|" + "---|" * len(CATEGORIES))
    listed = {c: [] for c in CATEGORIES}
    for cls in classes:
        mine = [(d, seed, x) for d, seed, out in results if out and d["class"] == cls for x in out]
        if not mine:
            continue
        near = sum(1 for _, _, x in mine if x[0] is None)
        counts = {c: 0 for c in CATEGORIES}
        for d, seed, (cat, where, k, value) in mine:
            if cat is None:
                continue
            counts[cat] += 1
            gaps = f"vertical {where[0]:.1f}, horizontal {where[1]:.1f}" if where else ""
            listed[cat].append(f"{seed}/{d['name']} page {k['page']} line {k['key']}: {value:.2f} {gaps}".rstrip())
        print(f"| {cls} | {len(mine)} | {near} | {100 * near / len(mine):.2f} % | " +
              " | ".join(str(counts[c]) for c in CATEGORIES) + " |")
    if a.list:
        for cat in CATEGORIES:
            if listed[cat]:
                print(f"\n{cat} ({len(listed[cat])}):")
                for line in listed[cat][:a.list]:
                    print(f"- {line}")


if __name__ == "__main__":
    main()

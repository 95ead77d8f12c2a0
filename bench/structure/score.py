#!/usr/bin/python3
"""Scores extracted Markdown (or plain text) against the ground-truth Markdown.

    score.py --gt DIR --pred DIR [--engine NAME] [--out DIR]

DIR/NAME.md on both sides (a prediction may also be NAME.txt); the ground truth
folder also holds NAME.json with the document's feature class. Writes
OUT/ENGINE.csv (one row per document) and OUT/ENGINE.json (means per feature
class and pooled).

Metrics, all in [0, 1]:
  NID / NID-S   1 - indel distance / (|gt| + |pred|) over characters; -S with tables removed
  TEDS / TEDS-S tree edit similarity of all tables of a document under one root
  MHS / MHS-S   tree edit similarity of the heading tree (heading -> its text)
plus heading level agreement, list-item F1 with ordinal accuracy and table
detection F1. Uses Debian's python3-levenshtein and python3-markdown-it.
"""
import argparse
import csv
import html
import json
import multiprocessing
import os
import re
import sys
from html.parser import HTMLParser

import Levenshtein
from markdown_it import MarkdownIt

# ---------------------------------------------------------------------------
# Normalisation

PAGE_NOTE = re.compile(r"<!--\s*page\s+\d+\s*-->", re.I)
# Emphasis markers around a run: ***x***, **x**, *x*, __x__, _x_, ~~x~~.
EMPHASIS = [
    re.compile(r"\*\*\*(?=\S)(.+?)(?<=\S)\*\*\*", re.S),
    re.compile(r"\*\*(?=\S)(.+?)(?<=\S)\*\*", re.S),
    re.compile(r"(?<![\w*])\*(?=\S)(.+?)(?<=\S)\*(?![\w*])", re.S),
    re.compile(r"(?<!\w)__(?=\S)(.+?)(?<=\S)__(?!\w)", re.S),
    re.compile(r"(?<!\w)_(?=\S)(.+?)(?<=\S)_(?!\w)", re.S),
    re.compile(r"~~(?=\S)(.+?)(?<=\S)~~", re.S),
]
TABLE_HTML = re.compile(r"<table\b.*?</table>", re.S | re.I)
# Superscript and subscript are inline styles like emphasis: their tags go,
# their text stays (the ground truth writes a footnote mark as plain text).
SCRIPT_TAG = re.compile(r"</?su[bp]>", re.I)
WHITESPACE = re.compile(r"\s+")

_md = MarkdownIt("commonmark").enable("table")


def pipe_tables_to_html(text):
    """Replaces each pipe table by the HTML table markdown-it makes of it."""
    lines = text.split("\n")
    tokens = _md.parse(text)
    spans = []
    i = 0
    while i < len(tokens):
        tok = tokens[i]
        if tok.type == "table_open" and tok.map:
            j = i
            while tokens[j].type != "table_close":
                j += 1
            spans.append((tok.map[0], tok.map[1], _md.renderer.render(tokens[i:j + 1], _md.options, {})))
            i = j
        i += 1
    for start, end, rendered in reversed(spans):
        lines[start:end] = [table_html_compact(rendered)]
    return "\n".join(lines)


def table_html_compact(rendered):
    # markdown-it writes thead/tbody and style attributes; keep only the table, rows and cells.
    out = re.sub(r"</?(thead|tbody)>", "", rendered)
    out = re.sub(r'\s+style="[^"]*"', "", out)
    return re.sub(r">\s+<", "><", out.strip())


def compact_tables(text):
    """Drops the white space between tags inside HTML tables, so layout does not count."""
    return TABLE_HTML.sub(lambda m: re.sub(r">\s+<", "><", m.group(0)), text)


def strip_emphasis(text):
    for _ in range(2):
        for pattern in EMPHASIS:
            text = pattern.sub(r"\1", text)
    return text


def normalize_markdown(text):
    """Both sides go through this before any metric."""
    text = text.replace("\r\n", "\n")
    text = PAGE_NOTE.sub("", text)
    text = pipe_tables_to_html(text)
    text = compact_tables(text)
    text = strip_emphasis(text)
    text = SCRIPT_TAG.sub("", text)
    return text


def collapse(text):
    return WHITESPACE.sub(" ", text).strip()


def remove_tables(text):
    return TABLE_HTML.sub(" ", text)


# ---------------------------------------------------------------------------
# Tree edit distance (Zhang and Shasha)

class Node:
    __slots__ = ("label", "children")

    def __init__(self, label, children=None):
        self.label = label
        self.children = children or []

    def size(self):
        return 1 + sum(c.size() for c in self.children)


def tree_edit_distance(a, b, rename):
    """Zhang-Shasha with insert and delete cost 1 and the given rename cost."""

    def postorder(root):
        labels, lmld = [], []

        def walk(node):
            first = None
            for child in node.children:
                leftmost = walk(child)
                if first is None:
                    first = leftmost
            labels.append(node.label)
            index = len(labels) - 1
            lmld.append(first if first is not None else index)
            return lmld[index]

        walk(root)
        return labels, lmld

    la, ca = postorder(a)
    lb, cb = postorder(b)
    n, m = len(la), len(lb)

    def keyroots(lmld):
        seen = {}
        for i, l in enumerate(lmld):
            seen[l] = i
        return sorted(seen.values())

    td = [[0.0] * m for _ in range(n)]
    kb = keyroots(cb)
    for i in keyroots(ca):
        li = ca[i]
        for j in kb:
            lj = cb[j]
            if li == i and lj == j:
                # Two leaves: a rename costs at most 1, deleting one and
                # inserting the other 2.
                r = rename(la[i], lb[j])
                td[i][j] = r if r < 2.0 else 2.0
                continue
            rows, cols = i - li + 2, j - lj + 2
            fd = [[0.0] * cols for _ in range(rows)]
            for x in range(1, rows):
                fd[x][0] = fd[x - 1][0] + 1
            first = fd[0]
            for y in range(1, cols):
                first[y] = first[y - 1] + 1
            # The same recurrence as the textbook form, with each row's
            # lookups bound once: the scorer spends nearly all its time here.
            offsets = [cb[lj + y - 1] - lj for y in range(cols)]
            whole = [offsets[y] == 0 for y in range(cols)]
            for x in range(1, rows):
                ix = li + x - 1
                fx, fxm = fd[x], fd[x - 1]
                px = ca[ix] - li
                fpx = fd[px]
                tdi = td[ix]
                lab = la[ix]
                left = fx[0]
                for y in range(1, cols):
                    jy = lj + y - 1
                    v = fxm[y] + 1
                    w = left + 1
                    if w < v:
                        v = w
                    if px == 0 and whole[y]:
                        w = fxm[y - 1] + rename(lab, lb[jy])
                        if w < v:
                            v = w
                        tdi[jy] = v
                    else:
                        w = fpx[offsets[y]] + tdi[jy]
                        if w < v:
                            v = w
                    fx[y] = v
                    left = v
    return td[n - 1][m - 1]


def text_distance(a, b):
    if not a and not b:
        return 0.0
    return Levenshtein.distance(a, b) / max(len(a), len(b))


# ---------------------------------------------------------------------------
# Tables

class TableParser(HTMLParser):
    """Reads HTML tables into nodes table -> tr -> td|th with spans and text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables = []
        self.cell = None
        self.row = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self.tables.append(Node(("table",)))
        elif tag == "tr" and self.tables:
            self.row = Node(("tr",))
            self.tables[-1].children.append(self.row)
        elif tag in ("td", "th") and self.tables:
            if self.row is None:
                self.row = Node(("tr",))
                self.tables[-1].children.append(self.row)

            def span(key):
                try:
                    return max(1, int(a.get(key) or 1))
                except ValueError:
                    return 1
            self.cell = [tag, span("colspan"), span("rowspan"), []]

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            tag_, cs, rs, parts = self.cell
            self.row.children.append(Node((tag_, cs, rs, collapse("".join(parts)))))
            self.cell = None
        elif tag == "tr":
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[3].append(data)


def parse_tables(text):
    p = TableParser()
    p.feed(text)
    p.close()
    return p.tables


def table_rename(structure_only):
    def rename(a, b):
        if a[0] in ("td", "th") or b[0] in ("td", "th"):
            if a[0] != b[0] or a[1:3] != b[1:3]:
                return 1.0
            return 0.0 if structure_only else text_distance(a[3], b[3])
        return 0.0 if a[0] == b[0] else 1.0
    return rename


def teds(gt_tables, pred_tables, structure_only=False):
    if not gt_tables:
        return None
    a = Node(("root",), gt_tables)
    b = Node(("root",), pred_tables)
    d = tree_edit_distance(a, b, table_rename(structure_only))
    # The shared root only holds the tables together: it is no node of a table, so
    # an empty prediction scores 0 and a perfect one 1.
    return max(0.0, 1.0 - d / max(a.size() - 1, b.size() - 1))


def cell_texts(table):
    return [c.label[3] for r in table.children for c in r.children if c.label[3]]


def jaccard(a, b):
    from collections import Counter
    ca, cb = Counter(a), Counter(b)
    union = sum((ca | cb).values())
    return sum((ca & cb).values()) / union if union else 0.0


def table_detection(gt_tables, pred_tables):
    """Greedy one-to-one matching by Jaccard of the non-empty cell texts (>= 0.5)."""
    pairs = []
    for i, g in enumerate(gt_tables):
        for j, p in enumerate(pred_tables):
            s = jaccard(cell_texts(g), cell_texts(p))
            if s >= 0.5:
                pairs.append((s, i, j))
    used_g, used_p = set(), set()
    for s, i, j in sorted(pairs, reverse=True):
        if i not in used_g and j not in used_p:
            used_g.add(i)
            used_p.add(j)
    return len(used_g), len(gt_tables), len(pred_tables)


# ---------------------------------------------------------------------------
# Headings and lists

HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)[ \t#]*$")
LIST_ITEM = re.compile(r"^( *)(?:([-*+•–])|(\d{1,9})[.)])[ \t]+(.*)$")
FENCE = re.compile(r"^ {0,3}(```|~~~)")


def headings_of(text):
    out = []
    fenced = False
    for line in text.split("\n"):
        if FENCE.match(line):
            fenced = not fenced
            continue
        m = None if fenced else HEADING.match(line)
        if m:
            out.append((len(m.group(1)), collapse(m.group(2))))
    return out


def heading_tree(text):
    """Root -> content before the first heading, then one node per heading holding its content."""
    root = Node(("root", ""))
    current = None
    buffer = []
    fenced = False

    def flush():
        content = collapse(" ".join(buffer))
        if current is None:
            if content:
                root.children.append(Node(("content", content)))
        else:
            current.children.append(Node(("content", content)))
        buffer.clear()

    for line in text.split("\n"):
        if FENCE.match(line):
            fenced = not fenced
        m = None if fenced else HEADING.match(line)
        if m:
            flush()
            current = Node(("heading", collapse(m.group(2))))
            root.children.append(current)
        else:
            buffer.append(line)
    flush()
    return root


def mhs(gt_text, pred_text, structure_only=False):
    if not headings_of(gt_text):
        return None
    if not headings_of(pred_text):
        return 0.0
    a, b = heading_tree(gt_text), heading_tree(pred_text)

    def rename(x, y):
        if x[0] != y[0]:
            return 1.0
        return 0.0 if structure_only else text_distance(x[1], y[1])

    d = tree_edit_distance(a, b, rename)
    return max(0.0, 1.0 - d / max(a.size(), b.size()))


def similar(a, b):
    return Levenshtein.ratio(a.lower(), b.lower()) >= 0.9


def match_in_order(gt, pred, key=lambda x: x):
    """Greedy matching by text similarity >= 0.9, each prediction used once."""
    used = set()
    pairs = []
    for i, g in enumerate(gt):
        for j, p in enumerate(pred):
            if j not in used and similar(key(g), key(p)):
                used.add(j)
                pairs.append((i, j))
                break
    return pairs


def heading_level_agreement(gt_text, pred_text):
    g, p = headings_of(gt_text), headings_of(pred_text)
    pairs = match_in_order(g, p, key=lambda h: h[1])
    total = agree = 0
    for x in range(len(pairs)):
        for y in range(x + 1, len(pairs)):
            gi, pi = pairs[x]
            gj, pj = pairs[y]
            sg = (g[gi][0] > g[gj][0]) - (g[gi][0] < g[gj][0])
            sp = (p[pi][0] > p[pj][0]) - (p[pi][0] < p[pj][0])
            total += 1
            agree += sg == sp
    return agree / total if total else None


def list_items_of(text):
    items = []
    fenced = False
    for line in text.split("\n"):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced:
            continue
        m = LIST_ITEM.match(line)
        if m:
            ordinal = int(m.group(3)) if m.group(3) else None
            items.append((len(m.group(1)), ordinal, collapse(m.group(4))))
    return items


def list_scores(gt_text, pred_text):
    g, p = list_items_of(gt_text), list_items_of(pred_text)
    if not g:
        return None, None, 0, 0, 0
    pairs = match_in_order(g, p, key=lambda it: it[2])
    tp = len(pairs)
    precision = tp / len(p) if p else 0.0
    recall = tp / len(g)
    f1 = 2 * precision * recall / (precision + recall) if tp else 0.0
    ordinal = sum(g[i][1] == p[j][1] for i, j in pairs) / tp if tp else None
    return f1, ordinal, tp, len(g), len(p)


# ---------------------------------------------------------------------------
# One document

def score_document(gt_raw, pred_raw):
    gt = normalize_markdown(gt_raw)
    pred = normalize_markdown(pred_raw)
    gt_c, pred_c = collapse(gt), collapse(pred)
    gt_s, pred_s = collapse(remove_tables(gt)), collapse(remove_tables(pred))
    r = {}
    r["nid"] = Levenshtein.ratio(gt_c, pred_c) if (gt_c or pred_c) else 1.0
    # A document that is nothing but tables (a printed sheet) has no text
    # left to read in order: NID-S is undefined there, as TEDS is without
    # a table.
    r["nid_s"] = Levenshtein.ratio(gt_s, pred_s) if gt_s else (None if gt_c else 1.0)
    gt_tables, pred_tables = parse_tables(gt), parse_tables(pred)
    r["teds"] = teds(gt_tables, pred_tables)
    r["teds_s"] = teds(gt_tables, pred_tables, structure_only=True)
    r["mhs"] = mhs(gt, pred)
    r["mhs_s"] = mhs(gt, pred, structure_only=True)
    r["heading_levels"] = heading_level_agreement(gt, pred)
    f1, ordinal, _, _, _ = list_scores(gt, pred)
    r["list_f1"] = f1
    r["list_ordinals"] = ordinal
    matched, ng, np_ = table_detection(gt_tables, pred_tables)
    r["table_tp"], r["table_gt"], r["table_pred"] = matched, ng, np_
    if ng:
        prec = matched / np_ if np_ else 0.0
        rec = matched / ng
        r["table_f1"] = 2 * prec * rec / (prec + rec) if matched else 0.0
    else:
        r["table_f1"] = None
    parts = [r[k] for k in ("nid", "teds", "mhs") if r[k] is not None]
    r["overall"] = sum(parts) / len(parts)
    return r


METRICS = ["overall", "nid", "nid_s", "teds", "teds_s", "mhs", "mhs_s",
           "heading_levels", "list_f1", "list_ordinals", "table_f1"]


def summarise(rows):
    out = {}
    for m in METRICS:
        values = [r[m] for r in rows if r.get(m) is not None]
        out[m] = round(sum(values) / len(values), 4) if values else None
    # Detection F1 pooled over the tables of all documents, as well as the mean per document.
    tp = sum(r["table_tp"] for r in rows)
    ng = sum(r["table_gt"] for r in rows)
    np_ = sum(r["table_pred"] for r in rows)
    if ng:
        prec = tp / np_ if np_ else 0.0
        rec = tp / ng
        out["table_f1_pooled"] = round(2 * prec * rec / (prec + rec), 4) if tp else 0.0
    out["documents"] = len(rows)
    return out


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def score_job(job):
    gt_dir, pred_dir, stem = job
    gt_md = read(os.path.join(gt_dir, stem + ".md"))
    meta_path = os.path.join(gt_dir, stem + ".json")
    cls = json.loads(read(meta_path)).get("class", "") if os.path.exists(meta_path) else ""
    pred_md = ""
    for ext in (".md", ".txt"):
        p = os.path.join(pred_dir, stem + ext)
        if os.path.exists(p):
            pred_md = read(p)
            break
    r = score_document(gt_md, pred_md)
    r["document"] = stem
    r["class"] = cls
    return r


def main(argv=None):
    ap = argparse.ArgumentParser(description="Scores extracted Markdown against ground truth.")
    ap.add_argument("--gt", required=True)
    ap.add_argument("--pred", required=True)
    ap.add_argument("--engine", default="pred")
    ap.add_argument("--out", default=None, help="folder for ENGINE.csv and ENGINE.json (default: --pred)")
    ap.add_argument("--jobs", type=int, default=0, help="documents scored at once (default: one per CPU)")
    args = ap.parse_args(argv)
    out_dir = args.out or args.pred
    os.makedirs(out_dir, exist_ok=True)
    jobs = [(args.gt, args.pred, name[:-3]) for name in sorted(os.listdir(args.gt)) if name.endswith(".md")]
    # Documents are scored independently, each in a worker of its own; the
    # rows come back in document order, so the output does not depend on it.
    workers = max(1, min(len(jobs), args.jobs or os.cpu_count() or 1))
    if workers == 1:
        rows = [score_job(job) for job in jobs]
    else:
        with multiprocessing.Pool(workers) as pool:
            rows = pool.map(score_job, jobs, chunksize=1)
    fields = ["document", "class"] + METRICS + ["table_tp", "table_gt", "table_pred"]
    with open(os.path.join(out_dir, args.engine + ".csv"), "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(fields)
        for r in rows:
            w.writerow(["" if r.get(k) is None else (f"{r[k]:.6f}" if isinstance(r[k], float) else r[k]) for k in fields])
    summary = {"engine": args.engine, "pooled": summarise(rows), "classes": {}}
    for cls in sorted({r["class"] for r in rows}):
        summary["classes"][cls] = summarise([r for r in rows if r["class"] == cls])
    with open(os.path.join(out_dir, args.engine + ".json"), "w", encoding="utf-8") as f:
        json.dump(summary, f, indent=1, sort_keys=True)
        f.write("\n")
    print(json.dumps(summary["pooled"], sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Stage labels of a generated set, checked against the generator's truth.

    labels.py SET OUT --tool PATH [--jobs N] [--twin-list FILE]

SET is a set built by build_training.sh or build_heldapart.sh (its
manifest.tsv and seed-NNN folders). For every document of the manifest:

- a tagged document: `folivane-tool learned-labels tagged/NAME.pdf --gt
  gt/NAME.json` writes one label line per page word; then every word of
  every element of the truth (headings with their level, list items with
  level and ordinal, table cells with row and column, captions, paragraphs,
  notes) is looked for among the words of its page (a table's or an item's
  next pages too) with that label. Where the tree has no Caption element for
  a caption of the truth, the caption's words found on its page are
  labelled caption from the truth's text, and the fallback is counted.
- a Calc sheet (no tagged twin): the words of the untagged PDF matched to
  the truth's cell texts in row-major order; each matched word gets its
  cell's row and column.

A document under 98 % word agreement is left out (OUT/labels-dropped.tsv,
with its five worst elements); the kept ones' label files are
OUT/seed-NNN/NAME.jsonl. Pages listed by twin_check.py (--twin-list) are
marked `"twin_differs": true` on every word: they are left out of training.
Prints per class the documents kept and dropped, words checked and agreeing,
and caption fallbacks; OUT/agreement.tsv holds the same per class and label.

The label files hold the generated documents' words: keep OUT under the
build folder, never in the repository, and never run this on real documents.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import subprocess
import sys

KEEP = 0.98


def norm(text):
    return re.sub(r"[^0-9a-z\u0080-\uffff]", "", text.lower())


def tokens(text):
    return [t for t in (norm(w) for w in text.split()) if t]


def read_labels(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def expected(el):
    """(label, check) for a truth element: check(word) says whether a
    word's label agrees with the element."""
    t = el["type"]
    if t == "heading":
        return "heading", lambda w: w.get("label") == "heading" and w.get("level") == el.get("level")
    if t == "list_item":
        def item_ok(w):
            li = w.get("list") or {}
            return (w.get("label") == "list_item" and li.get("level") == el.get("level")
                    and li.get("ordinal") == el.get("ordinal"))
        return "list_item", item_ok
    if t == "caption":
        return "caption", lambda w: w.get("label") == "caption"
    if t == "footnote":
        return "footnote", lambda w: w.get("label") == "footnote"
    if t == "paragraph":
        return "text", lambda w: w.get("label") == "text"
    return None, None


def check_document(words, gt):
    """Word agreement per element of the truth. Returns (rows, fallbacks):
    rows (element id, label, words, agreeing) and the caption fallbacks."""
    by_page = collections.defaultdict(list)
    for w in words:
        by_page[w["page"]].append(w)
    used = set()
    rows = []
    fallbacks = 0

    def find(page_span, tok, ok):
        """An unused word with this text on the pages, agreeing first."""
        spare = None
        for p in page_span:
            for w in by_page.get(p, []):
                if id(w) in used or norm(w["text"]) != tok:
                    continue
                if ok(w):
                    return w, True
                if spare is None:
                    spare = w
        return spare, False

    for el in gt.get("elements", []):
        page = el.get("page")
        if not isinstance(page, int):
            continue
        if el["type"] == "table":
            for cell in el.get("cells", []):
                toks = tokens(cell.get("text", ""))
                if not toks:
                    continue
                r, c = cell["row"], cell["col"]
                # A heading set as the table's first row: the truth holds it
                # as a heading and counts the table's rows from the row under
                # it, the tree from the heading's row.
                tree_row = r + 1 if "table_row" in el.get("kinds", []) else r
                ok = (lambda r, c: lambda w: w.get("label") == "table" and (w.get("table") or {}).get("row") == r
                      and (w.get("table") or {}).get("col") == c)(tree_row, c)
                agree = 0
                for tok in toks:
                    w, good = find(range(page, page + 4), tok, ok)
                    if w is not None:
                        used.add(id(w))
                    agree += good
                rows.append((f"{el['id']}:{r},{c}", "table", len(toks), agree))
            continue
        label, ok = expected(el)
        if label is None:
            continue
        toks = tokens(el.get("text", ""))
        if not toks:
            continue
        span = range(page, page + (3 if label in ("list_item", "text", "footnote") else 2))
        found, agree = [], 0
        for tok in toks:
            w, good = find(span, tok, ok)
            if w is not None:
                used.add(id(w))
                found.append(w)
            agree += good
        if label == "caption" and agree < len(toks) and len(found) >= 0.9 * len(toks):
            # The tree has no Caption for it: label the caption's words from
            # the truth's text, found on its page.
            for w in found:
                w["label"] = "caption"
                w["caption_fallback"] = True
            agree = len(found)
            fallbacks += 1
        rows.append((str(el["id"]), label, len(toks), agree))
    return rows, fallbacks


def label_sheet(words, gt):
    """The sheet's words matched to its cells in row-major order."""
    cells = []
    for el in gt.get("elements", []):
        if el.get("type") == "table":
            for cell in sorted(el.get("cells", []), key=lambda c: (c["row"], c["col"])):
                for tok in tokens(cell.get("text", "")):
                    cells.append((tok, el["id"], cell))
    rows = collections.Counter()
    agree = collections.Counter()
    # Row-major order on the page: words in lines by baseline (page space
    # runs up), each line left to right; the blocks' reading order may run
    # down a column first.
    ordered = sorted(words, key=lambda w: (w["page"], -w["bbox"][1], w["bbox"][0]))
    lines, last = [], None
    for w in ordered:
        if last is None or w["page"] != last["page"] or abs(w["bbox"][1] - last["bbox"][1]) > 2.0:
            lines.append([])
        lines[-1].append(w)
        last = w
    k = 0
    for w in [w for line in lines for w in sorted(line, key=lambda w: w["bbox"][0])]:
        w["label"] = "text"
        tok = norm(w["text"])
        # A few words of look-ahead: a cell the page lost moves the rest on.
        for j in range(k, min(k + 4, len(cells))):
            if cells[j][0] == tok:
                _, table, cell = cells[j]
                w["label"] = "table"
                w["table"] = {"element": table, "row": cell["row"], "col": cell["col"],
                              "row_span": cell.get("rowspan", 1), "col_span": cell.get("colspan", 1),
                              "header": bool(cell.get("header"))}
                k = j + 1
                break
    for tok, table, cell in cells:
        rows[(table, cell["row"], cell["col"])] += 1
    matched = collections.Counter((w["table"]["element"], w["table"]["row"], w["table"]["col"])
                                  for w in words if w["label"] == "table")
    out = []
    for key, n in rows.items():
        out.append((f"{key[0]}:{key[1]},{key[2]}", "table", n, min(n, matched[key])))
    return out


def run_one(job):
    tool, set_dir, out_dir, seed, cls, name, twin = job
    seed_dir = os.path.join(set_dir, f"seed-{int(seed):03d}")
    sheet = cls == "sheets"
    base = seed_dir
    pdf = os.path.join(base, "untagged" if sheet else "tagged", name + ".pdf")
    gt_path = os.path.join(base, "gt", name + ".json")
    os.makedirs(os.path.join(out_dir, f"seed-{int(seed):03d}"), exist_ok=True)
    out = os.path.join(out_dir, f"seed-{int(seed):03d}", name + ".jsonl")
    cmd = [tool, "learned-labels", pdf, "--gt", gt_path, out]
    res = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    if res.returncode != 0:
        return seed, cls, name, None, 0, f"learned-labels exit {res.returncode}: {res.stderr.strip()[:200]}"
    with open(gt_path, encoding="utf-8") as f:
        gt = json.load(f)
    words = read_labels(out)
    if sheet:
        rows, fallbacks = label_sheet(words, gt), 0
    else:
        rows, fallbacks = check_document(words, gt)
    for w in words:
        if (f"seed-{int(seed):03d}/{name}", w["page"]) in twin:
            w["twin_differs"] = True
    with open(out + ".part", "w", encoding="utf-8") as f:
        for w in words:
            f.write(json.dumps(w, ensure_ascii=False, sort_keys=True) + "\n")
    os.replace(out + ".part", out)
    return seed, cls, name, rows, fallbacks, None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("set")
    ap.add_argument("out")
    ap.add_argument("--tool", required=True)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--twin-list", help="twin_check.py --list output: pages left out of training")
    a = ap.parse_args()
    twin = set()
    if a.twin_list:
        with open(a.twin_list, encoding="utf-8") as f:
            for line in f.readlines()[1:]:
                parts = line.split("\t")
                if len(parts) >= 2:
                    twin.add((parts[0], int(parts[1])))
    os.makedirs(a.out, exist_ok=True)
    jobs = []
    with open(os.path.join(a.set, "manifest.tsv"), encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            jobs.append((a.tool, a.set, a.out, row["seed"], row["class"], row["name"], twin))
    docs = collections.Counter()
    dropped = collections.Counter()
    words = collections.Counter()
    agree = collections.Counter()
    fallbacks = collections.Counter()
    per_label = collections.defaultdict(lambda: [0, 0])
    drops = []
    with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as pool:
        for seed, cls, name, rows, fb, error in pool.map(run_one, jobs):
            if rows is None:
                dropped[cls] += 1
                drops.append(f"{seed}\t{cls}\t{name}\t0\t{error}")
                continue
            n = sum(r[2] for r in rows)
            k = sum(r[3] for r in rows)
            share = k / n if n else 1.0
            if share < KEEP:
                dropped[cls] += 1
                worst = sorted(rows, key=lambda r: (r[3] / r[2] if r[2] else 1.0, -r[2]))[:5]
                drops.append(f"{seed}\t{cls}\t{name}\t{share:.4f}\t" +
                             "; ".join(f"{r[0]} {r[1]} {r[3]}/{r[2]}" for r in worst))
                os.remove(os.path.join(a.out, f"seed-{int(seed):03d}", name + ".jsonl"))
                continue
            docs[cls] += 1
            words[cls] += n
            agree[cls] += k
            fallbacks[cls] += fb
            for _, label, n1, k1 in rows:
                per_label[(cls, label)][0] += n1
                per_label[(cls, label)][1] += k1
                per_label[("all", label)][0] += n1
                per_label[("all", label)][1] += k1
    with open(os.path.join(a.out, "labels-dropped.tsv"), "w", encoding="utf-8") as f:
        f.write("seed\tclass\tname\tagreement\tworst elements\n")
        for line in sorted(drops):
            f.write(line + "\n")
    with open(os.path.join(a.out, "agreement.tsv"), "w", encoding="utf-8") as f:
        f.write("class\tlabel\twords\tagreeing\tshare\n")
        for (cls, label), (n, k) in sorted(per_label.items()):
            f.write(f"{cls}\t{label}\t{n}\t{k}\t{k / n if n else 1:.4f}\n")
    print("| class | kept | dropped | words | agreeing | share | caption fallbacks |\n|---|---|---|---|---|---|---|")
    classes = sorted(set(docs) | set(dropped))
    for cls in classes + ["all"]:
        if cls == "all":
            kd, dd, n, k, fb = (sum(docs.values()), sum(dropped.values()), sum(words.values()),
                                sum(agree.values()), sum(fallbacks.values()))
        else:
            kd, dd, n, k, fb = docs[cls], dropped[cls], words[cls], agree[cls], fallbacks[cls]
        print(f"| {cls} | {kd} | {dd} | {n} | {k} | {k / n if n else 1:.2%} | {fb} |")
    print("\n| label | words | agreeing | share |\n|---|---|---|---|")
    for (cls, label), (n, k) in sorted(per_label.items()):
        if cls == "all":
            print(f"| {label} | {n} | {k} | {k / n if n else 1:.2%} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

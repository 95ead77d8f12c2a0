#!/usr/bin/python3
"""The twin check: the tagged and the untagged PDF of a generated document
must be the same pages, since features are computed on the tagged twin (its
structure tree gives the labels) and scored on the untagged one.

    twin_check.py SET --tool PATH [--jobs N] [--list FILE]

For every document of SET with both twins, `blocks --json` of each (the
tagged one read without --tagged) is compared page by page: block texts,
kinds and boxes (to 0.01 pt). Prints per class the pages compared, the
pages that differ and those of them whose block texts or kinds differ (the
rest differ in boxes only); --list writes the differing pages (document, page, first
difference), which are left out of training.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import subprocess


def blocks(tool, pdf):
    out = subprocess.run([tool, "blocks", pdf, "--json"], capture_output=True, text=True, timeout=300).stdout
    pages = collections.defaultdict(list)
    for line in out.splitlines():
        if line.strip():
            b = json.loads(line)
            pages[b["page"]].append((b["kind"], b.get("text", ""), tuple(round(v, 2) for v in b["bbox"])))
    return pages


def compare(job):
    tool, set_dir, stem = job
    tagged = blocks(tool, os.path.join(set_dir, "tagged", stem + ".pdf"))
    untagged = blocks(tool, os.path.join(set_dir, "untagged", stem + ".pdf"))
    rows = []
    for page in sorted(set(tagged) | set(untagged)):
        a, b = tagged.get(page, []), untagged.get(page, [])
        diff = None
        same_text = [x[:2] for x in a] == [y[:2] for y in b]
        if a != b:
            i = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            diff = f"block {i}: tagged {a[i] if i < len(a) else None} untagged {b[i] if i < len(b) else None}"
        rows.append((page, diff, same_text))
    return stem, rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("set")
    ap.add_argument("--tool", required=True)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--list")
    a = ap.parse_args()
    jobs, classes = [], {}
    for name in sorted(os.listdir(os.path.join(a.set, "gt"))):
        stem = name[:-5]
        if not name.endswith(".json") or not os.path.exists(os.path.join(a.set, "tagged", stem + ".pdf")):
            continue
        with open(os.path.join(a.set, "gt", name), encoding="utf-8") as f:
            classes[stem] = json.load(f).get("class", "")
        jobs.append((a.tool, a.set, stem))
    pages = collections.Counter()
    differ = collections.Counter()
    text_differ = collections.Counter()
    listed = []
    with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as pool:
        for stem, rows in pool.map(compare, jobs):
            for cls in (classes[stem], "pooled"):
                pages[cls] += len(rows)
                differ[cls] += sum(d is not None for _, d, _ in rows)
                text_differ[cls] += sum(not t for _, _, t in rows)
            listed += [f"{stem}\t{p}\t{d}" for p, d, _ in rows if d is not None]
    print("| class | pages | pages that differ | share | in texts or kinds | share |\n|---|---|---|---|---|---|")
    for cls in sorted(pages, key=lambda c: (c == "pooled", c)):
        n = pages[cls]
        print(f"| {cls} | {n} | {differ[cls]} | {differ[cls] / n:.2%} | {text_differ[cls]} | {text_differ[cls] / n:.2%} |")
    if a.list:
        with open(a.list, "w", encoding="utf-8") as f:
            f.write("document\tpage\tfirst difference\n" + "".join(line + "\n" for line in listed))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Before/after tables of two result folders written by compare.sh.

    compare_report.py BEFORE_DIR AFTER_DIR

score.py summaries (ENGINE.json) as one table per engine: each metric per
class, before, after and the change; the other reports (the JSON each of
headings.py, tables.sh and furniture.py prints first) flattened to one row
per figure. Ends with the number of figures that changed (times, which
vary from run to run, shown but not counted).
"""
import json
import os
import sys


REPORTS = ("headings.txt", "tables.txt", "furniture.txt", "kinds.txt", "regions.txt", "markdown-real.json")


def first_json(path):
    text = open(path, encoding="utf-8").read().lstrip()
    if not text:
        return {}
    value, _ = json.JSONDecoder().raw_decode(text)
    return value


def flatten(value, prefix=""):
    if isinstance(value, dict):
        for k in sorted(value):
            yield from flatten(value[k], f"{prefix}.{k}" if prefix else str(k))
    elif isinstance(value, (int, float)) and not isinstance(value, bool) or value is None:
        yield prefix, value


def fmt(v):
    if v is None:
        return "–"
    return f"{v:.4f}" if isinstance(v, float) else str(v)


def main():
    before_dir, after_dir = sys.argv[1], sys.argv[2]
    changed = total = 0
    for name in ("options.txt",):
        print(f"before: {open(os.path.join(before_dir, name)).read().strip() or '(defaults)'}; "
              f"after: {open(os.path.join(after_dir, name)).read().strip() or '(defaults)'}\n")
    for name in sorted(os.listdir(before_dir)):
        # The score.py summaries and the reports that print JSON; the text
        # tables before.sh writes beside them say the same again.
        if name == "options.txt" or not (name.endswith(".json") or name in REPORTS):
            continue
        b_path, a_path = os.path.join(before_dir, name), os.path.join(after_dir, name)
        if not os.path.exists(a_path):
            continue
        b, a = first_json(b_path), first_json(a_path)
        rows_b, rows_a = dict(flatten(b)), dict(flatten(a))
        print(f"## {name}\n\n| figure | before | after | change |\n|---|---|---|---|")
        for key in sorted(set(rows_b) | set(rows_a)):
            vb, va = rows_b.get(key), rows_a.get(key)
            total += 1
            diff = ""
            if vb != va:
                # Times differ from run to run; they are shown, not counted.
                changed += not key.endswith("seconds")
                diff = f"{va - vb:+.4f}" if isinstance(va, (int, float)) and isinstance(vb, (int, float)) else "changed"
            print(f"| {key} | {fmt(vb)} | {fmt(va)} | {diff} |")
        print()
    print(f"{changed} of {total} figures changed (times not counted)")


if __name__ == "__main__":
    main()

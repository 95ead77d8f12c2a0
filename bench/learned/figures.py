#!/usr/bin/python3
"""Prints figures as tables, per class and pooled.

    figures.py SCORES.json          a score.py summary (ENGINE.json)
    figures.py --headings FILE      the report headings.py prints
"""
import json
import sys

METRICS = ["nid", "nid_s", "teds", "teds_s", "mhs", "mhs_s", "list_f1", "list_ordinals", "table_f1",
           "table_f1_pooled", "overall"]


HEADINGS = ["heading_precision", "heading_recall", "level_agreement", "level_order", "mhs", "mhs_s",
            "gt_headings", "pred_headings", "false_captions", "false_table_cells", "false_other"]


def headings(path):
    data, _ = json.JSONDecoder().raw_decode(open(path, encoding="utf-8").read().lstrip())
    print("| class | " + " | ".join(HEADINGS) + " |")
    print("|---|" + "---|" * len(HEADINGS))
    for cls in sorted(data, key=lambda c: (c == "pooled", c)):
        s = data[cls]
        cells = ["–" if s.get(m) is None else (f"{s[m]:.3f}" if isinstance(s[m], float) else str(s[m])) for m in HEADINGS]
        print(f"| {cls} | " + " | ".join(cells) + " |")


def main():
    if sys.argv[1] == "--headings":
        headings(sys.argv[2])
        return
    data = json.load(open(sys.argv[1], encoding="utf-8"))
    rows = list(data["classes"].items()) + [("pooled", data["pooled"])]
    print("| class | docs | " + " | ".join(METRICS) + " |")
    print("|---|---|" + "---|" * len(METRICS))
    for cls, s in rows:
        cells = ["–" if s.get(m) is None else f"{s[m]:.3f}" for m in METRICS]
        print(f"| {cls} | {s['documents']} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()

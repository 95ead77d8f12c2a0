#!/usr/bin/python3
"""Prints the figures of one score.py summary (ENGINE.json) as a table: per class and pooled.

    figures.py SCORES.json
"""
import json
import sys

METRICS = ["nid", "nid_s", "teds", "teds_s", "mhs", "mhs_s", "list_f1", "list_ordinals", "table_f1",
           "table_f1_pooled", "overall"]


def main():
    data = json.load(open(sys.argv[1], encoding="utf-8"))
    rows = list(data["classes"].items()) + [("pooled", data["pooled"])]
    print("| class | docs | " + " | ".join(METRICS) + " |")
    print("|---|---|" + "---|" * len(METRICS))
    for cls, s in rows:
        cells = ["–" if s.get(m) is None else f"{s[m]:.3f}" for m in METRICS]
        print(f"| {cls} | {s['documents']} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()

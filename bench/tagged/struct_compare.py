#!/usr/bin/env python3
"""Compares the structure-tree reader with poppler's.

struct_compare.py --tool PATH FILE...: for each file, the elements printed
by `folivane-tool struct` and by `pdfinfo -struct`, each as (depth, type,
row span, column span) in pre-order, must agree one for one. Object
references (OBJR), which pdfinfo lists among the kids, are content and not
elements: they are left out. Prints one line
per file ("same" or the first difference) and a summary; exits 1 when any
file differs.
"""
import argparse
import re
import subprocess
import sys


def poppler_elements(path):
    out = subprocess.run(["pdfinfo", "-struct", path], capture_output=True, text=True, check=True).stdout
    elements = []
    for line in out.splitlines():
        if not line.strip():
            continue
        indent = len(line) - len(line.lstrip(" "))
        body = line.strip()
        if body.startswith("/"):
            m = re.match(r"/(RowSpan|ColSpan) (\d+)", body)
            if m and elements:
                depth, kind, rows, cols = elements[-1]
                if m.group(1) == "RowSpan":
                    rows = int(m.group(2))
                else:
                    cols = int(m.group(2))
                elements[-1] = (depth, kind, rows, cols)
            continue
        kind = body.rstrip(":")
        if re.fullmatch(r"Object \d+ \d+", kind):
            continue  # an object reference (OBJR) among the kids: content, not an element
        kind = re.sub(r" \((block|inline)\)$", "", kind)
        elements.append((indent // 2, kind, 1, 1))
    return elements


def our_elements(tool, path):
    out = subprocess.run([tool, "struct", path], capture_output=True, text=True, check=True).stdout
    elements = []
    for line in out.splitlines():
        indent = len(line) - len(line.lstrip(" "))
        fields = line.strip().split(" ")
        rows = cols = 1
        m = re.search(r" spans=(\d+)x(\d+)", line)
        if m:
            rows, cols = int(m.group(1)), int(m.group(2))
        elements.append((indent // 2, fields[0], rows, cols))
    return elements


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    differing = 0
    total_elements = 0
    spans = 0
    for path in args.files:
        theirs = poppler_elements(path)
        ours = our_elements(args.tool, path)
        total_elements += len(ours)
        spans += sum(1 for e in ours if e[2] != 1 or e[3] != 1)
        if theirs == ours:
            print(f"{path}\tsame\t{len(ours)}")
            continue
        differing += 1
        first = next((i for i, (a, b) in enumerate(zip(theirs, ours)) if a != b), min(len(theirs), len(ours)))
        a = theirs[first] if first < len(theirs) else None
        b = ours[first] if first < len(ours) else None
        print(f"{path}\tdiffers at element {first}: pdfinfo {a} ours {b} ({len(theirs)} / {len(ours)} elements)")
    print(f"files {len(args.files)}, agreeing {len(args.files) - differing}, elements {total_elements}, "
          f"cells with spans {spans}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())

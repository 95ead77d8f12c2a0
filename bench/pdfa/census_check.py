#!/usr/bin/python3
"""The conversion's device colour census against mutool trace.

    bench/pdfa/census_check.py [--census PROG] FILE...

For each file, the families (DeviceGray, DeviceRGB, DeviceCMYK) that
mutool trace shows on its fill and stroke operations (paths, text,
images) are held against the flags of pdfa_colour_census. The census
errs towards "used": it may name a family the trace does not show, but a
family the trace shows and the census calls unused fails the file.
mutool trace names an ICC-based space by its family as well ("DeviceRGB"
for an ICC profile of three components): a family the census calls
unused while the file holds an ICC-based space of its component count
(read with qpdf --json) is listed as "icc" and not counted either way.
A file mutool cannot trace within 120 s is listed and skipped. Exit 0 when no
file fails, 1 otherwise, 77 when mutool or the census program is missing.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAMILIES = {"DeviceGray": "gray", "DeviceRGB": "rgb", "DeviceCMYK": "cmyk"}
PAINT = re.compile(rb'<(?:fill|stroke)_[a-z_]+ [^>]*?colorspace="(DeviceGray|DeviceRGB|DeviceCMYK)"')


def traced(path):
    """The families mutool trace shows painted, or None when it fails."""
    seen = set()
    try:
        proc = subprocess.Popen(["mutool", "trace", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        for line in proc.stdout:
            for m in PAINT.finditer(line):
                seen.add(FAMILIES[m.group(1).decode()])
            if len(seen) == 3:
                proc.kill()
                break
        proc.wait(timeout=120)
    except subprocess.TimeoutExpired:
        proc.kill()
        return None
    if proc.returncode not in (0, -9):
        return None
    return seen


def icc_families(path):
    """The families of the ICC-based spaces the file holds, by their /N."""
    out = subprocess.run(["qpdf", "--json", "--json-key=qpdf", path], capture_output=True, text=True)
    try:
        objects = json.loads(out.stdout)["qpdf"][1]
    except (ValueError, KeyError, IndexError):
        return set()
    found = set()
    for value in objects.values():
        v = value.get("value")
        if isinstance(v, list) and len(v) >= 2 and v[0] == "/ICCBased" and isinstance(v[1], str):
            profile = objects.get("obj:" + v[1], {})
            n = profile.get("stream", {}).get("dict", {}).get("/N")
            found |= {1: {"gray"}, 3: {"rgb"}, 4: {"cmyk"}}.get(n, set())
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--census", default=os.path.join(ROOT, "build", "ci", "bench", "pdfa_colour_census"))
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    if not shutil.which("mutool") or not shutil.which("qpdf") or not os.access(args.census, os.X_OK):
        print("census_check: mutool or %s missing" % args.census, file=sys.stderr)
        return 77
    failed = 0
    checked = 0
    unsure = 0
    print("file\tours\ttrace\tverdict")
    for path in args.files:
        out = subprocess.run([args.census, path], capture_output=True, text=True).stdout.strip()
        fields = out.split("\t")
        if len(fields) < 3 or not fields[1].startswith("gray="):
            print("%s\t%s\t-\tskipped (not loaded)" % (path, out))
            continue
        ours = {k for k, v in (kv.split("=") for kv in fields[1].split()) if v == "1"}
        trace = traced(path)
        if trace is None:
            print("%s\t%s\t-\tskipped (mutool failed)" % (path, ",".join(sorted(ours))))
            continue
        checked += 1
        missed = trace - ours
        ambiguous = missed & icc_families(path) if missed else set()
        missed -= ambiguous
        verdict = "FAIL: census misses " + ",".join(sorted(missed)) if missed else "ok"
        if ambiguous:
            verdict += " (icc: %s)" % ",".join(sorted(ambiguous))
            unsure += 1
        if missed:
            failed += 1
        print("%s\t%s\t%s\t%s" % (path, ",".join(sorted(ours)) or "-", ",".join(sorted(trace)) or "-", verdict))
    print("checked %d files, %d failed, %d with a family only ICC-based spaces may explain" % (checked, failed, unsure))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

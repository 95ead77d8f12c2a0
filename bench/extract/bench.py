#!/usr/bin/python3
"""Whole-process timings of folivane-tool extract against poppler, one
document at a time with hyperfine (single thread), and peak memory with
/usr/bin/time -f %M. Every process is pinned to one CPU (environment
variable CPU, default 0).

usage: bench.py TOOL FILE...

  --text         against pdftotext -raw
  --chars        every page (one process per page) against pdftotext -bbox
  --images DIR   against pdfimages -all
Prints one line per document and mode (our median, peer median, ratio,
peak memory of both) and the median ratio per mode.
"""
import json
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile


def pages(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True).stdout.decode("utf-8", "replace")
    m = re.search(r"^Pages:\s*(\d+)", out, re.M)
    return int(m.group(1)) if m else 0


def peak_kb(cmd):
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", cmd], capture_output=True)
    try:
        return int(r.stderr.decode().strip().splitlines()[-1])
    except (ValueError, IndexError):
        return 0


def hyperfine(ours, peer):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        # Pinned to one CPU: the writable model loads objects on a thread
        # pool, and the comparison is of one thread against one thread.
        subprocess.run(
            ["taskset", "-c", os.environ.get("CPU", "0"), "hyperfine", "--shell", "sh", "--warmup", "1", "--runs", os.environ.get("RUNS", "5"), "--export-json",
             out.name, "-i", ours, peer],
            capture_output=True,
        )
        results = json.load(open(out.name))["results"]
    return results[0]["median"], results[1]["median"]


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    ratios = {"text": [], "chars": [], "images": []}
    tmp = tempfile.mkdtemp(prefix="extract-bench-")
    for path in sys.argv[2:]:
        q = shlex.quote(path)
        n = pages(path)
        if n == 0:
            continue
        chars = " ; ".join(f"{tool} extract {q} --chars {p} >/dev/null" for p in range(1, n + 1))
        modes = {
            "text": (f"{tool} extract {q} --text >/dev/null", f"pdftotext -raw {q} /dev/null"),
            "chars": (chars, f"pdftotext -bbox {q} /dev/null"),
            "images": (f"rm -rf {tmp}/o && {tool} extract {q} --images {tmp}/o >/dev/null",
                       f"rm -rf {tmp}/p && mkdir {tmp}/p && pdfimages -all {q} {tmp}/p/i"),
        }
        for mode, (ours, peer) in modes.items():
            if mode == "chars" and n > int(os.environ.get("MAX_CHAR_PAGES", "60")):
                continue
            a, b = hyperfine(ours, peer)
            if not a or not b:
                print(f"{mode}\tno timing\t{path}", flush=True)
                continue
            ma = peak_kb(ours.split(" ; ")[0]) // 1024
            mb = peak_kb(peer) // 1024
            ratios[mode].append(a / b)
            print(f"{mode}\t{a * 1000:.1f} ms\t{b * 1000:.1f} ms\tratio {a / b:.2f}\t{ma} MB\t{mb} MB\t{path}",
                  flush=True)
    for mode, r in ratios.items():
        if r:
            print(f"SUMMARY {mode}: median ratio ours/peer {statistics.median(r):.2f} over {len(r)} documents")
    return 0


if __name__ == "__main__":
    sys.exit(main())

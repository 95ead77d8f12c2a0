#!/usr/bin/python3
"""Whole-process timings of folivane-tool extract against poppler, one
document at a time, ours and the peer in alternation (CPU time, medians of
RUNS rounds, default 5), and peak memory with /usr/bin/time -f %M. Every
process is pinned to one CPU (environment variable CPU, default 0). MODES
(default text,chars,images) picks the modes.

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
import resource
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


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


def timed(cmd):
    """Wall and CPU seconds (user + system) of one shell command, pinned
    to one CPU."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(["taskset", "-c", os.environ.get("CPU", "0"), "sh", "-c", cmd], capture_output=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def alternate(ours, peer):
    """Medians of ours and the peer run in alternation (one warm-up each,
    then RUNS rounds of ours followed by the peer), so that both meet the
    same load on a shared machine. Compared by CPU time (user + system):
    pinned to one CPU, wall time mostly measures the other jobs."""
    timed(ours)
    timed(peer)
    a, b = [], []
    for _ in range(int(os.environ.get("RUNS", "5"))):
        a.append(timed(ours)[1])
        b.append(timed(peer)[1])
    return statistics.median(a), statistics.median(b)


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
            if mode not in os.environ.get("MODES", "text,chars,images").split(","):
                continue
            if mode == "chars" and n > int(os.environ.get("MAX_CHAR_PAGES", "60")):
                continue
            a, b = alternate(ours, peer)
            if not a or not b:
                print(f"{mode}\tno timing\t{path}", flush=True)
                continue
            ma = peak_kb(ours.split(" ; ")[0]) // 1024
            mb = peak_kb(peer) // 1024
            ratios[mode].append(a / b)
            print(f"{mode}\t{a * 1000:.1f} ms\t{b * 1000:.1f} ms\tratio {a / b:.2f}\t{ma} MB\t{mb} MB\t{path}",
                  flush=True)
    print(f"load average at the end: {os.getloadavg()[0]:.1f}")
    for mode, r in ratios.items():
        if r:
            print(f"SUMMARY {mode}: median ratio ours/peer {statistics.median(r):.2f} over {len(r)} documents")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The summary of a whole-process speed comparison against one peer.

Reads WORK/N.json (hyperfine exports with the commands "folivane" and
PEER) and WORK/N.name (the document), prints one line per document with
the mean times and our time over the peer's, then the median ratio, how
many documents are over LIMIT times the peer, and the median document's
times (by the peer's time).

Usage: peer_ratio.py WORK PEER LIMIT
"""
import json
import os
import statistics
import sys

work, peer, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
rows = []
for f in sorted(os.listdir(work)):
    if not f.endswith(".json"):
        continue
    i = f[:-5]
    name = open(os.path.join(work, i + ".name")).read().strip()
    res = {r["command"]: r["mean"] for r in json.load(open(os.path.join(work, f)))["results"]}
    if "folivane" in res and peer in res:
        rows.append((name, res["folivane"] * 1000, res[peer] * 1000))
print(f"folivane_ms\t{peer}_ms\tratio\tfile")
for name, ours, theirs in rows:
    print(f"{ours:.1f}\t{theirs:.1f}\t{ours / theirs:.2f}\t{name}")
ratios = [o / t for _, o, t in rows]
if ratios:
    print(f"documents {len(rows)}, median ratio ours/{peer} {statistics.median(ratios):.2f}, "
          f"over {limit:g} x {peer} on {sum(r > limit for r in ratios)}")
    mid = sorted(rows, key=lambda r: r[2])[len(rows) // 2]
    print(f"median document (by {peer} time): {mid[0]}: ours {mid[1]:.1f} ms, {peer} {mid[2]:.1f} ms")

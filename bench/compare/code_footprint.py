#!/usr/bin/env python3
"""How much code the text path runs over and over, ours beside mutool's.

    bench/compare/code_footprint.py DOC [--tool T] [--pages N] [--cpu C]

Runs `folivane-tool text DOC --last N` and `mutool draw -F txt DOC 1-N`
(N default 60) under callgrind with its cache and branch simulation, pinned
to CPU C (default 12), and prints for each: instructions, simulated
first-level instruction and data cache misses, mispredicted branches, and
the code the instructions come from: the number of 64-byte lines (and of
4 KiB pages) that hold 50, 90 and 99 % of all instructions executed, with
the distinct instructions in the 90 % lines.

Instruction counts alone miss the price of a loop whose code does not fit
the 32 KiB first-level instruction cache: each glyph then reloads the lines
the previous one evicted. The counts here are simulated, so they repeat
exactly on a loaded machine, which timings do not.
"""
import argparse
import collections
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHARES = (0.5, 0.9, 0.99)


def run_callgrind(cmd, cpu, out):
    subprocess.run(["taskset", "-c", str(cpu), "valgrind", "--tool=callgrind", "--cache-sim=yes",
                    "--branch-sim=yes", "--dump-instr=yes", "--compress-pos=no", "--compress-strings=no",
                    f"--callgrind-out-file={out}"] + cmd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def read_profile(path):
    """(event totals by name, instructions executed at each code address)."""
    events, totals, positions = [], {}, 1
    at = collections.Counter()
    after_call = False
    with open(path) as f:
        for line in f:
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("positions:"):
                positions = len(line.split()) - 1
            elif line.startswith(("summary:", "totals:")):
                totals = dict(zip(events, map(int, line.split()[1:])))
            elif line.startswith("calls="):
                # The next cost line is the call's inclusive cost, not code here.
                after_call = True
            elif line.startswith("0x"):
                if after_call:
                    after_call = False
                    continue
                fields = line.split()
                if len(fields) > positions:
                    at[int(fields[0], 16)] += int(fields[positions])
    return totals, at


def hot_units(at, shift):
    """Units (addresses >> shift) holding each share of the instructions, and
    the distinct instructions in the units of the 90 % share."""
    per_unit = collections.Counter()
    members = collections.Counter()
    for address, count in at.items():
        if count:
            per_unit[address >> shift] += count
            members[address >> shift] += 1
    total = sum(per_unit.values())
    counts, distinct, acc, i = [], 0, 0, 0
    for n, (unit, count) in enumerate(per_unit.most_common(), 1):
        if acc < SHARES[1] * total:
            distinct += members[unit]
        acc += count
        while i < len(SHARES) and acc >= SHARES[i] * total:
            counts.append(n)
            i += 1
    return counts, distinct


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("doc")
    p.add_argument("--tool", default=os.path.join(ROOT, "build/release/bin/folivane-tool"))
    p.add_argument("--pages", type=int, default=60)
    p.add_argument("--cpu", default="12")
    args = p.parse_args()
    programs = [("ours", [args.tool, "text", args.doc, "--last", str(args.pages)]),
                ("mutool", ["mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", args.doc, f"1-{args.pages}"])]
    print(f"## {args.doc}, first {args.pages} pages")
    print("program\tinstr (M)\tI1 miss (M)\tD1 miss (M)\tmispredicted (M)\t"
          "64 B lines 50/90/99 %\t4 KiB pages 50/90/99 %\tinstrs in the 90 % lines")
    with tempfile.TemporaryDirectory() as tmp:
        for name, cmd in programs:
            out = os.path.join(tmp, name + ".out")
            run_callgrind(cmd, args.cpu, out)
            if not os.path.exists(out):
                print(f"{name}\tcallgrind wrote no profile", file=sys.stderr)
                continue
            totals, at = read_profile(out)
            lines, distinct = hot_units(at, 6)
            pages, _ = hot_units(at, 12)
            m = lambda *keys: sum(totals.get(k, 0) for k in keys) / 1e6
            print(f"{name}\t{m('Ir'):.0f}\t{m('I1mr'):.1f}\t{m('D1mr', 'D1mw'):.1f}\t{m('Bcm', 'Bim'):.1f}\t"
                  f"{'/'.join(map(str, lines))}\t{'/'.join(map(str, pages))}\t{distinct}")


if __name__ == "__main__":
    main()

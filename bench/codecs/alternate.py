#!/usr/bin/env python3
"""Ours against the peer, case by case, in alternation.

On a shared machine the load changes within seconds, so one benchmark run of
all our cases followed by all the peer's compares different machines. This
runs, for every case and round, our benchmark and then the peer's as two
short processes, and reports the median CPU time of each side over the
rounds, their ratio (peer time / ours: above 1, ours is faster), the ratio
of each round and the load average before and after.

  bench/codecs/alternate.py BINARY OURS PEER CASES [--rounds N] [--min-time S]

BINARY is a Google Benchmark program (codecs_bench, jbig2_bench); OURS and
PEER the two benchmark names (BM_Ours, BM_Libtiff or BM_Jbig2dec); CASES a
list such as 0-9 or 0,3,5. For jpx_openjpeg_bench, whose rows are FILE/ours
and FILE/openjpeg, the files are the cases and the sides come after them:

  bench/codecs/alternate.py jpx_openjpeg_bench ours openjpeg nemo_jp2,heliov_jpx --case-first
"""
import argparse
import csv
import io
import os
import statistics
import subprocess


def cases(text):
    out = []
    for part in text.split(','):
        if not part[:1].isdigit():
            out.append(part)  # a case by name, e.g. grey12_2000x3000
        elif '-' in part:
            a, b = part.split('-')
            out.extend(range(int(a), int(b) + 1))
        else:
            out.append(int(part))
    return out


def run(binary, name, case, min_time, case_first):
    pattern = f'{case}/{name}' if case_first else f'{name}/{case}'
    out = subprocess.run([binary, f'--benchmark_filter=^{pattern}(/|$)', f'--benchmark_min_time={min_time}',
                          '--benchmark_format=csv'], capture_output=True, text=True, check=True).stdout
    rows = [r for r in csv.reader(io.StringIO(out[out.index('name,'):]))]
    header, row = rows[0], rows[1]
    return float(row[header.index('cpu_time')]), row[header.index('label')] or str(case)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('binary')
    p.add_argument('ours')
    p.add_argument('peer')
    p.add_argument('cases', type=cases)
    p.add_argument('--rounds', type=int, default=5)
    p.add_argument('--min-time', default='0.3')
    p.add_argument('--case-first', action='store_true', help='rows are named CASE/SIDE')
    a = p.parse_args()
    load_before = os.getloadavg()[0]
    times = {}
    labels = {}
    for _ in range(a.rounds):
        for c in a.cases:
            for side in (a.ours, a.peer):
                t, label = run(a.binary, side, c, a.min_time, a.case_first)
                times.setdefault((c, side), []).append(t)
                labels[c] = label
    load_after = os.getloadavg()[0]
    print(f'load average {load_before:.1f} before, {load_after:.1f} after; {a.rounds} rounds; '
          'median CPU time (ms) per decode')
    print(f'| case | {a.ours} | {a.peer} | {a.peer} / {a.ours} | per round |')
    print('|---|---:|---:|---:|---|')
    for c in a.cases:
        ours = statistics.median(times[(c, a.ours)])
        peer = statistics.median(times[(c, a.peer)])
        rounds = ' '.join(f'{p / o:.2f}' for o, p in zip(times[(c, a.ours)], times[(c, a.peer)]))
        print(f'| {labels[c]} | {ours:.2f} | {peer:.2f} | {peer / ours:.2f} | {rounds} |')


if __name__ == '__main__':
    main()

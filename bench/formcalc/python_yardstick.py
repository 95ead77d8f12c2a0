#!/usr/bin/env python3
"""The yardsticks of formcalc_bench: Python 3's ast.parse on the same 50 KB
arithmetic script (the generator mirrors arithmetic_script() in
formcalc_bench.cpp), in MB/s, and exec of the same 1,000-line arithmetic
script as run_script(), per run (compiled once, as the FormCalc tree is
parsed once); str.upper(), str.lower() and urllib.parse.quote of the same
1 MB of mixed text as mixed_text(), in MB/s of its UTF-8 bytes; and
10,000 strftime/strptime pairs of the dates of BM_DatePairs10K."""
import ast
import time
import urllib.parse


def arithmetic_script(size):
    out = []
    n = 0
    i = 0
    while n < size:
        line = f"t{i} = a{i % 97} * 2 + b{i % 13} / 3 - (c{i % 7} + 4.5) * (d - e{i % 5})\n"
        out.append(line)
        n += len(line)
        i += 1
    return "".join(out)


script = arithmetic_script(50 * 1024)
rounds = 200
start = time.perf_counter()
for _ in range(rounds):
    ast.parse(script)
elapsed = time.perf_counter() - start
print(f"ast.parse: {len(script)} bytes, {elapsed / rounds * 1e3:.3f} ms per parse, "
      f"{len(script) * rounds / elapsed / 1e6:.1f} MB/s")


def run_script(lines):
    out = "a = 1.5\nb = 2\nc = 3.25\nd = 10\ne = 4\n"
    for i in range(lines):
        out += f"t{i % 50} = a * {i % 9 + 1} + b / 3 - (c + 4.5) * (d - e)\n"
    return out


code = compile(run_script(1000), "run", "exec")
rounds = 2000
start = time.perf_counter()
for _ in range(rounds):
    exec(code, {})
elapsed = time.perf_counter() - start
print(f"exec of the 1,000-line script: {elapsed / rounds * 1e6:.1f} us per run")


piece = ("Stra\u00dfe \u039f\u0394\u039f\u03a3 \u041f\u0440\u0438\u0432\u0435\u0442 \u6771\u4eac caf\u00e9 "
         "na\u00efve \ufb01ne The quick brown fox jumps over the lazy dog 12.50 \u20ac\n")
text = piece * -(-1_000_000 // len(piece.encode("utf-8")))
size = len(text.encode("utf-8"))
for name, work in [("str.upper()", lambda: text.upper()), ("str.lower()", lambda: text.lower()),
                   ("urllib.parse.quote", lambda: urllib.parse.quote(text, safe=""))]:
    rounds = 50
    start = time.perf_counter()
    for _ in range(rounds):
        work()
    elapsed = time.perf_counter() - start
    print(f"{name} of {size} bytes: {elapsed / rounds * 1e3:.3f} ms, {size * rounds / elapsed / 1e6:.1f} MB/s")


# 10,000 date pairs as BM_DatePairs10K: day 36,526 (1 January 2000) onwards,
# written as "January 1, 2000" and read back.
import datetime

start = time.perf_counter()
total = 0
for i in range(10_000):
    d = datetime.date(1899, 12, 31) + datetime.timedelta(days=36_526 + i)
    text = d.strftime("%B %-d, %Y")
    total += (datetime.datetime.strptime(text, "%B %d, %Y").date() - datetime.date(1899, 12, 31)).days
elapsed = time.perf_counter() - start
print(f"date pairs: 10,000 strftime/strptime pairs, {elapsed * 1e3:.1f} ms")

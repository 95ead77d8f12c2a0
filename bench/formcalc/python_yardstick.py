#!/usr/bin/env python3
"""The yardsticks of formcalc_bench: Python 3's ast.parse on the same 50 KB
arithmetic script (the generator mirrors arithmetic_script() in
formcalc_bench.cpp), in MB/s, and exec of the same 1,000-line arithmetic
script as run_script(), per run (compiled once, as the FormCalc tree is
parsed once)."""
import ast
import time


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

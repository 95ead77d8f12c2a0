#!/usr/bin/env python3
"""Writes seed scripts for fuzz_formcalc_parse.

usage: make_formcalc_seeds.py OUT_DIR

The examples of the FormCalc test tables (every quoted script of
libs/formcalc-interpreter/tests/*_test.cpp that is a plain C string), calls
of every built-in of the dispatch table with none to five arguments of every
kind, and 200 generated calculate, validate and event scripts of the kinds
XFA forms carry: totals over accessor paths, conditionals, loops, user
functions, built-in calls, string literals with escapes, comments and line
ends of every kind.
"""
import os
import random
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "libs", "formcalc-interpreter", "tests")
DISPATCH = os.path.join(HERE, "..", "libs", "formcalc-interpreter", "src", "builtins", "dispatch.cpp")


def examples():
    found = set()
    for name in sorted(os.listdir(TESTS)):
        if not name.endswith("_test.cpp"):
            continue
        with open(os.path.join(TESTS, name), encoding="utf-8") as f:
            for m in re.finditer(r'\{"((?:[^"\\]|\\.)*)",', f.read()):
                try:
                    text = bytes(m.group(1), "utf-8").decode("unicode_escape").encode("latin-1")
                except (UnicodeDecodeError, UnicodeEncodeError):
                    continue
                found.add(text)
    return sorted(found)


def builtin_keys():
    with open(DISPATCH, encoding="utf-8") as f:
        return sorted(set(re.findall(r'(?:exact|range|at_least|any)\("([a-z0-9]+)"', f.read())))


ARGUMENTS = ["1", "-2.5", "0", "1e300", "-1e18", "null", '"abc"', '""', '"  12 "', '"\u00df\u03a3"', '"a&b<c>\'%41"',
             '"$form.total"', '"in"', '"2in"', '"html"', '"xml"', "item[*].price", "a..b", "Space(3)"]


def builtin_calls():
    r = random.Random(128)
    out = []
    for key in builtin_keys():
        for count in range(6):
            name = "".join(c.upper() if r.random() < 0.3 else c for c in key)
            out.append(f"{name}({', '.join(r.choice(ARGUMENTS) for _ in range(count))})".encode("utf-8"))
    return out


def path(r):
    parts = [r.choice(["form1", "$form", "$", "xfa.form.form1", "Page1", "$record"])]
    for _ in range(r.randint(0, 3)):
        seg = r.choice(["Total", "Qty", "Price", "Row1", "Item", "Subform1", "#field", "amount"])
        if seg.startswith("#"):
            parts.append("." + seg)
        else:
            parts.append(("." if r.random() < 0.85 else "..") + seg)
        if r.random() < 0.3:
            parts.append(r.choice(["[0]", "[*]", "[2]", "[i]"]))
    return "".join(parts)


def expr(r, depth=0):
    if depth > 3:
        return r.choice([str(r.randint(0, 999)), f"{r.random() * 100:.2f}", path(r), '"txt"', "null"])
    k = r.randint(0, 9)
    if k < 3:
        return f"{expr(r, depth + 1)} {r.choice(['+', '-', '*', '/', '<', '>=', '==', '<>', 'and', 'or', '&', 'eq', 'ne'])} {expr(r, depth + 1)}"
    if k == 3:
        return f"({expr(r, depth + 1)})"
    if k == 4:
        return f"{r.choice(['Sum', 'Avg', 'Max', 'Round', 'Concat', 'Len', 'Choose', 'HasValue'])}({expr(r, depth + 1)}, {expr(r, depth + 1)})"
    if k == 5:
        return f"-{expr(r, depth + 1)}"
    if k == 6:
        return f"{path(r)}.{r.choice(['rawValue', 'formattedValue'])}"
    if k == 7:
        return r.choice(['"a ""quoted"" \\u00e9 text"', '"\\U0001F600"', '"line\nbreak"'])
    return expr(r, depth + 1)


def statement(r, depth=0):
    k = r.randint(0, 9) if depth < 2 else 0
    if k < 4:
        return f"{path(r)} = {expr(r)}"
    if k == 4:
        return f"if ({expr(r)}) then\n  {statement(r, depth + 1)}\nelse\n  {statement(r, depth + 1)}\nendif"
    if k == 5:
        return f"var {r.choice(['t', 'n', 'acc'])} = {expr(r)}"
    if k == 6:
        return f"for i = 1 upto {r.randint(1, 9)} step 1 do\n  {statement(r, depth + 1)}\nendfor"
    if k == 7:
        return f"foreach v in ({expr(r)}, {expr(r)}) do\n  {statement(r, depth + 1)}\nendfor"
    if k == 8:
        return f"func f{depth}(a, b) do\n  return a * b\nendfunc\nf{depth}({expr(r)}, 2)"
    return f"while ({expr(r)}) do\n  break\nendwhile"


def generated(count):
    r = random.Random(126)
    out = []
    for _ in range(count):
        lines = [statement(r) for _ in range(r.randint(1, 12))]
        if r.random() < 0.3:
            lines.insert(0, "; calculate script")
        sep = r.choice(["\n", "\r\n", "\r", "\n\n"])
        out.append(sep.join(lines).encode("utf-8"))
    return out


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    seeds = examples() + builtin_calls() + generated(200)
    for i, seed in enumerate(seeds):
        with open(os.path.join(out_dir, f"seed-{i:04d}.fc"), "wb") as f:
            f.write(seed)
    print(f"{len(seeds)} seeds in {out_dir}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""An independent evaluator of FormCalc arithmetic, written from the rules:
Python floats are IEEE doubles, so the same operations give the same bits.

"expressions N": N generated expressions over numbers (+, -, *, /, unary
minus, the six comparisons), one per line as "EXPRESSION<TAB>RESULT": the
value as FormCalc writes it (whole numbers in plain decimal with all their
digits, others in the shortest digits that read back, never an exponent;
inf, -inf, NaN), or "error" for a division by zero anywhere.

"numbers N": N generated texts, one per line as "HEX<TAB>NUMBER": the text's
UTF-8 bytes in hexadecimal and the number FormCalc reads from it (Python's
float() after trimming white space; 0 where float() refuses). The two places
the rules differ from float(): float() accepts "_" between digits ("1_000"
is 1000.0) and decimal digits of any script ("١٢" is 12.0); FormCalc reads
only ASCII digits, and such texts as 0.
"""
import math
import random
import sys
from decimal import Decimal


class DivisionByZero(Exception):
    pass


def text_of(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    if x == math.trunc(x):
        return str(int(x))
    return format(Decimal(repr(x)), "f")


def literal(r):
    k = r.randint(0, 6)
    if k == 0:
        return str(r.randint(0, 9))
    if k == 1:
        return str(r.randint(0, 100000))
    if k == 2:
        return f"{r.randint(0, 999)}.{r.randint(0, 999):03d}"
    if k == 3:
        return r.choice(["0.1", "0.2", "0.3", "2.5", "1e3", "1e-7", "3.14159", "1e20", "1e300", "5e-324", ".5"])
    if k == 4:
        return f"{r.randint(1, 9)}e{r.randint(-30, 30)}"
    if k == 5:
        return "0"
    return f"{r.random() * 1000:.6f}"


def gen(r, depth):
    if depth == 0 or r.random() < 0.25:
        text = literal(r)
        return text, float(text)
    k = r.randint(0, 9)
    if k == 0:
        text, value = gen(r, depth - 1)
        return f"-({text})", ("neg", value)
    op = r.choice(["+", "-", "*", "/"] * 4 + ["<", "<=", ">", ">=", "==", "<>"])
    lt, lv = gen(r, depth - 1)
    rt, rv = gen(r, depth - 1)
    return f"({lt} {op} {rt})", (op, lv, rv)


def evaluate(node):
    if isinstance(node, float):
        return node
    if node[0] == "neg":
        return -evaluate(node[1])
    op, a, b = node[0], evaluate(node[1]), evaluate(node[2])
    if op == "+":
        return a + b
    if op == "-":
        return a - b
    if op == "*":
        return a * b
    if op == "/":
        if b == 0.0:
            raise DivisionByZero()
        return a / b
    results = {"<": a < b, "<=": a <= b, ">": a > b, ">=": a >= b, "==": a == b, "<>": not (a == b)}
    return 1.0 if results[op] else 0.0


def expressions(count):
    r = random.Random(127)
    for _ in range(count):
        text, node = gen(r, r.randint(1, 5))
        try:
            result = text_of(evaluate(node))
        except DivisionByZero:
            result = "error"
        print(f"{text}\t{result}")


def number_text(r):
    k = r.randint(0, 9)
    spaces = ["", " ", "  ", "\t", "\n", "\u00a0", "\u2003", "\u3000"]
    if k == 0:
        body = r.choice(["inf", "infinity", "nan"])
        body = "".join(c.upper() if r.random() < 0.5 else c for c in body)
    elif k == 1:
        body = r.choice(["", ".", "e5", "1e", "1e+", "--1", "+-1", "1.2.3", "0x10", "1,000", "abc", "1 2", "١٢"])
    elif k == 2:
        body = f"{r.randint(0, 99)}_{r.randint(0, 99)}"
    else:
        digits = "".join(r.choice("0123456789") for _ in range(r.randint(0, 6)))
        frac = "".join(r.choice("0123456789") for _ in range(r.randint(0, 4)))
        body = digits
        if r.random() < 0.6:
            body += "." + frac
        if r.random() < 0.4:
            body += r.choice("eE") + r.choice(["", "+", "-"]) + str(r.randint(0, 400))
    if r.random() < 0.5:
        body = r.choice(["+", "-"]) + body
    return r.choice(spaces) + body + r.choice(spaces)


def numbers(count):
    r = random.Random(1270)
    for _ in range(count):
        text = number_text(r)
        try:
            value = float(text) if "_" not in text and text.strip().isascii() else 0.0
        except ValueError:
            value = 0.0
        print(f"{text.encode('utf-8').hex()}\t{repr(value)}")


if __name__ == "__main__":
    {"expressions": expressions, "numbers": numbers}[sys.argv[1]](int(sys.argv[2]))

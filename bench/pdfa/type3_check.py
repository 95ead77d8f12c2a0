#!/usr/bin/python3
"""Type 3 fonts of a PDF as PDF/A wants them, read independently with pikepdf:

    bench/pdfa/type3_check.py FILE...

For every Type 3 font: each glyph procedure's first operator is d0 or d1;
each /Widths entry whose code selects a procedure (through /Differences)
equals that procedure's wx rounded half away from zero; no /Differences
entry names .notdef when the font has a .notdef procedure (entries naming
a .notdef the font has no procedure for draw nothing; they are listed as
notes). Prints one line per file; exit 1 on any fault, 77 when
pikepdf is missing.
"""
import math
import sys

try:
    import pikepdf
except ImportError:
    print("SKIP: python3-pikepdf missing")
    sys.exit(77)


def rounded(value):
    v = float(value)
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def differences(font):
    enc = font.get("/Encoding")
    out = {}
    if not isinstance(enc, pikepdf.Dictionary):
        return out
    code = 0
    for item in enc.get("/Differences", []):
        if isinstance(item, pikepdf.Name):
            out[code] = str(item)[1:]
            code += 1
        else:
            code = int(item)
    return out


def check_font(font, faults, notes, where):
    procs = font.get("/CharProcs")
    if not isinstance(procs, pikepdf.Dictionary):
        return 0
    widths_of = {}
    for name, stream in procs.items():
        try:
            ops = pikepdf.parse_content_stream(stream)
        except Exception as e:  # a procedure a reader cannot parse is a fault too
            faults.append(f"{where} {name}: unreadable ({e})")
            continue
        if not ops or str(ops[0].operator) not in ("d0", "d1"):
            first = str(ops[0].operator) if ops else "nothing"
            faults.append(f"{where} {name}: starts with {first}")
            continue
        operands = ops[0].operands
        if operands:
            widths_of[name[1:]] = rounded(operands[0])
    diffs = differences(font)
    # A .notdef entry draws a .notdef glyph only when the font has a
    # procedure of that name; without one the code draws nothing at all,
    # and the entry is listed apart.
    notdef = [code for code, name in diffs.items() if name == ".notdef"]
    if notdef and "/.notdef" in procs:
        faults.append(f"{where}: /Differences names the .notdef procedure at {notdef}")
    elif notdef:
        notes.append(f"{where}: /Differences names .notdef, which has no procedure, at {notdef}")
    first = int(font.get("/FirstChar", 0))
    for i, w in enumerate(font.get("/Widths", [])):
        name = diffs.get(first + i)
        if name is None or name not in widths_of:
            continue
        if rounded(w) != widths_of[name]:
            faults.append(f"{where} code {first + i} /{name}: /Widths {float(w):g}, procedure {widths_of[name]}")
    return 1


def main(paths):
    bad = False
    for path in paths:
        faults = []
        notes = []
        fonts = 0
        with pikepdf.open(path) as pdf:
            for obj in pdf.objects:
                if isinstance(obj, pikepdf.Dictionary) and obj.get("/Subtype") == "/Type3":
                    fonts += check_font(obj, faults, notes, f"{obj.objgen[0]} 0 R")
        print(f"{path}: {fonts} Type 3 fonts, {len(faults)} faults")
        for f in faults[:20]:
            print("  " + f)
        for n in notes:
            print("  note: " + n)
        bad = bad or bool(faults)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

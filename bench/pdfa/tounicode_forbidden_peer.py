#!/usr/bin/env python3
"""The "tounicode_forbidden" step on real files, judged through qpdf.

   tounicode_forbidden_peer.py scan FILE...        files whose font ToUnicode maps hold a forbidden value
   tounicode_forbidden_peer.py compare IN OUT      line diff of those maps before and after conversion

qpdf (--json, streams decoded) reads both files; fonts are matched by
/BaseFont and their order. A line that changed must have held a forbidden
value (U+0000, U+FEFF, U+FFFE, U+FFFF, a lone surrogate) or belong to a
bfrange block that held one (such a block is rebuilt in entry-line form).
Exit 1 when another line changed, 77 when qpdf is missing.
"""
import base64, difflib, json, re, shutil, subprocess, sys

FORBIDDEN = {0x0000, 0xFEFF, 0xFFFE, 0xFFFF}
HEX = re.compile(rb"<([^<>]*)>")


def load(path):
    out = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                          "--decode-level=generalized", path], capture_output=True)
    if not out.stdout:
        return None
    # qpdf writes a name or string that is not UTF-8 as its raw bytes.
    return json.loads(out.stdout.decode("utf-8", "replace"))["qpdf"][1]


def units(h):
    h = re.sub(rb"\s", b"", h)
    if not h or len(h) % 4:
        return None
    try:
        return [int(h[i:i + 4], 16) for i in range(0, len(h), 4)]
    except ValueError:
        return None


def bad_units(u):
    i = 0
    while i < len(u):
        if 0xD800 <= u[i] <= 0xDBFF and i + 1 < len(u) and 0xDC00 <= u[i + 1] <= 0xDFFF:
            i += 2
            continue
        if u[i] in FORBIDDEN or 0xD800 <= u[i] <= 0xDFFF:
            return True
        i += 1
    return False


def forbidden_lines(data):
    """Indexes of lines holding a forbidden value, and of lines in bfrange blocks holding one."""
    lines = data.split(b"\n")
    direct, blocks, mode, block = set(), set(), None, []
    for n, raw in enumerate(lines):
        t = raw.strip()
        if t.endswith(b"beginbfchar"):
            mode = "char"; continue
        if t.endswith(b"beginbfrange"):
            mode, block, block_bad = "range", [n], False; continue
        if t in (b"endbfchar",):
            mode = None; continue
        if t == b"endbfrange" and mode == "range":
            block.append(n)
            if block_bad:
                blocks.update(block)
            mode = None; continue
        if mode == "char":
            for k, h in enumerate(HEX.findall(raw)):
                u = units(h)
                if k % 2 == 1 and u and bad_units(u):
                    direct.add(n)
        elif mode == "range":
            block.append(n)
            hs = HEX.findall(raw)
            if len(hs) >= 3:
                u = units(hs[2])
                try:
                    span = int(hs[1], 16) - int(hs[0], 16)
                except ValueError:
                    continue
                if u and (bad_units(u) or not range_fine(u, span)):
                    direct.add(n); block_bad = True
                if "[" in raw.decode("latin-1") and any(bad_units(units(h) or []) for h in hs[2:]):
                    direct.add(n); block_bad = True
    return lines, direct, blocks


def range_fine(u, span):
    """Whether every value of an incrementing range is allowed: a surrogate
    pair's low half must stay a low surrogate, a single unit must stay good."""
    if len(u) >= 2 and 0xD800 <= u[-2] <= 0xDBFF and 0xDC00 <= u[-1] <= 0xDFFF:
        return u[-1] + span <= 0xDFFF
    return all(good(u[-1] + k) for k in range(0, min(span, 0x10000) + 1))


def good(v):
    return 1 <= v <= 0xFFFF and not (0xD800 <= v <= 0xDFFF) and v not in FORBIDDEN


def font_maps(objects):
    """(BaseFont, ToUnicode object number, decoded data) per font, in object order."""
    out = []
    def number(key):
        parts = key[4:].split()
        return (int(parts[0]), int(parts[1])) if key.startswith("obj:") and len(parts) == 3 else (0, 0)

    for key in sorted(objects, key=number):
        value = objects[key].get("value")
        if not isinstance(value, dict) or "/Subtype" not in value or "/ToUnicode" not in value:
            continue
        ref = value["/ToUnicode"]
        if not isinstance(ref, str) or not ref.endswith(" R"):
            continue
        target = objects.get("obj:" + ref)
        if not target or "stream" not in target or "data" not in target["stream"]:
            continue
        out.append((value.get("/BaseFont", ""), ref, base64.b64decode(target["stream"]["data"])))
    return out


def main():
    if not shutil.which("qpdf"):
        print("SKIP: qpdf missing"); return 77
    if sys.argv[1] == "scan":
        for path in sys.argv[2:]:
            objects = load(path)
            if objects is None:
                continue
            seen, n = set(), 0
            for _, ref, data in font_maps(objects):
                if ref in seen:
                    continue
                seen.add(ref)
                if forbidden_lines(data)[1]:
                    n += 1
            if n:
                print(f"{n}\t{path}")
        return 0
    before, after = load(sys.argv[2]), load(sys.argv[3])
    a, b = font_maps(before), font_maps(after)
    by_name = {}
    for name, ref, data in b:
        by_name.setdefault(name, []).append((ref, data))
    streams = changed = other = forbidden = 0
    seen = set()
    for name, ref, data in a:
        lines, direct, blocks = forbidden_lines(data)
        if ref in seen or not direct:
            continue
        seen.add(ref)
        candidates = by_name.get(name, [])
        if not candidates:
            print(f"  {name} {ref}: no font of that name in the output"); other += 1; continue
        new = candidates.pop(0)[1].split(b"\n")
        streams += 1
        forbidden += len(direct)
        for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, lines, new, autojunk=False).get_opcodes():
            if op == "equal":
                continue
            changed += max(i2 - i1, j2 - j1)
            for n in range(i1, i2):
                if n not in direct and n not in blocks and lines[n].strip():
                    other += 1
                    print(f"  {name} {ref} line {n + 1} changed without a forbidden value: {lines[n][:80]!r}")
        if left := len(forbidden_lines(b"\n".join(new))[1]):
            other += left
            print(f"  {name} {ref}: {left} lines with forbidden values left")
    print(f"{sys.argv[2]}: {streams} maps with {forbidden} forbidden lines, {changed} lines changed, {other} problems")
    return 1 if other else 0


sys.exit(main())

#!/usr/bin/python3
"""learned-dump against learned-features: every dumped row equals, bit for bit,
the vector learned-features prints for the same line (the line vector, the
line row or the caption row), the TSV names each row's page, block and line,
the labels follow the word labels, lines without labels are left out and
counted, and refusals write nothing.

    learned_dump.py TOOL FIXTURE.pdf...
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
FIXTURES = sys.argv[2:]
failures = 0


def fail(msg):
    global failures
    failures += 1
    print("FAIL:", msg)


def read_npy(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x93NUMPY\x01\x00", "magic and version 1.0"
    n = struct.unpack("<H", data[8:10])[0]
    header = data[10:10 + n].decode("latin1")
    assert (10 + n) % 64 == 0 and header.endswith("\n"), "header padded to 64 bytes"
    meta = eval(header, {"__builtins__": {}}, {"False": False, "True": True})  # a dict literal
    assert meta["descr"] == "<f8" and meta["fortran_order"] is False
    rows, cols = meta["shape"]
    body = data[10 + n:]
    assert len(body) == rows * cols * 8, "body size"
    values = struct.unpack("<%dd" % (rows * cols), body)
    return [values[r * cols:(r + 1) * cols] for r in range(rows)], cols


def bits(v):
    return struct.pack("<d", v)


def run(*args, ok=True):
    r = subprocess.run([TOOL, *args], capture_output=True, text=True)
    if ok and r.returncode != 0:
        fail(f"{' '.join(args)} exited {r.returncode}: {r.stderr}")
    return r


WIDTH = {"line_classes": 105, "heading_lines": 105, "caption_lines": 109, "list_opens": 23}
FIELD = {"line_classes": "row", "heading_lines": "row", "caption_lines": "caption_row", "list_opens": "vector"}

with tempfile.TemporaryDirectory() as work:
    for pdf in FIXTURES:
        name = os.path.splitext(os.path.basename(pdf))[0]
        # Word labels of our own, line by line (the fixture has no structure
        # tree): of each page's text lines in page order, line n is a
        # heading when n % 4 == 0, a caption when 1, unlabelled when 2, and
        # text opening a list item (its first word the item's marker) when 3.
        plain = os.path.join(work, name + ".plain.jsonl")
        run("learned-labels", pdf, plain)
        feats = [json.loads(l) for l in run("learned-features", pdf, "--json").stdout.splitlines()]
        lines = {(r["page"], r["block"], r["line"]): r for r in feats if r["record"] == "line"}
        kinds = {(r["page"], r["block"]): r["kind"] for r in feats if r["record"] == "block"}
        role = {}
        n_on_page = {}
        for (page, b, l), rec in lines.items():
            n = n_on_page.get(page, 0)
            n_on_page[page] = n + 1
            role[(page, b, l)] = n % 4
        by_page = {}
        with open(plain) as f:
            for line in f:
                w = json.loads(line)
                by_page.setdefault(w["page"], []).append(w)
        for (page, b, l), rec in lines.items():
            r_ = role[(page, b, l)]
            for k, i in enumerate(rec["words"]):
                w = by_page[page][i]
                w["label"] = ["heading", "caption", None, "text"][r_]
                if r_ == 3:
                    w["list"] = {"item": 1000 * page + l, "marker": k == 0}
                    w["label"] = "list_item"
        labels = os.path.join(work, name + ".jsonl")
        with open(labels, "w") as out:
            for page in sorted(by_page):
                for w in by_page[page]:
                    out.write(json.dumps(w) + "\n")
        if not lines:
            fail(f"{name}: learned-features printed no lines")
            continue
        for model, width in WIDTH.items():
            out = os.path.join(work, f"{name}-{model}")
            r = run("learned-dump", pdf, "--labels", labels, "--model", model, out, "--document", "seed-009/" + name)
            rows, cols = read_npy(out + ".npy")
            with open(out + ".tsv") as f:
                tsv = [l.rstrip("\n").split("\t") for l in f]
            if tsv[0] != ["document", "page", "key", "label", "weight"]:
                fail(f"{model}: TSV header {tsv[0]}")
            tsv = tsv[1:]
            if cols != width or len(rows) != len(tsv) or not rows:
                fail(f"{name} {model}: {len(rows)} rows of {cols} against {len(tsv)} TSV lines")
                continue
            scored = {
                "line_classes": lambda k: True,
                "heading_lines": lambda k: k in ("heading", "paragraph", "table_cell"),
                "caption_lines": lambda k: k == "paragraph",
                "list_opens": lambda k: k in ("paragraph", "list_item"),
            }[model]
            expected_keys = [key for key in lines if scored(kinds[key[:2]]) and role[key] != 2]
            unlabelled = sum(1 for key in lines if scored(kinds[key[:2]]) and role[key] == 2)
            if f"{unlabelled} lines without a label" not in r.stdout:
                fail(f"{name} {model}: expected {unlabelled} lines without a label: {r.stdout}")
            if [(int(p), *map(int, k.split(":"))) for _, p, k, _, _ in tsv] != expected_keys:
                fail(f"{name} {model}: the rows are not the scored, labelled lines in page order")
            for row, (doc, page, key, label, weight) in zip(rows, tsv):
                b, l = map(int, key.split(":"))
                rec = lines.get((int(page), b, l))
                if doc != "seed-009/" + name or weight != "1" or rec is None:
                    fail(f"{model}: bad TSV line {doc} {page} {key} {weight}")
                    continue
                want = [float.fromhex(v) for v in rec[FIELD[model]]]
                if [bits(v) for v in want] != [bits(v) for v in row]:
                    fail(f"{name} {model} page {page} line {key}: the row differs from learned-features")
                r_ = role[(int(page), b, l)]
                expect = {
                    "line_classes": {0: 1, 1: 0, 3: 2}[r_],
                    "heading_lines": int(r_ == 0),
                    "caption_lines": int(r_ == 1),
                    "list_opens": int(r_ == 3),
                }[model]
                if int(label) != expect:
                    fail(f"{name} {model} {page} {key}: label {label}, expected {expect}")
            print(f"{name} {model}: {len(rows)} rows equal learned-features; {r.stdout.strip()}")

    # A page whose words differ from the labels is left out whole; lines
    # on a page the twin check listed are left out and counted.
    pdf = FIXTURES[-1]
    with open(labels) as f:
        words = [json.loads(l) for l in f]
    for variant, expect in (("changed", "1 pages whose words differ"), ("twin", "lines on pages the twin check")):
        path = os.path.join(work, variant + ".jsonl")
        with open(path, "w") as f:
            for k, w in enumerate(words):
                w = dict(w)
                if variant == "changed" and k == 0:
                    w["text"] += "x"
                if variant == "twin" and w["page"] == 1:
                    w["twin_differs"] = True
                f.write(json.dumps(w) + "\n")
        r = run("learned-dump", pdf, "--labels", path, "--model", "line_classes", os.path.join(work, variant))
        if expect not in r.stdout or (variant == "twin" and " 0 lines on pages the twin check" in r.stdout):
            fail(f"{variant}: {r.stdout.strip()}")

    pdf = FIXTURES[0]
    out = os.path.join(work, "refused")
    for args, code, text in [
        (["--labels", labels, "--model", "tables", out], 2, "unknown model tables"),
        (["--model", "list_opens", out], 2, "needs FILE, --labels LABELS.jsonl, --model NAME and OUT"),
        (["--labels", os.path.join(work, "missing.jsonl"), "--model", "list_opens", out], 1, "cannot read"),
        (["--labels", pdf, "--model", "list_opens", out], 1, "line 1: not a word label"),
        (["--labels", labels, "--model", "list_opens", "--figures", "some", out], 2, "--figures takes all or images"),
    ]:
        r = run("learned-dump", pdf, *args, ok=False)
        if r.returncode != code or text not in r.stderr:
            fail(f"{args}: exit {r.returncode}, {r.stderr.strip()}")
        if any(os.path.exists(out + s) for s in (".npy", ".tsv", ".npy.part", ".tsv.part")):
            fail(f"{args}: a refused run wrote a file")

sys.exit(1 if failures else 0)

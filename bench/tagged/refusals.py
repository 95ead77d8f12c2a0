#!/usr/bin/env python3
"""Crafted structure trees that the tagged pass must refuse.

refusals.py --tool PATH --report PATH --out DIR TAGGED.pdf

Uncompresses the tagged document with `qpdf --qdf`, edits its structure
tree (or page content) seven ways with plain text edits, repairs the file
with `fix-qdf`, and for each crafted file checks that `folivane-tool blocks
--json --tagged` prints exactly what `folivane-tool blocks --json` prints
(byte for byte) and which refusal checks `tagged_report` says fired:

- duplicate: the second content element claims the first one's MCID;
- reversed: every /K array of the tree in reverse order;
- headings: every element that claims content becomes an H1;
- empty: twice as many empty elements as the tree had appended to the top element;
- dangling: every MCID of the tree moved past the ones drawn;
- coverage: the tags of every page but the first dropped: from the content
  streams, and the elements that claimed them taken out of the tree;
- nothing: no element claims any MCID.

The untouched document is checked too: its tree must be accepted.
"""
import argparse
import os
import re
import subprocess
import sys

OBJ = re.compile(rb"(\n(\d+) 0 obj\n)(.*?)(\nendobj)", re.S)


def objects(data):
    return [(m.start(3), m.end(3), int(m.group(2)), m.group(3)) for m in OBJ.finditer(data)]


def edit_objects(data, fn):
    """fn(number, body) -> new body or None; applied to every object."""
    out = bytearray()
    last = 0
    for start, end, number, body in objects(data):
        new = fn(number, body)
        if new is None:
            continue
        out += data[last:start] + new
        last = end
    out += data[last:]
    return bytes(out)


def is_elem(body):
    return b"/Type /StructElem" in body


K_ARRAY = re.compile(rb"/K \[\n(.*?)\n\s*\]", re.S)
K_INT = re.compile(rb"/K (\d+)\n")


def k_items(body):
    """The items of /K: integers, references and whole inline dictionaries (MCR)."""
    m = K_ARRAY.search(body)
    if not m:
        m = K_INT.search(body)
        return [m.group(1)] if m else []
    items = []
    current = []
    depth = 0
    for line in m.group(1).split(b"\n"):
        text = line.strip()
        if not text:
            continue
        if depth == 0 and not text.startswith(b"<<"):
            items.append(text)
            continue
        current.append(text)
        depth += text.count(b"<<") - text.count(b">>")
        if depth == 0:
            items.append(b"\n".join(current))
            current = []
    return items


def is_mcr(item):
    return item.startswith(b"<<") and b"/MCID" in item


def claims(items):
    return [i for i in items if re.fullmatch(rb"\d+", i) or is_mcr(i)]


def set_k(body, items):
    text = b"/K [\n" + b"".join(b"    " + i + b"\n" for i in items) + b"  ]"
    if K_ARRAY.search(body):
        return K_ARRAY.sub(lambda _: text, body, count=1)
    if K_INT.search(body):
        return K_INT.sub(lambda _: text + b"\n", body, count=1)
    return body.replace(b"<<\n", b"<<\n  " + text + b"\n", 1)


def ints(items):
    return [i for i in items if re.fullmatch(rb"\d+", i)]


def craft(kind, data):
    if kind == "duplicate":
        first = {}

        def fn(n, body):
            if not is_elem(body):
                return None
            items = k_items(body)
            mcids = ints(items)
            pg = re.search(rb"/Pg (\d+ 0 R)", body)
            if not mcids or not pg:
                return None
            if pg.group(1) not in first:
                first[pg.group(1)] = mcids[0]
                return None
            if first[pg.group(1)] is None:
                return None
            items[items.index(mcids[0])] = first[pg.group(1)]
            first[pg.group(1)] = None  # once
            return set_k(body, items)
        return edit_objects(data, fn)
    if kind == "reversed":
        def fn(n, body):
            if not (is_elem(body) or b"/Type /StructTreeRoot" in body):
                return None
            items = k_items(body)
            return set_k(body, items[::-1]) if len(items) > 1 else None
        return edit_objects(data, fn)
    if kind == "headings":
        def fn(n, body):
            if not is_elem(body) or not claims(k_items(body)):
                return None
            return re.sub(rb"/S /[^\s/<>\[\]]+", b"/S /H1", body, count=1)
        return edit_objects(data, fn)
    if kind == "nothing" or kind == "dangling":
        def fn(n, body):
            if not is_elem(body):
                return None
            items = k_items(body)
            if not claims(items):
                return None
            if kind == "nothing":
                return set_k(body, [i for i in items if i not in claims(items)])

            def moved(i):
                if re.fullmatch(rb"\d+", i):
                    return str(int(i) + 100000).encode()
                return re.sub(rb"/MCID (\d+)", lambda m: b"/MCID %d" % (int(m.group(1)) + 100000), i)
            return set_k(body, [moved(i) for i in items])
        return edit_objects(data, fn)
    if kind == "empty":
        count = data.count(b"/Type /StructElem")
        numbers = [n for _, _, n, _ in objects(data)]
        first_new = max(numbers) + 1
        top = None
        for _, _, n, body in objects(data):
            if b"/Type /StructTreeRoot" in body:
                top = k_items(body)[0]
        top_number = int(top.split()[0])
        new_refs = [f"{first_new + i} 0 R".encode() for i in range(2 * count + 2)]

        def fn(n, body):
            if n != top_number:
                return None
            return set_k(body, k_items(body) + new_refs)
        data = edit_objects(data, fn)
        extra = b"".join(f"{first_new + i} 0 obj\n<<\n  /S /Span\n  /Type /StructElem\n>>\nendobj\n\n".encode()
                         for i in range(2 * count + 2))
        at = data.rindex(b"\nxref\n")
        return data[:at + 1] + extra + data[at + 1:]
    if kind == "coverage":
        # Every page but the first loses its tags: the marked content of its
        # content streams, and the elements that claimed it leave the tree.
        pages = re.findall(rb"%% Page (\d+)\n%% Original object ID: \d+ \d+\n(\d+) 0 obj\n<<(.*?)\n>>", data, re.S)
        later_pages = set()
        later_streams = set()
        for page, number, body in pages:
            if int(page) > 1:
                later_pages.add(number)
                contents = re.search(rb"/Contents ([^/]*)", body).group(1)
                later_streams.update(int(n) for n in re.findall(rb"(\d+) 0 R", contents))
        dropped = set()
        for _, _, n, body in objects(data):
            pg = re.search(rb"/Pg (\d+) 0 R", body)
            if is_elem(body) and claims(k_items(body)) and pg and pg.group(1) in later_pages:
                dropped.add(b"%d 0 R" % n)

        def fn(n, body):
            if n in later_streams and b"stream\n" in body:
                return re.sub(rb"/[A-Za-z0-9_]+\s*<<\s*/MCID \d+\s*>>\s*BDC", b"/Span BMC", body)
            if is_elem(body) or b"/Type /StructTreeRoot" in body:
                items = k_items(body)
                kept = [i for i in items if i not in dropped]
                return set_k(body, kept) if len(kept) != len(items) else None
            return None
        return edit_objects(data, fn)
    raise ValueError(kind)


def run(cmd):
    return subprocess.run(cmd, capture_output=True, check=True).stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--report", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("pdf")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    qdf = os.path.join(args.out, "base.qdf.pdf")
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", args.pdf, qdf], check=True)
    base = open(qdf, "rb").read()
    failed = 0
    for kind in ["none", "duplicate", "reversed", "headings", "empty", "dangling", "coverage", "nothing"]:
        raw = base if kind == "none" else craft(kind, base)
        edited = os.path.join(args.out, f"{kind}.edited.pdf")
        final = os.path.join(args.out, f"{kind}.pdf")
        open(edited, "wb").write(raw)
        with open(final, "wb") as f:
            subprocess.run(["fix-qdf", edited], stdout=f, check=True)
        report = run([args.report, final]).decode().strip().split("\t")
        plain = run([args.tool, "blocks", final, "--json"])
        tagged = run([args.tool, "blocks", final, "--json", "--tagged"])
        same = plain == tagged
        verdict, fired = report[1], report[2]
        ok = (kind == "none" and verdict == "accepted") or (kind != "none" and verdict == "refused" and same)
        failed += not ok
        print(f"{kind}\t{verdict}\t{fired}\tblocks {'identical' if same else 'differ'}\t{'ok' if ok else 'FAIL'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

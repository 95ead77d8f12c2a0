#!/usr/bin/python3
"""learned-dump against learned-features: every dumped row equals, bit for bit,
the vector learned-features prints for the same line (the line vector, the
line row or the caption row); the line vectors, style and figure values
agree with ones worked out here from the words, blocks and regions; the TSV names each row's page,
block and line,
the labels follow the word labels, lines without labels are left out and
counted, and refusals write nothing.

    learned_dump.py TOOL FIXTURE.pdf...
"""
import json
import math
import os
import struct
import unicodedata
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
# The shipped line-class model, when there is one, fills the list-item
# rows' last three values.
LINE_CLASS_MODEL = os.path.exists(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "libs", "pdf-engine", "models",
                 "line_classes.model"))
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


def picture_pdf(path):
    """One page: two paragraph lines, a picture, a caption under it and a
    vector drawing (a filled box and a line) beside it."""
    content = (b"BT /F 11 Tf 72 700 Td (A paragraph line above the picture runs on.) Tj ET\n"
               b"BT /F 11 Tf 72 686 Td (Its second line ends here.) Tj ET\n"
               b"q 200 0 0 150 72 520 cm /Im Do Q\n"
               b"BT /F 9 Tf 72 505 Td (Figure 1: The caption under the picture.) Tj ET\n"
               b"q 0.8 0.85 0.95 rg 320 520 150 100 re f 0 0 0 RG 330 530 m 460 610 l S 325 525 20 20 re f Q\n"
               b"BT /F 11 Tf 72 300 Td (A paragraph far below both.) Tj ET\n")
    pixels = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128])
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F 5 0 R >> /XObject << /Im 6 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        b"/Length %d >>\nstream\n" % len(pixels) + pixels + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.7\n")
    where = []
    for i, body in enumerate(objects, 1):
        where.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    start = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in where)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, start)
    with open(path, "wb") as f:
        f.write(out)


def stripped(font):
    name = font or ""
    if len(name) > 6 and name[6] == "+" and all("A" <= c <= "Z" for c in name[:6]):
        return name[7:]
    return name


def font_weight(font, bold):
    n = stripped(font).lower()
    for parts, w in ((("extralight", "ultralight"), 200), (("semibold", "demibold"), 600),
                     (("extrabold", "ultrabold"), 800), (("hairline", "thin"), 100), (("light",), 300),
                     (("medium",), 500), (("demi",), 600), (("heavy",), 800), (("black",), 900), (("bold",), 700),
                     (("book", "regular"), 400), (("roman", "normal"), 400)):
        if any(part in n for part in parts):
            return w
    return 700 if bold else 400


def family(name):
    cut = [i for i, c in enumerate(name) if c in ",-"]
    return name[:cut[0]] if cut else name


def size_key(v):
    x = v * 10
    return 0 if x != x else int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def page_styles(words, lines):
    """The five style values of each line, worked out from the words
    learned-features prints (dicts keep the order of first occurrence, and
    max() takes the first of equal counts, as the tallies do)."""
    styles, sized, total = {}, {}, 0
    for w in words:
        k = (stripped(w["font"]), json.dumps(w["color"]))
        styles[k] = styles.get(k, 0) + len(w["text"])
        ks = k + (size_key(float.fromhex(w["size"])),)
        sized[ks] = sized.get(ks, 0) + len(w["text"])
        total += len(w["text"])
    body = max(styles.items(), key=lambda kv: kv[1])[0] if total else ("", "null")
    body_weight = next((font_weight(w["font"], w["bold"]) for w in words if stripped(w["font"]) == body[0]), 400)
    out = []
    for ws in lines:
        n = max(sum(len(w["text"]) for w in ws), 1)
        own = {}
        for w in ws:
            k = (stripped(w["font"]), json.dumps(w["color"]), size_key(float.fromhex(w["size"])))
            own[k] = own.get(k, 0) + len(w["text"])
        top = max(own.items(), key=lambda kv: kv[1])[0]
        out.append(((sum(font_weight(w["font"], w["bold"]) * len(w["text"]) for w in ws) / n - body_weight) / 100,
                    sum(len(w["text"]) for w in ws if json.dumps(w["color"]) != body[1]) / n,
                    sum(len(w["text"]) for w in ws if stripped(w["font"]) != body[0]) / n,
                    sum(len(w["text"]) for w in ws if family(stripped(w["font"])) != family(body[0])) / n,
                    sized.get(top, 0) / total if total else 0.0))
    return out


# The line vector, value by value, for the check below.
NaN = float("nan")
FIGURE_SIGNS = "#$%+=\u00a2\u00a3\u00a5\u2030\u20ac:"
BULLETS = "\u2022\u2023\u2043\u2219\u00b7\u25aa\u25ab\u25a0\u25a1\u25cf\u25cb\u25e6\u25c6\u25c7\u2756\u2713\u2714"


def roman(t):
    return 1 <= len(t) <= 6 and all(c in "ivxlcIVXLC" for c in t)


def enumerator(t):
    digits = 1 <= len(t) <= 3 and all(c in "0123456789" for c in t)
    return digits or (len(t) == 1 and t.isascii() and t.isalpha()) or roman(t)


def marker(t):
    if not t:
        return None
    if t[0] in FIGURE_SIGNS:
        return "figure"
    if (len(t) <= 2 and t[0] in BULLETS) or t in ("-", "\u2013", "\u2014"):
        return "bullet"
    if len(t) >= 2 and t[0] == "(" and t[-1] == ")":
        if enumerator(t[1:-1]):
            return "ordered"
    elif len(t) >= 2 and t[0] == "[" and t[-1] == "]":
        inner = t[1:-1]
        return "ordered" if 1 <= len(inner) <= 3 and inner.isdigit() and inner.isascii() else None
    if t[-1] in ").":
        core = t[:-1]
        core = core[1:] if core.startswith("(") else core
        if enumerator(core):
            return "ordered"
    return None


def cont(t):
    t = t.rstrip()
    if not t:
        return 0.0
    if t[-1] in ",-:;\u2013\u2014":
        return 1.0
    return float(t.split()[-1] in ("and", "the", "or", "of", "to"))


def alnum(c):
    return unicodedata.category(c)[0] in "LN" or c.isalpha()


def rhe(x):
    """Rounded half to even."""
    r = math.floor(x)
    if x - r > 0.5 or (x - r == 0.5 and r % 2 != 0):
        r += 1
    return int(r)


def close(a, b):
    return (a != a and b != b) or a == b or abs(a - b) <= 1e-12 * max(1, abs(b))


def line_vectors(feats):
    """The 23 values of every line, worked out from the records
    learned-features prints: (page, block, line) -> values."""
    out = {}
    pages = {}
    for r in feats:
        d = pages.setdefault(r["page"], {"words": [], "lines": [], "blocks": [], "body": None})
        if r["record"] == "page":
            d["body"] = float.fromhex(r["body_size"])
        elif r["record"] in ("word", "line", "block"):
            d[r["record"] + "s"].append(r)
    for p, d in pages.items():
        W, B, body = d["words"], d["blocks"], d["body"] or 1.0
        heads = {}
        for l in d["lines"]:
            f = W[l["words"][0]]
            k = (f["text"], rhe(float.fromhex(f["bbox"][0])))
            heads[k] = heads.get(k, 0) + 1
        by_block = {}
        for l in d["lines"]:
            by_block.setdefault(l["block"], []).append(l)
        for b, ls in by_block.items():
            blk = B[b]
            box = [float.fromhex(v) for v in blk["bbox"]]
            bsize = float.fromhex(blk["size"])
            bw = box[2] - box[0]
            bw = 1.0 if bw != bw else max(bw, 1.0)
            before = B[b - 1]["text"].strip() if b > 0 else ""
            colon = NaN if b == 0 else float(before.endswith(":"))
            prev = None
            for k, l in enumerate(ls):
                ws = [W[i] for i in l["words"]]
                bb = [[float.fromhex(v) for v in w["bbox"]] for w in ws]
                sizes = sorted(float.fromhex(w["size"]) for w in ws)
                size = sizes[len(sizes) // 2] or 1.0
                left, right = min(x[0] for x in bb), max(x[2] for x in bb)
                bottom, top = min(x[1] for x in bb), max(x[3] for x in bb)
                t = ws[0]["text"]
                m = marker(t)
                v = [NaN] * 23
                v[0], v[1], v[2] = float(m == "bullet"), float(m == "ordered"), float(m == "figure")
                v[3] = float(len(t))
                if len(ws) > 1:
                    v[4] = (bb[1][0] - bb[0][2]) / size
                    v[21] = max((bb[i][0] - bb[i - 1][2]) / size for i in range(1, len(ws)))
                v[5] = (left - box[0]) / size
                if prev:
                    pl, pr, pb, pt = prev
                    v[6], v[7] = (left - pl) / size, (box[2] - pr) / size
                    tt = pt.rstrip()
                    v[8] = float(bool(tt) and tt[-1] in ".!?")
                    v[9] = cont(pt)
                    v[15] = (pb - top) / size
                v[10], v[11] = (right - left) / bw, size / body
                v[12] = sum(1 for w in ws if w["bold"]) / len(ws)
                v[13], v[14] = float(k), float(len(ls))
                v[16], v[20] = float(blk["kind"] == "list_item"), float(blk["kind"] == "table_cell")
                v[17] = (bsize if bsize != 0 else size) / body
                v[18] = 0.0
                if len(t) == 1:
                    v[18] = 1.0 if not alnum(t) else float(v[4] >= 0.4)
                v[19] = float(heads.get((t, rhe(bb[0][0])), 0))
                v[22] = colon
                out[(p, b, k)] = v
                prev = (left, right, bottom, " ".join(w["text"] for w in ws))
    return out


WIDTH = {"line_classes": 105, "heading_lines": 105, "caption_lines": 109, "list_opens": 23}
FIELD = {"line_classes": "row", "heading_lines": "row", "caption_lines": "caption_row", "list_opens": "vector"}

with tempfile.TemporaryDirectory() as work:
    picture_pdf(os.path.join(work, "figures-picture.pdf"))
    FIXTURES.append(os.path.join(work, "figures-picture.pdf"))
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
        # The line vectors, worked out here from the words and blocks.
        for k, want in line_vectors(feats).items():
            got = [float.fromhex(v) for v in lines[k]["vector"]]
            wrong = [i for i in range(23) if not close(got[i], want[i])]
            if wrong:
                fail(f"{name} line {k}: elements {wrong} are {[got[i] for i in wrong]}, worked out {[want[i] for i in wrong]}")
        # The style values, worked out here from the words.
        for page in {k[0] for k in lines}:
            words = [r for r in feats if r["record"] == "word" and r["page"] == page]
            keys = [k for k in lines if k[0] == page]
            want = page_styles(words, [[words[i] for i in lines[k]["words"]] for k in keys])
            for k, w in zip(keys, want):
                got = [float.fromhex(v) for v in lines[k]["style"]]
                if any(abs(a - b) > 1e-12 for a, b in zip(got, w)):
                    fail(f"{name} line {k}: style {got}, worked out {w}")
        # The figure values, worked out here from the page's regions and the
        # line's box: what the caption model reads at 105 to 108.
        figures = {r["page"]: [[float.fromhex(v) for v in b] for b in r["figures"]]
                   for r in feats if r["record"] == "page"}
        if name == "figures-picture" and not any(figures.values()):
            fail(f"{name}: no figure regions reached the learned entry")
        for (page, b, l), rec in lines.items():
            if "caption_row" not in rec:
                continue
            x0, y0, x1, y1 = (float.fromhex(v) for v in rec["bbox"])
            size = float.fromhex(rec["size"])
            m = size if size > 0 else 1.0
            got = [float.fromhex(v) for v in rec["caption_row"][105:]]
            if not figures[page]:
                want = [float("nan"), 0.0, 0.0, 0.0]
            else:
                d, up, down, touch = float("inf"), 0.0, 0.0, 0.0
                for f0, g0, f1, g1 in figures[page]:
                    gx, gy = max(f0 - x1, x0 - f1, 0.0), max(g0 - y1, y0 - g1, 0.0)
                    d = min(d, (gx * gx + gy * gy) ** 0.5 / m)
                    if min(x1, f1) > max(x0, f0):
                        up = 1.0 if 0 <= g0 - y1 <= 3 * m else up
                        down = 1.0 if 0 <= y0 - g1 <= 3 * m else down
                    touch = 1.0 if gx == 0 and gy == 0 else touch
                want = [d, up, down, touch]
            same = all((a != a and b != b) or abs(a - b) <= 1e-12 * max(1.0, abs(b)) for a, b in zip(got, want))
            if not same:
                fail(f"{name} page {page} line {b}:{l}: figure values {got}, worked out {want}")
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

        # The list-item table: one row per labelled paragraph or list-item
        # block, its block vector's first 24 values and its first line's
        # vector; the line-class values are NaN while no line-class model
        # is built in.
        out = os.path.join(work, f"{name}-list_item")
        r = run("learned-dump", pdf, "--labels", labels, "--model", "list_item", out, "--document", "seed-009/" + name)
        rows, cols = read_npy(out + ".npy")
        with open(out + ".tsv") as f:
            tsv = [l.rstrip("\n").split("\t") for l in f][1:]
        block_recs = {(b["page"], b["block"]): b for b in feats if b["record"] == "block"}
        roles_of = {}
        for (page, b, l) in lines:
            roles_of.setdefault((page, b), []).append(role[(page, b, l)])
        expected = [k for k, rec in block_recs.items()
                    if rec["kind"] in ("paragraph", "list_item") and any(x != 2 for x in roles_of.get(k, []))]
        if cols != 50 or [(int(p), int(k)) for _, p, k, _, _ in tsv] != expected or len(rows) != len(expected):
            fail(f"{name} list_item: {len(rows)} rows of {cols}, keys not the labelled paragraph and item blocks")
        for row, (doc, page, key, label, weight) in zip(rows, tsv):
            k = (int(page), int(key))
            want = [float.fromhex(v) for v in block_recs[k]["vector"][:24]]
            want += [float.fromhex(v) for v in lines[(k[0], k[1], 0)]["vector"]]
            if [bits(v) for v in want] != [bits(v) for v in row[:47]]:
                fail(f"{name} list_item page {page} block {key}: the row differs from learned-features")
            mean, top, first = row[47], row[48], row[49]
            if LINE_CLASS_MODEL:
                # The list-item probabilities of the block's lines: their
                # mean, their largest and the first line's.
                if not all(0.0 <= v <= 1.0 for v in (mean, top, first)) or top < mean or top < first:
                    fail(f"{name} list_item page {page} block {key}: line-class values {mean} {top} {first} "
                         "are not a mean, a largest and a first probability")
            elif not all(v != v for v in row[47:]):
                fail(f"{name} list_item page {page} block {key}: line-class values without a line-class model")
            labelled = [x for x in roles_of[k] if x != 2]
            if labelled == [3] and label != "1" or 3 not in labelled and label != "0":
                fail(f"{name} list_item page {page} block {key}: label {label} for line roles {roles_of[k]}")
        print(f"{name} list_item: {len(rows)} rows equal learned-features; {r.stdout.strip()}")

        # The same labels as the oracle of the line decisions: a caption
        # line of a paragraph becomes a caption, and no character is lost.
        def kinds_and_chars(*extra):
            out = run("blocks", "--json", pdf, *extra).stdout.splitlines()
            blocks = [json.loads(l) for l in out if l.strip()]
            return (sum(b["kind"] == "caption" for b in blocks),
                    sorted(c for b in blocks for c in b.get("text", "") if not c.isspace()))
        plain_captions, plain_chars = kinds_and_chars()
        oracle_captions, oracle_chars = kinds_and_chars("--learned", "on", "--stage", "7=1",
                                                        "--decision-labels", labels)
        caption_lines = any(r == 1 and kinds[k[:2]] == "paragraph" for k, r in role.items())
        if caption_lines and (oracle_captions <= plain_captions or oracle_chars != plain_chars):
            fail(f"{name}: the oracle made {oracle_captions} captions against {plain_captions}, "
                 f"characters {'kept' if oracle_chars == plain_chars else 'changed'}")
        elif caption_lines:
            print(f"{name}: the oracle's captions {plain_captions} -> {oracle_captions}, characters kept")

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

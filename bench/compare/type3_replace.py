#!/usr/bin/env python3
"""Words set in Type 3 fonts replaced by letters the font lacks.

For each document: the text runs (`folivane-tool runs`) of its first pages
with Type 3 fonts (pdffonts tells which) whose
font resource is a Type 3 font (read from qpdf's JSON of the page's
resources); of those, the first word of three letters or more that the span
list (`get_page_text_spans`) also holds (the longest; Type 3 fonts of real
files mostly set symbols and single letters, and a document whose Type 3
text is symbols alone has one of them replaced). The word is replaced through the
application core (`folivane-tool invoke ... replace_text_span`, then a full
save) by the first of a few candidate words that the answer says was set in
a substitute font (words of the same length in rare letters). The saved page is then read by `pdftotext` (the new word
must be there, and one occurrence of the old word fewer), `qpdf --check`, and
drawn by `mutool draw` at 150 dpi; the drawing is cut around the word's
place, and the cut from before the edit is put above the one after it in
DIR/<name>-p<page>.png for a look.

    bench/compare/type3_replace.py [--tool PATH] [--out DIR] [--pages N] PDF...

(--pages: how many of the pages that pdffonts finds Type 3 fonts on are
tried, 8 by default.)

Default documents: the dev corpus's files that pdffonts finds Type 3 fonts
in. Prints one line per document and the count that passed; exits 1 when one
did not. Needs qpdf, pdftotext, mutool and python3 with its standard library.
"""
import argparse
import json
import os
import re
import shutil
import sys
import zlib
import struct

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from core_invoke import invoke, run  # noqa: E402

CORPUS = str(corpus_root() / "real")
# Letters a subset Type 3 font is unlikely to hold.
POOL = "ZqXjQzJxVkWy"


def candidates(word):
    """Words of the word's length made of rare letters, capitals first."""
    out = []
    for k in range(len(POOL)):
        w = "".join(POOL[(k + i) % len(POOL)] for i in range(len(word)))
        if w != word and w not in out:
            out.append(w)
    return out[:8]


def type3_documents():
    found = []
    for base, _, names in os.walk(CORPUS):
        for name in sorted(names):
            if not name.endswith(".pdf"):
                continue
            path = os.path.join(base, name)
            code, out, _ = run(["pdffonts", "-l", "5", path], timeout=60)
            if code == 0 and re.search(r"\bType 3\b", out):
                found.append(path)
    return sorted(found)


def type3_pages(pdf, count, scanned=600):
    """The first `count` pages (from 1) that pdffonts finds a Type 3 font on."""
    code, out, _ = run(["pdfinfo", pdf], timeout=60)
    match = re.search(r"^Pages:\s+(\d+)", out, re.M)
    total = int(match.group(1)) if match else 0
    pages = []
    for page in range(1, min(total, scanned) + 1):
        code, out, _ = run(["pdffonts", "-f", str(page), "-l", str(page), pdf], timeout=60)
        if code == 0 and re.search(r"\bType 3\b", out):
            pages.append(page)
            if len(pages) == count:
                break
    return pages


def type3_resources(pdf, page):
    """The font resource names of the page (from 1) that name Type 3 fonts."""
    code, out, _ = run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", pdf])
    if code not in (0, 3):
        return set()
    data = json.loads(out)
    objects = data["qpdf"][1]
    pages = data["pages"]
    if page > len(pages):
        return set()

    def value(ref):
        if isinstance(ref, str) and ref.endswith(" R"):
            entry = objects.get("obj:" + ref)
            return entry.get("value") if entry else None
        return ref

    node = value(pages[page - 1]["object"])
    resources = None
    while node is not None and resources is None:
        resources = value(node.get("/Resources"))
        node = value(node.get("/Parent")) if resources is None else None
    fonts = value(resources.get("/Font")) if resources else None
    names = set()
    for name, ref in (fonts or {}).items():
        font = value(ref)
        if isinstance(font, dict) and font.get("/Subtype") == "/Type3":
            names.add(name.lstrip("/"))
    return names


def invoke_one(tool, pdf, save, *commands):
    """The answers by command name."""
    return {a["command"]: a for a in invoke(tool, pdf, commands, save=save)}, ""


def png_rows(path):
    """Width, height and RGB rows of a PNG that mutool wrote (8-bit RGB)."""
    data = open(path, "rb").read()
    pos, width, height, idat = 8, 0, 0, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = prev[x]
            c = prev[x - 3] if x >= 3 else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def write_png(path, width, rows):
    raw = b"".join(b"\0" + r for r in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def cut(png, box, dpi, page_height):
    """The part of the drawn page around box (x0, y0, x1, y1 in page points)."""
    width, height, rows = png_rows(png)
    s = dpi / 72.0
    x0 = max(0, int((box[0] - 60) * s))
    x1 = min(width, int((box[2] + 60) * s))
    y0 = max(0, int((page_height - box[3] - 20) * s))
    y1 = min(height, int((page_height - box[1] + 20) * s))
    return x1 - x0, [r[x0 * 3:x1 * 3] for r in rows[y0:y1]]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(ROOT, "build/release/bin/folivane-tool"))
    ap.add_argument("--out", default="/tmp/compare-type3-replace")
    ap.add_argument("--pages", type=int, default=8, help="Type 3 pages tried per document")
    ap.add_argument("pdfs", nargs="*")
    args = ap.parse_args()
    for peer in ("qpdf", "pdftotext", "mutool", "pdffonts", "pdfinfo"):
        if not shutil.which(peer):
            print(f"{peer} is not installed", file=sys.stderr)
            return 77
    os.makedirs(args.out, exist_ok=True)
    pdfs = args.pdfs or type3_documents()
    passed = 0
    for pdf in pdfs:
        name = os.path.splitext(os.path.basename(pdf))[0]
        verdict = "no Type 3 word found"
        for page in type3_pages(pdf, args.pages):
            fonts = type3_resources(pdf, page)
            if not fonts:
                continue
            code, out, _ = run([args.tool, "runs", pdf, "--page", str(page)])
            runs = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
            answers, _ = invoke_one(args.tool, pdf, None, ("get_page_text_spans", {"pageIndex": page - 1}))
            spans = answers.get("get_page_text_spans", {}).get("ok") or []
            # Runs are written without the spaces a TeX page leaves as moves:
            # a word of the span list counts when a Type 3 run holds it.
            # Type 3 fonts of real files mostly set symbols and single
            # letters (a graph's node names): the longest word that a Type 3
            # run begins, found by the run's origin among the span's
            # character boxes.
            word = span = box = None
            for r in runs:
                if r.get("font") not in fonts:
                    continue
                for s in spans:
                    bounds = s.get("charBounds") or []
                    if abs(s["y"] - r["y"]) > 1.0 or len(bounds) != len(s["text"]):
                        continue
                    at = next((i for i, b in enumerate(bounds) if abs(b[0] - r["x"]) < 0.5), None)
                    if at is None or s["text"][at].isspace():
                        continue
                    start, end = at, at
                    while start > 0 and s["text"][start - 1].isalnum():
                        start -= 1
                    while end < len(s["text"]) and s["text"][end].isalnum():
                        end += 1
                    w = s["text"][start:end]
                    if start == end:
                        # A symbol: taken only while no word is found.
                        w, end = s["text"][at], at + 1
                        if word:
                            continue
                    if not word or len(w) > len(word) or not word[0].isalnum():
                        word, span = w, s
                        box = [bounds[start][0], bounds[start][1], bounds[end - 1][2], bounds[end - 1][3]]
            if not word:
                continue
            for replacement in candidates(word):
                saved = os.path.join(args.out, f"{name}-p{page}.pdf")
                answers, _ = invoke_one(args.tool, pdf, saved, ("replace_text_span", {"request": {
                    "page_index": page - 1, "original_text": word, "replacement_text": replacement,
                    "anchor": {"x": box[0], "y": box[1], "width": box[2] - box[0], "height": box[3] - box[1]}}}))
                answer = answers.get("replace_text_span", {})
                ok = answer.get("ok") or {}
                if not ok.get("replaced"):
                    verdict = f"refused {word!r} -> {replacement!r}: {ok.get('reason') or answer.get('error')}: {ok.get('detail', '')}"
                    continue
                if not ok.get("font_substituted"):
                    verdict = f"{word!r} -> {replacement!r} kept the Type 3 font"
                    continue
                _, before_text, _ = run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"])
                _, after_text, _ = run(["pdftotext", "-f", str(page), "-l", str(page), saved, "-"])
                check, _, _ = run(["qpdf", "--check", saved])
                # Substrings: a symbol or a letter of a TeX page stands next
                # to the letters of its word.
                count = lambda text, w: text.count(w)
                seen = count(after_text, replacement) > count(before_text, replacement)
                gone = count(after_text, word) < count(before_text, word)
                for tag, source in (("before", pdf), ("after", saved)):
                    run(["mutool", "draw", "-q", "-r", "150", "-o", os.path.join(args.out, f"{name}-{tag}.png"), source,
                         str(page)])
                page_height = 792.0
                answers_info, _ = invoke_one(args.tool, pdf, None, ("get_document_info", {}))
                pages_info = (answers_info.get("get_document_info", {}).get("ok") or {}).get("pages") or []
                if len(pages_info) >= page:
                    page_height = pages_info[page - 1]["height_pt"]
                w1, top = cut(os.path.join(args.out, f"{name}-before.png"), box, 150, page_height)
                w2, bottom = cut(os.path.join(args.out, f"{name}-after.png"), box, 150, page_height)
                width = min(w1, w2)
                gap = [bytes([255, 0, 0]) * width] * 3
                shot = os.path.join(args.out, f"{name}-p{page}.png")
                write_png(shot, width, [r[:width * 3] for r in top] + gap + [r[:width * 3] for r in bottom])
                good = seen and gone and check in (0, 3)
                verdict = (f"{'ok' if good else 'FAILED'}: p{page} {word!r} -> {replacement!r} in "
                           f"{ok.get('font_used')}, pdftotext {'shows' if seen else 'lacks'} it, old word "
                           f"{'one fewer' if gone else 'still there'}, qpdf --check {check}; {shot}")
                break
            if word:
                break
        passed += verdict.startswith("ok")
        print(f"{name}: {verdict}")
    print(f"passed: {passed} of {len(pdfs)}")
    return 0 if passed == len(pdfs) else 1


if __name__ == "__main__":
    sys.exit(main())

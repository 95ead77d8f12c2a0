#!/usr/bin/python3
"""Generated bar charts, and how many of them leave a table behind.

    charts.py OUT --count N [--seed S]          write OUT/chart-NNN.pdf and .json
    charts.py OUT --tool PATH [--tool PATH2]    score each tool

Each document is one or two Letter pages of body text with one vector bar
chart per page: axes, half of them on a shaded plot area, 3 to 8 filled bars, numeric tick labels on the value
axis, short category labels ("Q1", "Jan", "'21", "A"), sometimes the value
over each bar, and a "Figure N: ..." caption under the chart. The PDF is
written directly (Helvetica, uncompressed content), so the chart's box is
known exactly; it goes into the JSON beside the file.

Scoring: a chart "leaves a table" when `folivane-tool blocks --json` has a
table cell on the chart's page whose box overlaps the chart's box.
"""
import argparse
import glob
import json
import os
import random
import subprocess

WORDS = ("report value measure system result market region growth sample method share period output "
         "service level change figure total increase annual model price budget return quarter").split()
CATEGORIES = [
    ["Q1", "Q2", "Q3", "Q4"],
    ["Jan", "Feb", "Mar", "Apr", "May", "Jun"],
    ["'18", "'19", "'20", "'21", "'22"],
    ["A", "B", "C", "D", "E", "F", "G", "H"],
    ["N", "S", "E", "W"],
    ["1", "2", "3", "4", "5", "6", "7"],
]


def esc(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def text_at(x, y, text, size=10):
    return f"0 g BT /F1 {size} Tf {x:.2f} {y:.2f} Td ({esc(text)}) Tj ET\n"


def width_of(text, size):
    # Helvetica averages about half an em per character; good enough to centre labels.
    return 0.5 * size * len(text)


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(6, 12))]
    return " ".join(words).capitalize() + "."


def paragraph_lines(rng, n):
    lines = []
    for _ in range(n):
        line = ""
        while len(line) < 85:
            line += sentence(rng) + " "
        lines.append(line[:95].rsplit(" ", 1)[0])
    return lines


def chart(rng, x0, y_top, number):
    """Content of one chart whose top edge is at y_top, and its box."""
    cats = rng.choice(CATEGORIES)
    n = len(cats)
    width = rng.uniform(260, 420)
    height = rng.uniform(140, 220)
    left = x0 + 30
    bottom = y_top - height
    step = rng.choice([5, 10, 20, 25, 50])
    ticks = rng.randint(4, 6)
    top_value = step * ticks
    values = [rng.uniform(0.15, 1.0) * top_value for _ in cats]
    out = ""
    if rng.random() < 0.5:
        # A shaded plot area behind the bars, as spreadsheet charts draw it.
        out += f"0.95 0.95 0.97 rg {left:.2f} {bottom:.2f} {width:.2f} {height:.2f} re f\n"
    out += "0 0 0 RG 0.8 w\n"
    out += f"{left:.2f} {bottom:.2f} m {left:.2f} {y_top:.2f} l S\n"
    out += f"{left:.2f} {bottom:.2f} m {left + width:.2f} {bottom:.2f} l S\n"
    for t in range(ticks + 1):
        y = bottom + height * t / ticks
        out += f"0.85 0.85 0.85 RG 0.4 w {left:.2f} {y:.2f} m {left + width:.2f} {y:.2f} l S\n"
        label = str(step * t)
        out += text_at(left - 4 - width_of(label, 8), y - 3, label, 8)
    slot = width / n
    bar_w = slot * rng.uniform(0.45, 0.7)
    over = rng.random() < 0.5
    r, g, b = rng.random() * 0.6, rng.random() * 0.6, 0.5 + rng.random() * 0.5
    for i, (cat, v) in enumerate(zip(cats, values)):
        bx = left + slot * i + (slot - bar_w) / 2
        bh = height * v / top_value
        out += f"{r:.3f} {g:.3f} {b:.3f} rg {bx:.2f} {bottom:.2f} {bar_w:.2f} {bh:.2f} re f\n"
        out += text_at(bx + bar_w / 2 - width_of(cat, 8) / 2, bottom - 11, cat, 8)
        if over:
            label = f"{v:.0f}" if step >= 10 else f"{v:.1f}"
            out += text_at(bx + bar_w / 2 - width_of(label, 7) / 2, bottom + bh + 3, label, 7)
    box = [left - 30, bottom - 14, left + width, y_top]
    caption_y = bottom - 32
    words = " ".join(rng.choice(WORDS).capitalize() for _ in range(rng.randint(3, 6)))
    out += text_at(x0, caption_y, f"Figure {number}: {words}", 9)
    return out, box, caption_y


def page(rng, number):
    out = ""
    y = 720
    for line in paragraph_lines(rng, rng.randint(3, 8)):
        out += text_at(72, y, line, 10)
        y -= 13
    y -= 18
    content, box, caption_y = chart(rng, 72, y, number)
    out += content
    y = caption_y - 26
    for line in paragraph_lines(rng, rng.randint(2, 6)):
        if y < 72:
            break
        out += text_at(72, y, line, 10)
        y -= 13
    return out, box


def pdf_bytes(contents):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    kids = []
    for c in contents:
        data = c.encode("latin-1")
        objects.append(b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
        content_ref = len(objects)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                       b"/Resources << /Font << /F1 3 0 R >> >> >>" % content_ref)
        kids.append(len(objects))
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % len(kids)
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def generate(out_dir, count, seed):
    os.makedirs(out_dir, exist_ok=True)
    for n in range(count):
        rng = random.Random(seed * 100003 + n)
        pages = rng.randint(1, 2)
        contents, charts = [], []
        for p in range(pages):
            content, box = page(rng, p + 1)
            contents.append(content)
            charts.append({"page": p + 1, "box": box})
        name = os.path.join(out_dir, "chart-%03d" % n)
        open(name + ".pdf", "wb").write(pdf_bytes(contents))
        json.dump({"charts": charts}, open(name + ".json", "w"))


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def score(out_dir, tool):
    total = clean = 0
    for js in sorted(glob.glob(os.path.join(out_dir, "chart-*.json"))):
        pdf = js[:-5] + ".pdf"
        blocks = [json.loads(l) for l in subprocess.run([tool, "blocks", pdf, "--json"], capture_output=True,
                                                         check=True).stdout.decode().splitlines()]
        for c in json.load(open(js))["charts"]:
            total += 1
            left = [b for b in blocks if b["kind"] == "table_cell" and b["page"] == c["page"]
                    and overlaps(b["bbox"], c["box"])]
            if not left:
                clean += 1
    return total, clean


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--count", type=int)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--tool", action="append", default=[])
    args = ap.parse_args()
    if args.count:
        generate(args.out, args.count, args.seed)
    for tool in args.tool:
        total, clean = score(args.out, tool)
        print(f"{tool}: {clean}/{total} charts leave no table ({clean / max(total, 1):.3f})")


if __name__ == "__main__":
    main()

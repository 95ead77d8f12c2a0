#!/usr/bin/env python3
"""Glyph widths of redaction against independent readings, page by page.

    bench/redaction/metrics.py TOOL FILE:PAGE [FILE:PAGE ...]

For every text-showing operation of the page content, `redact-metrics`
gives the advance computed from the widths redaction reads in the font
dictionaries, and `runs` the width of the same operation's text run:
for fonts with /Widths the two agree within 0.05 pt. For two-byte fonts
with /W, every code's width is compared with the glyph advance of
`mutool trace` (x 1000) of the same font, glyph by glyph in drawing order
(within 0.5 units), and with the /W array as pikepdf reads it (exactly).
The trace's `adv` is the embedded font program's advance, not the one
mutool places the glyphs with: its x positions, like pdftotext's, follow
/W, as the PDF reference has it (the harness test
FolivaneRedacts.test_cid_glyphs_are_placed_by_their_w_widths shows it on
a font whose /W and program disagree). So the first comparison counts
where producers wrote /W widths other than their programs' (rounded, or a
different face's), which is no fault of ours; the second, against /W, is
ours, and its failure is the only one that sets exit status 1.
"""
import json
import re
import subprocess
import sys
from collections import defaultdict

RUN_TOLERANCE = 0.05
CID_TOLERANCE = 0.5


def lines(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True, errors="replace")
    return [json.loads(x) for x in out.stdout.splitlines() if x.strip()]


def mutool_glyphs(path, page):
    """Glyph advances (x 1000) by font name, in drawing order."""
    out = subprocess.run(["mutool", "trace", path, str(page)], capture_output=True, text=True,
                         errors="replace").stdout
    glyphs = defaultdict(list)
    font = None
    for line in out.splitlines():
        m = re.search(r'<span font="([^"]*)"', line)
        if m:
            font = m.group(1)
            continue
        m = re.search(r'<g [^>]*adv="([^"]*)"', line)
        if m and font is not None:
            glyphs[font].append(float(m.group(1)) * 1000.0)
    return glyphs


def declared_widths(path, page):
    """CID -> width of every two-byte font of the page by /BaseFont, /W
    expanded by pikepdf (run under Debian's python3)."""
    script = r"""
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
fonts = pdf.pages[int(sys.argv[2]) - 1].Resources.get("/Font", {})
out = {}
for name, font in fonts.items():
    if font.get("/Subtype") != "/Type0":
        continue
    d = font.DescendantFonts[0]
    table = {"dw": float(d.get("/DW", 1000))}
    w = list(d.get("/W", []))
    i = 0
    while i < len(w):
        first = int(w[i])
        if isinstance(w[i + 1], pikepdf.Array):
            for k, v in enumerate(w[i + 1]):
                table[first + k] = float(v)
            i += 2
        else:
            for c in range(first, int(w[i + 1]) + 1):
                table[c] = float(w[i + 2])
            i += 3
    out[str(font.BaseFont)[1:]] = table
print(json.dumps(out))
"""
    res = subprocess.run(["/usr/bin/python3", "-c", script, path, str(page)], capture_output=True, text=True)
    if res.returncode != 0:
        return {}
    raw = json.loads(res.stdout)
    return {f: {(k if k == "dw" else int(k)): v for k, v in t.items()} for f, t in raw.items()}


def main():
    tool, targets = sys.argv[1], sys.argv[2:]
    failed = False
    totals = {"ops": 0, "ops_bad": 0, "glyphs": 0, "glyphs_bad": 0, "fonts_skipped": 0, "w_glyphs": 0, "w_bad": 0}
    for target in targets:
        path, page = target.rsplit(":", 1)
        runs = {r["ops"][0]: r for r in lines([tool, "runs", path, "--page", page])}
        ours = lines([tool, "redact-metrics", path, "--page", page])
        worst = 0.0
        ops = 0
        for op in ours:
            if op["layout"] != "widths" or op["op"] not in runs:
                continue
            diff = abs(runs[op["op"]]["width"] - op["advance"])
            worst = max(worst, diff)
            ops += 1
            if diff > RUN_TOLERANCE:
                totals["ops_bad"] += 1
                print(f"  {path}:{page} op {op['op']} font {op['font']}: run {runs[op['op']]['width']:.4f} "
                      f"ours {op['advance']:.4f}")
        totals["ops"] += ops
        cid = defaultdict(list)
        for op in ours:
            if op["layout"] == "cid-w":
                cid[op["base_font"]].extend(op.get("widths", []))
        declared = declared_widths(path, int(page)) if cid else {}
        glyph_report = ""
        if cid:
            peer = mutool_glyphs(path, page)
            compared = bad = 0
            cworst = 0.0
            for font, widths in cid.items():
                theirs = peer.get(font)
                if theirs is None or len(theirs) != len(widths):
                    # Forms or annotations drawing the same font make the
                    # sequences differ; such a font is left out and counted.
                    totals["fonts_skipped"] += 1
                    continue
                for (_, a), b in zip(widths, theirs):
                    compared += 1
                    cworst = max(cworst, abs(a - b))
                    if abs(a - b) > CID_TOLERANCE:
                        bad += 1
            wbad = 0
            for font, widths in cid.items():
                table = declared.get(font)
                if table is None:
                    continue
                for code, w in widths:
                    totals["w_glyphs"] += 1
                    if abs(table.get(code, table.get("dw", 1000.0)) - w) > 1e-6:
                        wbad += 1
            totals["w_bad"] += wbad
            totals["glyphs"] += compared
            totals["glyphs_bad"] += bad
            glyph_report = (f"; CID glyphs {compared} compared with the programs' advances, worst {cworst:.3f} units, "
                            f"{bad} off; /W (pikepdf) {wbad} off")
        print(f"{path}:{page}: {ops} operations with /Widths, worst {worst:.4f} pt{glyph_report}")
    print(json.dumps(totals))
    failed = totals["ops_bad"] > 0 or totals["w_bad"] > 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The encoding steps (font_encoding, undef_encoding, the classic symbolic
encodings, cff_enc_supplements, remaining_tt_widths, custom_cff_enc_widths) on
real files: each file is converted at 2b by this build's folivane-tool and by a
reference build without these steps (--base TOOL); the fonts whose entry of
`pdfa-fonts` differs between the two outputs are the ones these steps changed.
For every file with such a font it compares, between the input and this
build's output, the glyph `mutool trace` reports for every shown glyph (font
and glyph name or id, in order; positions are left out, since the width steps
move them on purpose), and between the reference output and this build's
output the pdftotext text and the pdftoppm -r 50 renders of the first pages
(ImageMagick's AE), and counts our validator's 6.2.11.6 and 6.2.11.8 findings
in both outputs.

  encoding_repairs_check.py --tool NEW --base OLD [--pages N] [--level 2b] FILE...

With --preflight, the files with such fonts are also converted at 1b by
both builds and PDFBox Preflight's 3.x error codes of the two outputs are
listed.

With --base-skip STEP,STEP..., both sides come from this build's
pdfa_convert_skipping (next to --tool's bin/, in bench/): the base is the
conversion without the named steps, so the steps that landed after these
are on both sides. --skip-both STEP,... leaves steps out of both (e.g.
font_embed, to see fonts that stay unembedded).

Exit 1 when a glyph differs; 77 when a peer is missing.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

GLYPH = re.compile(r'<g unicode="[^"]*" glyph="([^"]*)"')
SPAN = re.compile(r'<span font="([^"]*)"')


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, timeout=600, **kw)


def glyphs(pdf, pages):
    out = run(["mutool", "trace", pdf] + [str(p) for p in range(1, pages + 1)]).stdout.decode("utf-8", "replace")
    seq, font = [], None
    for line in out.splitlines():
        m = SPAN.search(line)
        if m:
            # Subsetting gives a font a new tag; the face is what matters.
            font = re.sub(r"^[A-Z]{6}\+", "", m.group(1))
            continue
        m = GLYPH.search(line)
        if m:
            seq.append((font, m.group(1)))
    return seq


def page_count(pdf):
    out = run(["pdfinfo", pdf]).stdout.decode("utf-8", "replace")
    m = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(m.group(1)) if m else 0


def fonts(tool, pdf):
    lines = run([tool, "pdfa-fonts", pdf]).stdout.decode("utf-8", "replace").splitlines()
    table = {}
    for line in lines:
        try:
            entry = json.loads(line)
        except ValueError:
            continue
        table[entry["id"]] = entry
    return table


def findings(tool, pdf, level):
    out = run([tool, "pdfa", pdf, "--level", level]).stdout.decode("utf-8", "replace")
    return {c: sum(1 for l in out.splitlines() if l.startswith(c + "\t")) for c in ("6.2.11.6", "6.2.11.8", "6.3.6")}


def renders_ae(a, b, pages, work):
    total = 0
    for tag, pdf in (("a", a), ("b", b)):
        run(["pdftoppm", "-r", "50", "-l", str(pages), "-png", pdf, os.path.join(work, tag)])
    for name in sorted(os.listdir(work)):
        if not name.startswith("a-"):
            continue
        other = os.path.join(work, "b-" + name[2:])
        if not os.path.exists(other):
            return -1
        r = run(["compare", "-metric", "AE", os.path.join(work, name), other, "null:"])
        try:
            total += int(float(r.stderr.decode().split()[0]))
        except (ValueError, IndexError):
            return -1
    return total


PREFLIGHT_JARS = ["preflight", "pdfbox2", "fontbox2", "xmpbox", "commons-logging", "javax.activation", "jaxb-api"]


def preflight(pdf):
    cp = ":".join(f"/usr/share/java/{j}.jar" for j in PREFLIGHT_JARS)
    out = run(["java", "-cp", cp, "org.apache.pdfbox.preflight.Validator_A1b", "xml", pdf]).stdout.decode("utf-8", "replace")
    codes = {}
    for code in re.findall(r"<code>(3[^<]*)</code>", out):
        codes[code] = codes.get(code, 0) + 1
    return codes


def text(pdf):
    return run(["pdftotext", pdf, "-"]).stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--base")
    ap.add_argument("--base-skip")
    ap.add_argument("--skip-both", default="")
    ap.add_argument("--pages", type=int, default=3)
    ap.add_argument("--level", default="2b")
    ap.add_argument("--preflight", action="store_true")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    if not args.base and not args.base_skip:
        ap.error("--base or --base-skip is needed")
    skipper = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.tool))), "bench",
                           "pdfa_convert_skipping")
    both = [s for s in args.skip_both.split(",") if s]

    def convert(side, src, dst, level):
        if not args.base_skip:
            return run([args.tool if side == "new" else args.base, "pdfa-convert", src, dst, "--level", level])
        skipped = both + ([s for s in args.base_skip.split(",") if s] if side == "base" else [])
        return run([skipper, src, dst, level] + skipped)
    for t in ("mutool", "pdftoppm", "pdftotext", "compare", "pdfinfo"):
        if shutil.which(t) is None:
            print(f"SKIP: {t} missing")
            return 77
    bad = 0
    totals = dict(files=0, changed_files=0, fonts=0, glyphs=0, glyph_diffs=0, text_diffs=0, render_diffs=0)
    found = {"new": {}, "base": {}}
    for f in args.files:
        with tempfile.TemporaryDirectory() as work:
            mine, base = os.path.join(work, "mine.pdf"), os.path.join(work, "base.pdf")
            a = convert("new", f, mine, args.level)
            b = convert("base", f, base, args.level)
            if a.returncode != 0 or b.returncode != 0:
                print(f"REFUSED {f}: new rc {a.returncode}, base rc {b.returncode}")
                continue
            totals["files"] += 1
            fm, fb = fonts(args.tool, mine), fonts(args.tool, base)
            changed = sorted(i for i in fm if fm.get(i) != fb.get(i))
            per = {}
            for side, pdf in (("new", mine), ("base", base)):
                per[side] = findings(args.tool, pdf, args.level)
                for c, n in per[side].items():
                    found[side][c] = found[side].get(c, 0) + n
            if per["new"] != per["base"]:
                print(f"FINDINGS {f}: new {per['new']} base {per['base']}")
            if not changed:
                continue
            totals["changed_files"] += 1
            totals["fonts"] += len(changed)
            names = sorted({fm[i].get("base_font") or "?" for i in changed})
            pages = page_count(f)
            gi, go = glyphs(f, pages), glyphs(mine, pages)
            diff = sum(1 for x, y in zip(gi, go) if x != y) + abs(len(gi) - len(go))
            totals["glyphs"] += len(gi)
            totals["glyph_diffs"] += diff
            td = text(base) != text(mine)
            ti = text(f) != text(mine)
            os.mkdir(os.path.join(work, "png"))
            ae = renders_ae(base, mine, args.pages, os.path.join(work, "png"))
            totals["text_diffs"] += td
            totals["render_diffs"] += ae != 0
            steps = []
            for i in changed:
                o, n = fb.get(i, {}), fm[i]
                what = [k for k in ("encoding", "widths", "first_char", "last_char", "program") if o.get(k) != n.get(k)]
                steps.append(f"{n.get('base_font')}[{','.join(what)}]")
            if args.preflight:
                pf = {}
                for side in ("new", "base"):
                    out1b = os.path.join(work, side + "-1b.pdf")
                    pf[side] = preflight(out1b) if convert(side, f, out1b, "1b").returncode == 0 else None
                print(f"PREFLIGHT {f}: 3.x new {pf['new']} base {pf['base']}")
            if diff:
                bad = 1
                firsts = [(x, y) for x, y in zip(gi, go) if x != y][:3]
                print(f"GLYPHS {f}: {diff} of {len(gi)} differ, e.g. {firsts}")
            print(f"{'ok' if not diff else 'BAD'} {f}: {len(changed)} fonts {' '.join(steps)[:300]}; glyphs {len(gi)} "
                  f"same={'yes' if not diff else 'no'}; text vs base {'differs' if td else 'same'}, vs input "
                  f"{'differs' if ti else 'same'}; AE vs base {ae}")
    print("totals", json.dumps(totals))
    print("validator findings (new / base):", json.dumps(found))
    return bad


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Text runs of `folivane-tool runs` against the glyphs of `mutool trace`.

For every run that shows at least one code, the glyphs of the trace are
searched, from where the previous run's glyphs ended (then from the top),
for the first glyph
whose position in PDF space is the run's origin (within 0.01 pt); the run
then owns as many drawn glyphs (those with a glyph attribute) as it shows
codes, plus the extra characters mutool adds after them. Checked per run:

  origin  the first glyph is found at the origin (0.01 pt);
  end     origin + width along the baseline equals the pen after the last
          glyph: its position plus adv x the span's trm scale, plus the
          character and word spacing after it and the numbers that end a TJ
          array, which the trace cannot show and the run reports as its
          "tail" (0.05 pt);
  text    the run's text equals the glyphs' unicode attributes joined.

Glyph positions of the trace are in the user space of the show; the trace's
transform and the page transform (from `mutool pages`: boxes and /Rotate)
bring them to PDF space. Glyphs of forms and annotations have no run here
and are passed over by the search.

Usage: text_runs.py TOOL [--pages-per-file N] [--json OUT] [--verbose] PDF...
Prints one line per page and a summary; exits 1 when a check failed.
"""
import argparse
import collections
import functools
import html
import json
import math
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

ORIGIN_TOL = 0.01
END_TOL = 0.05
WINDOW = 4000


def mat_mul(a, b):
    return [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
            a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3],
            a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]]


def mat_inv(m):
    det = m[0] * m[3] - m[1] * m[2]
    a, b, c, d = m[3] / det, -m[1] / det, -m[2] / det, m[0] / det
    return [a, b, c, d, -(m[4] * a + m[5] * c), -(m[4] * b + m[5] * d)]


def apply(m, x, y):
    return x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]


def apply_linear(m, x, y):
    return x * m[0] + y * m[2], x * m[1] + y * m[3]


def inherited(pdf, page, key):
    """A page attribute, looked up the page tree as PDF inheritance says."""
    path = f"pages/{page}"
    for _ in range(16):
        out = subprocess.run(["mutool", "show", "-g", pdf, f"{path}/{key}"], capture_output=True,
                             text=True).stdout.strip()
        if out and out != "null":
            return out
        if subprocess.run(["mutool", "show", "-g", pdf, f"{path}/Parent"], capture_output=True,
                          text=True).stdout.strip() in ("", "null"):
            return None
        path += "/Parent"
    return None


def numbers(text):
    return [float(v) for v in re.findall(r"-?\d*\.?\d+", text or "")]


def page_ctm(pdf, page):
    """mupdf's page transform: PDF space to its device space."""
    box = numbers(inherited(pdf, page, "MediaBox"))[:4] or [0, 0, 612, 792]
    crop = numbers(inherited(pdf, page, "CropBox"))[:4]
    rot = numbers(inherited(pdf, page, "Rotate"))
    rotate = int(rot[0]) % 360 if rot else 0
    box = [min(box[0], box[2]), min(box[1], box[3]), max(box[0], box[2]), max(box[1], box[3])]
    if len(crop) == 4:
        crop = [min(crop[0], crop[2]), min(crop[1], crop[3]), max(crop[0], crop[2]), max(crop[1], crop[3])]
        box = [max(box[0], crop[0]), max(box[1], crop[1]), min(box[2], crop[2]), min(box[3], crop[3])]
    ctm = [1, 0, 0, -1, 0, 0]
    r = math.radians(-rotate)
    # fz_pre_rotate: rotation applied before the flip
    cs, sn = round(math.cos(r)), round(math.sin(r))
    ctm = mat_mul([cs, sn, -sn, cs, 0, 0], ctm)
    xs, ys = [], []
    for x, y in ((box[0], box[1]), (box[0], box[3]), (box[2], box[1]), (box[2], box[3])):
        px, py = apply(ctm, x, y)
        xs.append(px)
        ys.append(py)
    return mat_mul(ctm, [1, 0, 0, 1, -min(xs), -min(ys)])


def trace_glyphs(pdf, page):
    """The glyphs of the page in drawing order, in PDF space."""
    proc = subprocess.run(["mutool", "trace", pdf, str(page)], capture_output=True)
    to_pdf_of_device = mat_inv(page_ctm(pdf, page))
    glyphs = []
    text = proc.stdout.decode("utf-8", "replace")
    # Attribute values may hold characters XML refuses; read leniently.
    text = re.sub(r"[\x00-\x08\x0b\x0c\x0e-\x1f]", "", text)
    try:
        root = ET.fromstring(text)
    except ET.ParseError:
        return None
    for element in root.iter():
        if element.tag not in ("fill_text", "stroke_text", "clip_text", "clip_stroke_text", "ignore_text"):
            continue
        t = [float(v) for v in element.get("transform", "1 0 0 1 0 0").split()]
        to_pdf = mat_mul(t, to_pdf_of_device)
        for span in element.iter("span"):
            trm = [float(v) for v in span.get("trm", "1 0 0 1").split()]
            for g in span.iter("g"):
                x, y = float(g.get("x")), float(g.get("y"))
                px, py = apply(to_pdf, x, y)
                adv = float(g.get("adv", "0"))
                ax, ay = apply_linear(to_pdf, adv * trm[0], adv * trm[1])
                glyphs.append({"x": px, "y": py, "ax": ax, "ay": ay, "adv": adv, "unicode": g.get("unicode", ""),
                               "drawn": g.get("glyph") is not None, "glyph": g.get("glyph"),
                               "wmode": span.get("wmode", "0")})
    return glyphs


def explain_end(glyphs, ours, pen, shown, type3=False):
    """Why the run's end and the trace's pen differ, when a known cause
    accounts for it; None otherwise. Both causes are mutool's: the PDF
    reference takes a font's /Widths (and a CID font's /W) as the numbers
    they are, and as the widths to place glyphs by.

    mutool-whole-unit-widths: mutool keeps the widths of a simple font in
    whole thousandths of an em (a /Widths entry of 277.8 advances its pen by
    0.278 em; TeX writes fractions): over a run of n glyphs that moves its pen
    by up to n/2 thousandths of an em.
    mutool-program-advance: mutool advances by the font program's own
    advance (0.6669922 em, 1366/2048, for a glyph the file's /W gives 662
    thousandths): its advances are no whole thousandths where the file's
    widths, and so the run's width, are. Also where the embedded program's
    own width is whole (see program_advance_explains).
    mutool-cut-type3-widths: mutool moves its pen by a Type 3 font's widths
    (the /Widths entry times the font matrix) cut down to whole thousandths
    of an em, though its trace shows the width uncut (formular's F35: glyphs
    placed 0.524 em apart, adv=".5248236"): over n glyphs its pen falls
    behind the run's end by up to n thousandths of an em, never ahead.
    """
    miss = math.hypot(ours[0] - pen[0], ours[1] - pen[1])
    advances = [g["adv"] for g in glyphs if g["adv"]]
    if not advances:
        return None
    em = max(math.hypot(g["ax"], g["ay"]) / g["adv"] for g in glyphs if g["adv"])
    whole = [abs(a * 1000 - round(a * 1000)) < 1e-4 for a in advances]
    if all(whole) and miss <= len(glyphs) * 0.5e-3 * em + 1e-3:
        return "mutool-whole-unit-widths"
    last = glyphs[-1]
    length = math.hypot(last["ax"], last["ay"])
    ahead = ((ours[0] - pen[0]) * last["ax"] + (ours[1] - pen[1]) * last["ay"]) / length if length else 0.0
    if type3 and ahead > 0 and miss <= len(glyphs) * 1e-3 * em + 1e-3:
        return "mutool-cut-type3-widths"
    if em and not all(whole):
        ours_units = shown / em * 1000
        if abs(ours_units - round(ours_units)) < 0.02 * len(glyphs):
            return "mutool-program-advance"
    return None


def font_entry(pdf, page, name, path, binary=False):
    """`mutool show` of a path below the page's font resource `name`, or
    None when it has none."""
    args = ["mutool", "show"] + (["-b"] if binary else []) + [pdf, f"pages/{page}/Resources/Font/{name}/{path}"]
    proc = subprocess.run(args, capture_output=True)
    if proc.returncode != 0 or not proc.stdout.strip() or proc.stdout.strip() == b"null":
        return None
    return proc.stdout


@functools.lru_cache(maxsize=None)
def program_widths(pdf, page, name):
    """The glyph widths (thousandths of an em) a simple font's embedded
    program gives itself (a Type 1 program's hsbw, a CFF program's charstring
    widths), read by fontTools; None without fontTools or such a program."""
    try:
        from fontTools.cffLib import CFFFontSet
        from fontTools.pens.basePen import NullPen
        from fontTools.t1Lib import T1Font
    except ImportError:
        return None
    import io
    import tempfile

    def measured(charstrings, scale):
        widths = {}
        for glyph in charstrings.keys():
            cs = charstrings[glyph]
            cs.draw(NullPen())
            widths[glyph] = cs.width * scale
        return widths

    try:
        data = font_entry(pdf, page, name, "FontDescriptor/FontFile", binary=True)
        if data is not None:
            # An embedded program often ends with its encrypted part: the
            # zeros and cleartomark after it, which the parser looks for,
            # are put back.
            tail = b"\n" + (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"
            with tempfile.NamedTemporaryFile(suffix=".pfa") as f:
                f.write(data + (b"" if b"cleartomark" in data[-600:] else tail))
                f.flush()
                font = T1Font(f.name)
                font.parse()
                return measured(font.font["CharStrings"], font.font.get("FontMatrix", [0.001])[0] * 1000)
        data = font_entry(pdf, page, name, "FontDescriptor/FontFile3", binary=True)
        if data is not None:
            cff = CFFFontSet()
            cff.decompile(io.BytesIO(data), None)
            top = cff[cff.fontNames[0]]
            return measured(top.CharStrings, getattr(top, "FontMatrix", [0.001])[0] * 1000)
    except Exception:  # a program fontTools cannot read: no explanation from it
        return None
    return None


def program_advance_explains(pdf, page, run, glyphs, shown):
    """Whether mutool advanced by the embedded program's own widths where
    the run takes the font's /Widths (refcard-ell's EUFM7 p: /Widths 519.5,
    the Type 1 program's hsbw 600; mutool advances 0.6 em, and still 0.6
    with /Widths made 300; latin7x's F19, a CFF subset: /Widths 250 for
    nbspace, which the subset lacks, mutool 1 em, the program's .notdef)."""
    widths = program_widths(pdf, page, run["font"])
    if not widths or not glyphs:
        return False
    program = [widths.get(g["glyph"]) for g in glyphs]
    if any(w is None for w in program):
        return False
    if not all(abs(g["adv"] * 1000 - w) < 0.5 for g, w in zip(glyphs, program)):
        return False
    em = max(math.hypot(g["ax"], g["ay"]) / g["adv"] for g in glyphs if g["adv"]) if any(g["adv"] for g in glyphs) else 0
    # The run's own width is another: it did not advance by the program.
    return bool(em) and abs(shown / em * 1000 - sum(program)) > 0.5


def cmap_codes(data):
    """The one-byte codes a ToUnicode CMap maps (bfchar and bfrange)."""
    text = data.decode("latin-1")
    codes = set()
    for block in re.findall(r"beginbfchar(.*?)endbfchar", text, re.S):
        for src in re.findall(r"<([0-9A-Fa-f]+)>\s*<[0-9A-Fa-f]*>", block):
            codes.add(int(src, 16))
    for block in re.findall(r"beginbfrange(.*?)endbfrange", text, re.S):
        for lo, hi in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(?:<[0-9A-Fa-f]*>|\[[^\]]*\])", block):
            codes.update(range(int(lo, 16), int(hi, 16) + 1))
    return codes


def differences_codes(data):
    """Glyph name -> code of an /Encoding's /Differences as mutool shows it."""
    codes, code = {}, None
    for token in re.findall(rb"/[^\s/\[\]]+|\d+", data):
        if token.startswith(b"/"):
            if code is not None:
                codes.setdefault(token[1:].decode("latin-1"), code)
                code += 1
        else:
            code = int(token)
    return codes


def tounicode_lacks_code(pdf, page, run, glyphs):
    """Whether every glyph whose text the run lacks is drawn by a code the
    font's ToUnicode map leaves out (AntykwaTorunska's code 8, glyph
    triangleright): the map is the file's word on the text, and pdftotext
    reads nothing there too; mutool reads the glyph's name instead."""
    tounicode = font_entry(pdf, page, run["font"], "ToUnicode", binary=True)
    differences = font_entry(pdf, page, run["font"], "Encoding/Differences")
    if tounicode is None or differences is None:
        return False
    mapped, codes = cmap_codes(tounicode), differences_codes(differences)
    missing = [g for g in glyphs if g["unicode"] and g["unicode"] not in run["text"]]
    return bool(missing) and all(g["glyph"] in codes and codes[g["glyph"]] not in mapped for g in missing)


@functools.lru_cache(maxsize=None)
def pdftotext_words(pdf, page):
    """pdftotext's words of the page with their boxes (top-left origin) and
    the page's height, or None when pdftotext is missing or fails."""
    try:
        proc = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox", pdf, "-"],
                              capture_output=True)
    except FileNotFoundError:
        return None
    if proc.returncode != 0:
        return None
    text = proc.stdout.decode("utf-8", "replace")
    m = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', text)
    if not m:
        return None
    words = [(float(a), float(b), float(c), float(d), html.unescape(w)) for a, b, c, d, w in re.findall(
        r'<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)</word>', text)]
    return float(m.group(2)), words


def pdftotext_reads_ours(pdf, page, run, theirs):
    """Whether pdftotext's word at the run's origin starts with the run's
    text, where mutool's does not: the peers disagree and ours is read as
    pdftotext reads it (demo-ocgx's MSAM10 code 73, which the font's own
    encoding names triangleright: pdftotext reads I, mutool ▶)."""
    found = pdftotext_words(pdf, page)
    if not found or not run["text"]:
        return False
    height, words = found
    y = height - run["y"]
    for x0, y0, x1, y1, word in words:
        if abs(x0 - run["x"]) <= 0.5 and y0 - 1 <= y <= y1 + 1:
            return word.startswith(run["text"]) and not word.startswith(theirs)
    return False


def explain_text(ours, theirs):
    """Why the run's text and the trace's differ, when a known cause of
    mutool's accounts for it; None otherwise.

    mutool-dingbat-names: mutool reads ZapfDingbats' glyph names (a71, a74)
    as "a" + a decimal character code ("G", "J"), where the PDF reference's
    ZapfDingbats encoding and the Dingbats block give the black circle and
    diamond that pdftotext and the run read.

    mutool-mac-cmap-codes: a symbolic TrueType font without /Encoding draws
    each code through its (1,0) cmap, keyed by Mac OS Roman codes: code 0xD5
    draws the glyph quoteright, which the run (and our span list) read as ’
    by the glyph's name, where mutool (and pdftotext) read the code itself as
    Latin-1 (Õ).

    tounicode-lacks-code (decided by tounicode_lacks_code, which reads the
    font): the font's ToUnicode map leaves the code out; the run reads
    nothing for it, as pdftotext does, where mutool reads the glyph's name.

    peers-disagree-pdftotext-reads-ours (pdftotext_reads_ours, which runs
    pdftotext): pdftotext reads the run's text where mutool reads another.
    """
    if len(ours) == len(theirs) and all(
            (0x2190 <= ord(a) <= 0x27BF) and theirs[i].isascii() for i, a in enumerate(ours) if a != theirs[i]):
        return "mutool-dingbat-names"
    if len(ours) == len(theirs):
        try:
            if all(a == b or (ord(b) < 256 and bytes([ord(b)]).decode("mac_roman") == a)
                   for a, b in zip(ours, theirs)):
                return "mutool-mac-cmap-codes"
        except UnicodeDecodeError:
            pass
    return None


@functools.lru_cache(maxsize=None)
def font_subtype(pdf, page, name):
    """The /Subtype of the page's font resource `name` as mutool shows it."""
    proc = subprocess.run(["mutool", "show", pdf, f"pages/{page}/Resources/Font/{name}/Subtype"],
                          capture_output=True)
    return proc.stdout.decode("utf-8", "replace").strip()


def our_runs(tool, pdf, page):
    proc = subprocess.run([tool, "runs", pdf, "--page", str(page)], capture_output=True)
    if proc.returncode != 0:
        return None
    return [json.loads(line) for line in proc.stdout.decode("utf-8").splitlines() if line]


def compare_page(tool, pdf, page, verbose):
    runs = our_runs(tool, pdf, page)
    trace = trace_glyphs(pdf, page)
    result = collections.Counter()
    if runs is None or trace is None:
        result["unreadable"] += 1
        return result
    cursor = 0
    for run in runs:
        if run["codes"] == 0:
            continue
        result["runs"] += 1
        found = None
        # Forward from the last match first; mutool may draw some content
        # (forms, annotations) out of the page's order, so then from the top.
        for j in list(range(cursor, min(len(trace), cursor + WINDOW))) + list(range(0, min(cursor, len(trace)))):
            g = trace[j]
            if g["drawn"] and abs(g["x"] - run["x"]) <= ORIGIN_TOL and abs(g["y"] - run["y"]) <= ORIGIN_TOL:
                found = j
                break
        if found is None:
            result["origin_missed"] += 1
            if verbose:
                print(f"  origin missed: page {page} ops {run['ops']} at ({run['x']:.3f}, {run['y']:.3f}) "
                      f"{run['text'][:40]!r}")
            continue
        result["origin_ok"] += 1
        # The run's glyphs: `codes` drawn ones and the extra characters after each.
        owned, drawn, j = [], 0, found
        while j < len(trace) and (drawn < run["codes"] or not trace[j]["drawn"]):
            if trace[j]["drawn"]:
                drawn += 1
            owned.append(trace[j])
            j += 1
        cursor = j
        glyphs = [g for g in owned if g["drawn"]]
        last = glyphs[-1]
        length = math.hypot(last["ax"], last["ay"])
        ux, uy = (last["ax"] / length, last["ay"] / length) if length else (1.0, 0.0)
        if len(glyphs) > 1 and length == 0:
            dx, dy = glyphs[-1]["x"] - glyphs[0]["x"], glyphs[-1]["y"] - glyphs[0]["y"]
            n = math.hypot(dx, dy) or 1.0
            ux, uy = dx / n, dy / n
        pen_x = last["x"] + last["ax"]
        pen_y = last["y"] + last["ay"]
        # The spacing after the last glyph and the numbers that end a TJ
        # move no glyph of the trace: the run's tail is left out here.
        shown = run["width"] - run["tail"]
        end_x, end_y = run["x"] + shown * ux, run["y"] + shown * uy
        if abs(end_x - pen_x) <= END_TOL and abs(end_y - pen_y) <= END_TOL:
            result["end_ok"] += 1
        else:
            result["end_missed"] += 1
            why = explain_end(glyphs, (end_x, end_y), (pen_x, pen_y), shown)
            if why is None:
                why = explain_end(glyphs, (end_x, end_y), (pen_x, pen_y), shown,
                                  font_subtype(pdf, page, run["font"]) == "/Type3")
            if why is None and program_advance_explains(pdf, page, run, glyphs, shown):
                why = "mutool-program-advance"
            result["end_missed:" + (why or "unexplained")] += 1
            if verbose:
                print(f"  end missed ({why or 'unexplained'}): page {page} ops {run['ops']} ours ({end_x:.3f}, "
                      f"{end_y:.3f}) trace ({pen_x:.3f}, {pen_y:.3f}) {run['text'][:40]!r}")
        theirs = "".join(g["unicode"] for g in owned)
        if theirs == run["text"]:
            result["text_ok"] += 1
        elif "\ufffd" in theirs:
            result["text_trace_unknown"] += 1
        else:
            result["text_missed"] += 1
            why = explain_text(run["text"], theirs)
            if why is None and tounicode_lacks_code(pdf, page, run, [g for g in owned if g["drawn"]]):
                why = "tounicode-lacks-code"
            if why is None and pdftotext_reads_ours(pdf, page, run, theirs):
                why = "peers-disagree-pdftotext-reads-ours"
            result["text_missed:" + (why or "unexplained")] += 1
            if verbose:
                print(f"  text missed ({why or 'unexplained'}): page {page} ops {run['ops']} ours "
                      f"{run['text'][:40]!r} trace {theirs[:40]!r}")
    return result


def page_count(pdf):
    out = subprocess.run(["mutool", "info", pdf], capture_output=True, text=True).stdout
    m = re.search(r"Pages: (\d+)", out)
    return int(m.group(1)) if m else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("pdfs", nargs="+")
    ap.add_argument("--pages-per-file", type=int, default=3)
    ap.add_argument("--json")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    total = collections.Counter()
    pages = 0
    rows = []
    print("runs\torigin\tend\ttext\ttrace_unknown\tfile:page")
    for pdf in args.pdfs:
        n = min(page_count(pdf), args.pages_per_file)
        for page in range(1, n + 1):
            r = compare_page(args.tool, pdf, page, args.verbose)
            total.update(r)
            pages += 1
            rows.append({"file": pdf, "page": page, **r})
            print(f"{r['runs']}\t{r['origin_ok']}\t{r['end_ok']}\t{r['text_ok']}\t{r['text_trace_unknown']}\t"
                  f"{pdf}:{page}", flush=True)
    print(f"pages {pages}, runs {total['runs']}: origin {total['origin_ok']} (missed {total['origin_missed']}), "
          f"end {total['end_ok']} (missed {total['end_missed']}), text {total['text_ok']} "
          f"(missed {total['text_missed']}, trace without text {total['text_trace_unknown']}), "
          f"unreadable pages {total['unreadable']}")
    for key in sorted(k for k in total if ":" in k):
        print(f"  {key}: {total[key]}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"pages": pages, "total": dict(total), "rows": rows}, f, indent=1)
    failed = total["origin_missed"] + total["end_missed"] + total["text_missed"] + total["unreadable"]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

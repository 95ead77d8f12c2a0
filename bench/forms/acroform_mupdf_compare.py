#!/usr/bin/python3
"""AcroForm calculation and format scripts: our runtime against mupdf's.

  bench/forms/acroform_mupdf_compare.py build/ci/bin/folivane-tool [--pairs N] [--seed S]

Nine forms made with pikepdf: text fields A and B and a field C whose /AA /C
is AFSimple_Calculate(FN, new Array("A", "B")) for SUM, PRD, AVG, MIN and
MAX, and whose /AA /F is AFNumber_Format(2, SEP, 0, 0, "$", true) (SEP 0 to
3) or AFPercent_Format(1, 0, false). For N generated value pairs per form
(200 by default), `mutool run` fills A and B through each widget's event
sequence with doc.enableJS() and prints C's value; pdftotext -layout of the
file it saves shows C's formatted appearance. `folivane-tool acroform-calc`
runs the same calculation script on the same values and then the format
script on the result. Every difference is printed with its class; the exit
status is 0 (the differences are evidence, the rules of our helpers decide).
"""
import concurrent.futures
import json
import os
import random
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict
from pathlib import Path

PY = "/usr/bin/python3"

MUTOOL_FILL = r"""
var doc0 = scriptArgs[0], out = scriptArgs[1];
var pairs = JSON.parse(scriptArgs[2]);
for (var k = 0; k < pairs.length; k++) {
  var doc = new PDFDocument(doc0);
  doc.enableJS();
  var vals = {A: pairs[k][0], B: pairs[k][1]};
  var page = doc.loadPage(0);
  var ws = page.getWidgets();
  for (var i = 0; i < ws.length; i++) {
    var w = ws[i], n = w.getLabel();
    if (vals[n] !== undefined) {
      w.eventEnter(); w.eventDown(); w.eventFocus(); w.eventUp();
      w.setTextValue(vals[n]);
      w.eventExit(); w.eventBlur();
    }
  }
  page.update();
  var c = "";
  for (var i = 0; i < ws.length; i++) if (ws[i].getLabel() == "C") c = ws[i].getValue();
  print(JSON.stringify(c));
  doc.save(out + "/" + k + ".pdf", "");
}
"""

MAKE_FORM = r"""
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
path, calc, fmt = sys.argv[1], sys.argv[2], sys.argv[3]
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
fields = Array()
for i, n in enumerate(["A", "B", "C"]):
    f = Dictionary(FT=Name.Tx, T=String(n), Type=Name.Annot, Subtype=Name.Widget, F=4, P=page.obj,
                   Rect=Array([72, 700 - 40 * i, 300, 720 - 40 * i]), DA=String("/Helv 12 Tf 0 g"))
    if n == "C":
        f.AA = Dictionary(C=Dictionary(S=Name.JavaScript, JS=String(calc)),
                          F=Dictionary(S=Name.JavaScript, JS=String(fmt)))
    fields.append(pdf.make_indirect(f))
page.obj.Annots = Array(list(fields))
pdf.Root.AcroForm = Dictionary(Fields=fields, DA=String("/Helv 12 Tf 0 g"),
                               DR=Dictionary(Font=Dictionary(Helv=helv)), CO=Array([fields[2]]))
pdf.save(path)
"""

FORMS = [
    ("SUM", 'AFNumber_Format(2, 0, 0, 0, "$", true);'),
    ("PRD", 'AFNumber_Format(2, 0, 0, 0, "$", true);'),
    ("AVG", 'AFNumber_Format(2, 0, 0, 0, "$", true);'),
    ("MIN", 'AFNumber_Format(2, 0, 0, 0, "$", true);'),
    ("MAX", 'AFNumber_Format(2, 0, 0, 0, "$", true);'),
    ("SUM", "AFPercent_Format(1, 0, false);"),
    ("SUM", 'AFNumber_Format(2, 1, 0, 0, "$", true);'),
    ("SUM", 'AFNumber_Format(2, 2, 0, 0, "$", true);'),
    ("SUM", 'AFNumber_Format(2, 3, 0, 0, "$", true);'),
]


def value(rng):
    kind = rng.randrange(10)
    n = rng.choice([rng.randint(-999, 999), round(rng.uniform(-5000, 5000), rng.randint(0, 4)),
                    rng.randint(0, 10 ** 7)])
    if kind == 0:
        return ""
    if kind == 1:
        return f"{n:,}"  # thousands separators
    if kind == 2:
        return f"${abs(n)}"
    if kind == 3:
        return f"{n}".replace(".", ",")  # a decimal comma
    if kind == 4:
        return rng.choice(["abc", " ", "1-2", "1e3", "0.1", "0.2"])
    return f"{n}"


def classify(fn, a, b, fmt, ours, theirs):
    blank = [v.strip() == "" for v in (a, b)]
    marks = any(("," in v or "$" in v or " " in v.strip()) for v in (a, b))
    if ours[0] != theirs[0]:
        if marks:
            return "value: separators, a decimal comma or a currency sign in an input"
        if any(not blank[i] and not _plain([a, b][i]) for i in range(2)):
            return "value: an input that is no plain number"
        if any(blank):
            return "value: a blank field (our helper skips it or gives no result; mupdf counts 0)"
        if _near(ours[0], theirs[0]):
            return "value: rounding to 15 significant digits"
        return "value: other"
    if "Percent" in fmt:
        return "appearance: the percent format"
    return "appearance: other"


def _plain(v):
    try:
        float(v)
        return "e" not in v.lower() and "n" not in v.lower()
    except ValueError:
        return False


def _near(x, y):
    try:
        return abs(float(x) - float(y)) <= 1e-9 * max(1.0, abs(float(y)))
    except ValueError:
        return False


def ours_for(tool, fn, fmt, a, b):
    calc = f'AFSimple_Calculate("{fn}", new Array("A", "B"));'
    r = subprocess.run([tool, "acroform-calc", "--field", f"A={a}", "--field", f"B={b}", "--field", "C=", "-"],
                       input=calc, capture_output=True, text=True)
    first = r.stdout.split("\n", 1)[0]
    value = first[6:] if first.startswith("text: ") else ""
    shown = value
    if value != "":
        r = subprocess.run([tool, "acroform-calc", "--new-text", value, "-"], input=fmt, capture_output=True, text=True)
        first = r.stdout.split("\n", 1)[0]
        shown = first[6:] if first.startswith("text: ") else value
    return value, shown


def appearance_of(pdf):
    # C's widget, 620..640 from the bottom of a 792-point page.
    r = subprocess.run(["pdftotext", "-layout", "-x", "72", "-y", "150", "-W", "240", "-H", "24", str(pdf), "-"],
                       capture_output=True, text=True)
    return r.stdout.strip()


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    tool = args[0]
    pairs_n = int(args[args.index("--pairs") + 1]) if "--pairs" in args else 200
    seed = int(args[args.index("--seed") + 1]) if "--seed" in args else 132
    rng = random.Random(seed)
    work = Path(tempfile.mkdtemp(prefix="acroform-mupdf-"))
    (work / "fill.js").write_text(MUTOOL_FILL)
    total = Counter()
    samples = defaultdict(list)
    compared = 0
    for index, (fn, fmt) in enumerate(FORMS):
        form = work / f"form{index}.pdf"
        subprocess.run([PY, "-c", MAKE_FORM, str(form), f'AFSimple_Calculate("{fn}", new Array("A", "B"));', fmt],
                       check=True)
        pairs = [[value(rng), value(rng)] for _ in range(pairs_n)]
        (work / f"pairs{index}.json").write_text(json.dumps(pairs))
        out = work / f"out{index}"
        out.mkdir()
        r = subprocess.run(["mutool", "run", str(work / "fill.js"), str(form), str(out), json.dumps(pairs)],
                           capture_output=True, text=True)
        theirs_values = [json.loads(line) for line in r.stdout.splitlines() if line.startswith('"')]
        if len(theirs_values) != len(pairs):
            print(f"mutool gave {len(theirs_values)} values for {len(pairs)} pairs: {r.stderr[:400]}")
            return 1
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            ours = list(pool.map(lambda p: ours_for(tool, fn, fmt, p[0], p[1]), pairs))
            shown = list(pool.map(lambda k: appearance_of(out / f"{k}.pdf"), range(len(pairs))))
        for k, (a, b) in enumerate(pairs):
            compared += 1
            theirs = (theirs_values[k], shown[k])
            mine = ours[k]
            # pdftotext shows nothing for an empty appearance.
            if mine[0] == theirs[0] and (mine[1] == theirs[1] or (mine[1].strip() == "" and theirs[1] == "")):
                continue
            cls = f"{fn} / {fmt.split('(')[0]}: " + classify(fn, a, b, fmt, mine, theirs)
            total[cls] += 1
            if len(samples[cls]) < 3:
                samples[cls].append(f"A={a!r} B={b!r}: ours {mine!r}, mupdf {theirs!r}")
    print(f"{compared} pairs compared over {len(FORMS)} forms; {sum(total.values())} differ")
    for cls, n in sorted(total.items()):
        print(f"  {n:4d}  {cls}")
        for s in samples[cls]:
            print(f"          {s}")
    # The single-comma rule: a comma alone is read as the decimal mark.
    mine = ours_for(tool, "SUM", 'AFNumber_Format(2, 0, 0, 0, "", true);', "1,234", "")
    pairs = [["1,234", ""]]
    (work / "comma.json").write_text(json.dumps(pairs))
    comma_out = work / "comma"
    comma_out.mkdir()
    r = subprocess.run(["mutool", "run", str(work / "fill.js"), str(work / "form0.pdf"), str(comma_out),
                        json.dumps(pairs)], capture_output=True, text=True)
    print(f'AFMakeNumber("1,234") through SUM: ours {mine[0]!r}, mupdf {r.stdout.strip()}')
    print(f"files in {work}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

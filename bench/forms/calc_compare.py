#!/usr/bin/python3
"""Recalculating a form of 200 calculated fields: ours against mutool.

  bench/forms/calc_compare.py build/ci/bin/folivane-tool [--runs 20] [--keep DIR]

The form (made with pikepdf): text fields F0 and F1 and F2 .. F199, each with
/AA /C AFSimple_Calculate("SUM", new Array("F<i-2>", "F<i-1>")), in that
order in /CO, saved with its calculated values (as a filled form is). One
input changes (F0 becomes 2) and the form recalculates:

  mutool   `mutool run`: new PDFDocument, doc.enableJS(), F0 filled through
           its widget's event sequence (which runs the calculations), saved;
  ours     `folivane-tool invoke --open FORM set_form_scripts_allowed
           {"allowed":true} set_form_value {F0 = 2} --save OUT`: the grant
           runs every calculation once (the consent's first run), the fill
           runs them again, inside the application's command layer;
  runtime  `folivane-tool forms-fill FORM --out OUT --recalculate F0=2`: the
           same write and one run of the calculation scripts through the
           AcroForm runtime, without the application around it.

Whole processes, wall time, median of RUNS (20; hyperfine when installed,
which also gives the CPU time of each). Two more lines split the
application's figure: the same process running no script (open, count,
save) and the grant's run without the fill.
Prints both medians, the ratio, and our in-process split from XFA_WASM_STATS
(the time spent in the guest). The values of both saved files are compared
up to F70 (beyond, the sums are written in exponent notation, which the
number parsing of our helpers does not read).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PY = "/usr/bin/python3"
COUNT = 200

MAKE = r"""
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
fields, co = Array(), Array()
for i in range(int(sys.argv[2])):
    f = Dictionary(FT=Name.Tx, T=String(f"F{i}"), Type=Name.Annot, Subtype=Name.Widget, F=4, P=page.obj,
                   Rect=Array([20 + (i % 4) * 140, 760 - (i // 4) * 15, 150 + (i % 4) * 140, 772 - (i // 4) * 15]),
                   DA=String("/Helv 8 Tf 0 g"))
    if i < 2:
        f.V = String("1")
    else:
        f.AA = Dictionary(C=Dictionary(S=Name.JavaScript,
                                       JS=String(f'AFSimple_Calculate("SUM", new Array("F{i-2}", "F{i-1}"));')))
    ref = pdf.make_indirect(f)
    fields.append(ref)
    if i >= 2:
        co.append(ref)
page.obj.Annots = Array(list(fields))
pdf.Root.AcroForm = Dictionary(Fields=fields, CO=co, DA=String("/Helv 8 Tf 0 g"),
                               DR=Dictionary(Font=Dictionary(Helv=helv)))
pdf.save(sys.argv[1])
"""

MUTOOL = r"""
var doc = new PDFDocument(scriptArgs[0]);
doc.enableJS();
var page = doc.loadPage(0);
var ws = page.getWidgets();
for (var i = 0; i < ws.length; i++) {
  if (ws[i].getLabel() == "F0") {
    var w = ws[i];
    w.eventEnter(); w.eventDown(); w.eventFocus(); w.eventUp();
    w.setTextValue("2");
    w.eventExit(); w.eventBlur();
  }
}
page.update();
doc.save(scriptArgs[1], "");
"""


def median_ms(cmd, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, capture_output=True)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def timed(ours_cmd, theirs_cmd, runs, work):
    """Medians of wall time and mean CPU (user + system) per run, in ms."""
    import shlex
    import shutil
    if shutil.which("hyperfine"):
        out = work / "hyperfine.json"
        subprocess.run(["hyperfine", "-N", "-w", "3", "-r", str(runs), "--export-json", str(out),
                        shlex.join(ours_cmd), shlex.join(theirs_cmd)], check=True, capture_output=True)
        results = json.loads(out.read_text())["results"]
        return tuple(v for r in results
                     for v in (statistics.median(r["times"]) * 1000, (r["user"] + r["system"]) * 1000))
    ours = median_ms(ours_cmd, runs)
    theirs = median_ms(theirs_cmd, runs)
    return ours, float("nan"), theirs, float("nan")


def values(pdf):
    r = subprocess.run([PY, "-c", "import sys, pypdf, json; f = pypdf.PdfReader(sys.argv[1]).get_fields(); "
                        "print(json.dumps({k: str(v.get('/V', '')) for k, v in f.items()}))", str(pdf)],
                       capture_output=True, text=True, check=True)
    return json.loads(r.stdout)


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    tool = args[0]
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 20
    work = Path(args[args.index("--keep") + 1]) if "--keep" in args else Path(tempfile.mkdtemp(prefix="calc-200-"))
    work.mkdir(parents=True, exist_ok=True)
    blank = work / "form200-blank.pdf"
    subprocess.run([PY, "-c", MAKE, str(blank), str(COUNT)], check=True)
    # A saved form holds its calculated values: they are computed once here,
    # so that the grant's first run finds them standing and writes nothing.
    form = work / "form200.pdf"
    subprocess.run([tool, "forms-fill", str(blank), "--out", str(form), "--recalculate"], check=True,
                   capture_output=True)
    (work / "fill.js").write_text(MUTOOL)
    theirs_cmd = ["mutool", "run", str(work / "fill.js"), str(form), str(work / "mutool.pdf")]
    ours_cmd = [tool, "invoke", "--open", str(form), "set_form_scripts_allowed", '{"allowed":true}', "set_form_value",
                '{"request":{"kind":"text","name":"F0","value":"2"}}', "--save", str(work / "ours.pdf")]
    subprocess.run(theirs_cmd, check=True, capture_output=True)
    r = subprocess.run(ours_cmd, capture_output=True, text=True, env={**os.environ, "XFA_WASM_STATS": "1"})
    if r.returncode != 0:
        print(r.stdout[-2000:], r.stderr[-2000:])
        return 1
    stats = [line for line in r.stderr.splitlines() if line.startswith("XFA_WASM_STATS")]
    mine, theirs = values(work / "ours.pdf"), values(work / "mutool.pdf")
    differ = [f"F{i}" for i in range(71) if mine.get(f"F{i}") != theirs.get(f"F{i}")]
    print(f"values F0..F70 differing: {differ or 'none'} (F10: ours {mine.get('F10')}, mutool {theirs.get('F10')})")
    runtime_cmd = [tool, "forms-fill", str(form), "--out", str(work / "runtime.pdf"), "--recalculate", "F0=2"]
    # The split of the application's figure: the same process without any
    # script (open, count, save), and with the grant's run but no fill.
    floor_cmd = [tool, "invoke", "--open", str(form), "get_form_scripts", "{}", "--save", str(work / "floor.pdf")]
    grant_cmd = [tool, "invoke", "--open", str(form), "set_form_scripts_allowed", '{"allowed":true}', "--save",
                 str(work / "grant.pdf")]
    for label, cmd in (("application (consent and fill)", ours_cmd), ("runtime (fill and one recalculation)", runtime_cmd),
                       ("application floor (open, count, save; no script)", floor_cmd),
                       ("application (consent only, no fill)", grant_cmd)):
        ours_ms, ours_cpu, theirs_ms, theirs_cpu = timed(cmd, theirs_cmd, runs, work)
        print(f"{label}: mutool {theirs_ms:.1f} ms (CPU {theirs_cpu:.1f}), ours {ours_ms:.1f} ms "
              f"(CPU {ours_cpu:.1f}), median of {runs}: ratio {ours_ms / theirs_ms:.2f} (CPU {ours_cpu / theirs_cpu:.2f})")
    for line in stats:
        print(line)
    print(f"files in {work}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

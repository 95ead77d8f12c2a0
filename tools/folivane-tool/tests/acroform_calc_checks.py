#!/usr/bin/python3
"""AcroForm calculation after consent, against mupdf, on forms made with pikepdf.

  acroform_calc_checks.py FOLIVANE_TOOL [CORPUS_DIR]

Each form has text fields A and B and calculated fields (SUM, AVG, PRD, MIN,
MAX, a custom script, a SUM drawn by AFNumber_Format(2, ...), and two fields
whose /CO order differs from the field order). We fill A = 5 and B = 7.5
through `folivane-tool invoke` (set_form_scripts_allowed, then
set_form_value twice) and save; mupdf (`mutool run`, doc.enableJS(), the
widget event sequence around setTextValue) fills the same values. Every
calculated value must be mupdf's; the formatted total keeps /V 12.5 (pypdf)
and draws 12.50 (pdftotext). Before the grant a fill answers no update. The
corpus's gh-eforms.pdf: get_form_scripts counts its /AA JavaScript actions as
a pikepdf walk does, and a grant reports its failing scripts by field name.
Exit 77 when pikepdf, pypdf or mutool is missing, or (once the rest passed)
gh-eforms.pdf is not in the corpus (FOLIVANE_CORPUS, or CORPUS_DIR).
"""
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tests"))
from corpus_location import corpus_root, outcome  # noqa: E402

try:
    import pikepdf
    import pypdf
    from pikepdf import Array, Dictionary, Name, String
except ImportError:
    print("pikepdf or pypdf missing")
    sys.exit(77)

FORMS = {
    "sum": [("Total", 'AFSimple_Calculate("SUM", new Array("A", "B"));', None)],
    "avg": [("Total", 'AFSimple_Calculate("AVG", "A, B");', None)],
    "prd": [("Total", 'AFSimple_Calculate("PRD", ["A", "B"]);', None)],
    "min": [("Total", 'AFSimple_Calculate("MIN", "A,B");', None)],
    "max": [("Total", 'AFSimple_Calculate("MAX", "A,B");', None)],
    "custom": [("Total", 'event.value = 2 * Number(getField("A").value) + Number(this.getField("B").value);', None)],
    "format": [("Total", 'AFSimple_Calculate("SUM", new Array("A", "B"));', 'AFNumber_Format(2, 0, 0, 0, "", false);')],
    # E is listed before D, /CO says D then E: E doubles D.
    "co": [("E", 'event.value = 2 * Number(getField("D").value);', None),
           ("D", 'AFSimple_Calculate("SUM", "A,B");', None)],
}
CO = {"co": ["D", "E"]}

MUTOOL = r"""
var doc = new PDFDocument(scriptArgs[0]);
doc.enableJS();
var page = doc.loadPage(0);
var ws = page.getWidgets();
var vals = {A: "5", B: "7.5"};
for (var i = 0; i < ws.length; i++) {
  var w = ws[i], n = w.getLabel();
  if (vals[n] !== undefined) {
    w.eventEnter(); w.eventDown(); w.eventFocus(); w.eventUp();
    w.setTextValue(vals[n]);
    w.eventExit(); w.eventBlur();
  }
}
page.update();
var out = {};
for (var i = 0; i < ws.length; i++) out[ws[i].getLabel()] = ws[i].getValue();
print(JSON.stringify(out));
"""


def make(path, calcs, co):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[0]
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    fields, refs = Array(), {}
    names = ["A", "B"] + [c[0] for c in calcs]
    by_name = {c[0]: c for c in calcs}
    for i, n in enumerate(names):
        f = Dictionary(FT=Name.Tx, T=String(n), Type=Name.Annot, Subtype=Name.Widget, F=4, P=page.obj,
                       Rect=Array([72, 700 - 40 * i, 300, 720 - 40 * i]), DA=String("/Helv 12 Tf 0 g"))
        if n in by_name:
            aa = Dictionary(C=Dictionary(S=Name.JavaScript, JS=String(by_name[n][1])))
            if by_name[n][2]:
                aa.F = Dictionary(S=Name.JavaScript, JS=String(by_name[n][2]))
            f.AA = aa
            f.Ff = 1
        refs[n] = pdf.make_indirect(f)
        fields.append(refs[n])
    page.obj.Annots = Array(list(fields))
    order = co or [c[0] for c in calcs]
    pdf.Root.AcroForm = Dictionary(Fields=fields, CO=Array([refs[n] for n in order]), DA=String("/Helv 0 Tf 0 g"),
                                   DR=Dictionary(Font=Dictionary(Helv=helv)))
    pdf.save(path)


def invoke(tool, *args):
    r = subprocess.run([tool, "invoke", *args], capture_output=True, text=True)
    answers = {}
    for line in r.stdout.splitlines():
        if line.startswith('{"command"'):
            entry = json.loads(line)
            answers.setdefault(entry["command"], []).append(entry.get("ok", entry.get("err")))
    return r.returncode, answers, r.stderr


def fill(value_name, value):
    return ["set_form_value", json.dumps({"request": {"kind": "text", "name": value_name, "value": value}})]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    if not shutil.which("mutool") or not shutil.which("pdftotext"):
        print("mutool or pdftotext missing")
        return 77
    tool = sys.argv[1]
    corpus = Path(sys.argv[2]) if len(sys.argv) > 2 else corpus_root()
    work = Path(tempfile.mkdtemp(prefix="acroform-calc-"))
    (work / "fill.js").write_text(MUTOOL)
    failures = []

    def check(what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail else ""))
        if not ok:
            failures.append(what)

    for name, calcs in FORMS.items():
        form = work / f"{name}.pdf"
        make(form, calcs, CO.get(name))
        out = work / f"{name}-ours.pdf"
        code, answers, err = invoke(tool, "--open", str(form), "set_form_scripts_allowed", '{"allowed":true}',
                                    *fill("A", "5"), *fill("B", "7.5"), "--save", str(out))
        check(f"{name}: the invocation", code == 0, err[-300:])
        if code != 0:
            continue
        ours = {k: str(v.get("/V", "")) for k, v in pypdf.PdfReader(str(out)).get_fields().items()}
        r = subprocess.run(["mutool", "run", str(work / "fill.js"), str(form)], capture_output=True, text=True)
        theirs = json.loads(r.stdout.strip().splitlines()[-1])
        for calc in calcs:
            check(f"{name}: {calc[0]} = mupdf's", ours.get(calc[0]) == theirs.get(calc[0]),
                  f"ours {ours.get(calc[0])!r}, mupdf {theirs.get(calc[0])!r}")
        if name == "format":
            text = subprocess.run(["pdftotext", "-layout", str(out), "-"], capture_output=True, text=True).stdout
            check("format: /V holds 12.5", ours.get("Total") == "12.5", ours.get("Total"))
            check("format: the widget draws 12.50", "12.50" in text, text.strip().replace("\n", " | "))

    # Without consent a fill recalculates nothing.
    code, answers, _ = invoke(tool, "--open", str(work / "sum.pdf"), *fill("A", "5"))
    check("before the grant a fill updates nothing",
          answers.get("set_form_value") == [{"updated": [], "failed": [], "stopped": [], "fieldsChanged": 1, "widgetsChanged": 1}],
          json.dumps(answers.get("set_form_value")))

    eforms = corpus / "real" / "texlive-latex-extra-doc" / "gh-eforms.pdf"
    if eforms.exists():
        pdf = pikepdf.open(eforms)
        seen, count = set(), 0

        def walk(o, depth):
            nonlocal count
            if depth > 64 or not isinstance(o, pikepdf.Dictionary):
                return
            if o.is_indirect:
                if o.objgen in seen:
                    return
                seen.add(o.objgen)
            aa = o.get("/AA")
            if isinstance(aa, pikepdf.Dictionary):
                for t in ("/C", "/F", "/V", "/K"):
                    a = aa.get(t)
                    if isinstance(a, pikepdf.Dictionary) and a.get("/S") == "/JavaScript":
                        count += 1
            for kid in o.get("/Kids", []):
                walk(kid, depth + 1)

        for f in pdf.Root.AcroForm.Fields:
            walk(f, 0)
        code, answers, err = invoke(tool, "--open", str(eforms), "get_form_scripts", "{}", "set_form_scripts_allowed",
                                    '{"allowed":true}')
        status = answers["get_form_scripts"][0]
        check("gh-eforms.pdf: the count is pikepdf's", status["acroform"] == count, f"{status['acroform']} and {count}")
        report = answers["set_form_scripts_allowed"][0]["report"]
        named = all(f["name"] and f["message"].startswith("JavaScript runtime error: ") for f in report["failed"])
        check("gh-eforms.pdf: the grant ran and names every failing script", code == 0 and report["ran"] and named,
              "; ".join(f"{f['name']}: {f['message']}" for f in report["failed"][:3]))
    else:
        print(f"skip {eforms}: not present")
    if failures:
        # Kept for a look at what failed.
        print(f"files in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return outcome(True, [] if eforms.exists() else [eforms])


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Fills every fillable field through the form commands (folivane-tool invoke,
set_form_value), saves, and reads the saved file back with pypdf get_fields()
and qpdf --json --json-key=acroform, and with our own get_form_fields and
get_form_model of the reopened file. Then, per file, one fill taken back with
undo_document must give the model of before, and a fill of a name no field
has must fail with its text, record no step and still announce the history.

  form_commands_peers.py TOOL OUTDIR [--corpus DIR]

Files: form1.pdf and l3pdffield-checkbox.pdf of the corpus, the pikepdf
fixture forms-tree.pdf and the LibreOffice form. Last, on a page with
/CropBox [100 100 500 700], the widget rectangle get_form_model answers must
hold the box pdftotext -cropbox -bbox gives the field's drawn text (both in the
displayed page's space). Prints a report; exits 1 on a difference. The
filled files stay in OUTDIR.
"""
import json
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path.insert(0, str(ROOT / "libs/pdf-forms/tests/peers"))
sys.path.insert(0, str(ROOT / "tests"))
from corpus_location import corpus_root, outcome  # noqa: E402
from fill_peers import read_back  # noqa: E402  (qpdf and pypdf values, the way the fill check reads them)


def invoke(tool, path, *commands, save=None):
    """Each command's answer (or error) in order, and the events between."""
    cmd = [tool, "invoke", "--keep-going", "--open", str(path)]
    if save:
        cmd += ["--save", str(save)]
    for name, args in commands:
        cmd += [name, json.dumps(args)]
    r = subprocess.run(cmd, capture_output=True, text=True)
    return [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]


def answers(lines):
    return [l for l in lines if "command" in l]


def plan(model):
    """A request per fillable field, and what each reader should then show:
    (request, pypdf/qpdf value, get_form_fields value)."""
    out = []
    names = [f["name"] for f in model]
    for i, f in enumerate(model):
        kind, name = f["kind"], f["name"]
        # A name two fields share addresses only the first, and pypdf keeps
        # only the last: such a pair tells nothing about the value written.
        if names.count(name) > 1:
            continue
        if f["readOnly"] or kind["type"] in ("pushButton", "signature"):
            continue
        if kind["type"] == "text":
            value = f"Val {i}"
            if f["maxLen"] is not None:
                value = value[: f["maxLen"]]
            out.append(({"kind": "text", "name": name, "value": value}, value, value))
        elif kind["type"] == "checkbox":
            on = not kind["checked"]
            state = kind["on_state"] if on else "Off"
            out.append(({"kind": "checkbox", "name": name, "checked": on}, "/" + state, state))
        elif kind["type"] == "radioGroup":
            options = [o for o in kind["options"] if o != f["value"]]
            if options:
                out.append(({"kind": "radio", "name": name, "export": options[-1]}, "/" + options[-1], options[-1]))
        elif kind["type"] in ("comboBox", "listBox"):
            exports = [o["export"] for o in kind["options"]]
            if kind["type"] == "listBox" and kind["multi_select"] and len(exports) >= 2:
                values = exports[:2]
                out.append(({"kind": "multiChoice", "name": name, "values": values}, values, ", ".join(values)))
            elif exports:
                pick = next((e for e in reversed(exports) if e != f["value"]), exports[-1])
                out.append(({"kind": "choice", "name": name, "value": pick}, pick, pick))
    return out


def main():
    tool, out = sys.argv[1], Path(sys.argv[2])
    corpus = Path(sys.argv[sys.argv.index("--corpus") + 1]) if "--corpus" in sys.argv else corpus_root()
    out.mkdir(parents=True, exist_ok=True)
    subprocess.run(["/usr/bin/python3", str(ROOT / "libs/pdf-forms/tests/peers/make_fixtures.py"), str(out)],
                   check=True)
    sources = [corpus / "real/npm-pdftron-samples/form1.pdf",
               corpus / "real/texlive-latex-recommended-doc/l3pdffield-checkbox.pdf",
               out / "forms-tree.pdf",
               ROOT / "tests/fixtures/forms/libreoffice-form.pdf"]
    ok = True
    missing = []
    for src in sources:
        if not src.exists():
            print(f"(missing {src})")
            if corpus in src.parents:
                missing.append(src)
            else:
                ok = False
            continue
        problems = []
        before = answers(invoke(tool, src, ("get_form_model", {}), ("get_form_fields", {})))
        model, fields_before = before[0]["ok"], before[1]["ok"]
        steps = plan(model)
        filled = out / f"{src.stem}.commands.pdf"
        filled.unlink(missing_ok=True)
        lines = invoke(tool, src, *[("set_form_value", {"request": r}) for r, _, _ in steps], save=filled)
        for (request, _, _), a in zip(steps, answers(lines)):
            # No calculation runs without consent; the fill names one field.
            answer = a.get("ok") or {}
            if answer.get("updated") != [] or answer.get("failed") != [] or answer.get("stopped") != [] or answer.get("fieldsChanged") != 1:
                problems.append(f"set_form_value {request}: {a}")
        if not filled.exists():
            problems.append("the filled file was not saved")
        else:
            check = subprocess.run(["qpdf", "--check", str(filled)], capture_output=True, text=True)
            if check.returncode != 0:
                problems.append(f"qpdf --check: {check.stdout.strip()[-200:]}")
            qmap, pmap = read_back(filled)
            reread = answers(invoke(tool, filled, ("get_form_fields", {}), ("get_form_model", {})))
            listed = {f["name"]: f["value"] for f in reread[0]["ok"]}
            modelled = {f["name"]: f for f in reread[1]["ok"]}
            for request, peer_value, our_value in steps:
                name = request["name"]
                if qmap.get(name, [None])[0] != peer_value:
                    problems.append(f"{name}: qpdf shows {qmap.get(name, [None])[0]!r}, filled {peer_value!r}")
                if pmap.get(name) != peer_value:
                    problems.append(f"{name}: pypdf shows {pmap.get(name)!r}, filled {peer_value!r}")
                if listed.get(name) != our_value:
                    problems.append(f"{name}: get_form_fields shows {listed.get(name)!r}, filled {our_value!r}")
                m = modelled.get(name, {})
                if request["kind"] == "multiChoice":
                    shown = m.get("selectedValues")
                    want = request["values"]
                elif request["kind"] == "checkbox":
                    shown, want = m.get("kind", {}).get("checked"), request["checked"]
                else:
                    shown, want = m.get("value"), our_value
                if shown != want:
                    problems.append(f"{name}: get_form_model shows {shown!r}, filled {want!r}")
        # Undo takes the fill back; a failed fill records nothing.
        if steps:
            first = steps[0][0]
            lines = invoke(tool, src, ("set_form_value", {"request": first}), ("undo_document", {}),
                           ("get_form_model", {}), ("get_form_fields", {}),
                           ("set_form_value", {"request": {"kind": "text", "name": "zz", "value": "x"}}),
                           ("get_document_history", {}))
            a = answers(lines)
            if a[2].get("ok") != model:
                problems.append("get_form_model after undo differs from before the fill")
            if a[3].get("ok") != fields_before:
                problems.append("get_form_fields (/V) after undo differs from before the fill")
            if a[4].get("error") != "Could not fill field 'zz': form field 'zz' not found":
                problems.append(f"the failed fill answered {a[4]}")
            after_failure = lines[lines.index(a[4]) + 1:]
            if not after_failure or after_failure[0].get("event") != "document-history":
                # The event is printed before the answer it belongs to.
                pre = lines[:lines.index(a[4])]
                if not pre or pre[-1].get("event") != "document-history":
                    problems.append("no document-history event for the failed fill")
            if a[5].get("ok", {}).get("canUndo") is not False or a[5]["ok"].get("redoLabel") != "fill-field":
                problems.append(f"the failed fill changed the history: {a[5]}")
        status = "ok" if not problems else "DIFFERS"
        kinds = sorted({r["kind"] for r, _, _ in steps})
        print(f"{status} {src.name}: {len(steps)} fields filled ({', '.join(kinds)}), read back by qpdf, pypdf "
              f"and the reopened model; undo and the failed fill checked")
        for p in problems:
            print(f"    {p}")
        ok &= not problems
    ok &= cropped_page(tool, out)
    return outcome(ok, missing)


def cropped_page(tool, out):
    import pikepdf
    from pikepdf import Array, Dictionary, Name, String
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[0].obj
    page.CropBox = Array([100, 100, 500, 700])
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    w = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("cropped"),
                                     Rect=Array([150, 600, 400, 630]), P=page, F=4, DA=String("/Helv 14 Tf 0 g")))
    page.Annots = Array([w])
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([w]), DA=String("/Helv 0 Tf 0 g"),
                                                     DR=Dictionary(Font=Dictionary(Helv=font))))
    src, filled = out / "cropped.pdf", out / "cropped.commands.pdf"
    pdf.save(src)
    lines = answers(invoke(tool, src, ("set_form_value", {"request": {"kind": "text", "name": "cropped",
                                                                      "value": "Cropped"}}),
                           ("get_form_model", {}), save=filled))
    rect = lines[1]["ok"][0]["widgets"][0]["rect"]
    bbox = subprocess.run(["pdftotext", "-cropbox", "-bbox", str(filled), "-"], capture_output=True, text=True).stdout
    import re
    height = float(re.search(r'<page width="[\d.]+" height="([\d.]+)"', bbox).group(1))
    m = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">Cropped</word>', bbox)
    if not m:
        print("DIFFERS cropped page: pdftotext -bbox does not find the drawn value")
        return False
    x0, y0, x1, y1 = map(float, m.groups())
    word = [x0, height - y1, x1, height - y0]
    inside = rect[0] <= word[0] and word[2] <= rect[2] and rect[1] <= word[1] and word[3] <= rect[3]
    print(f"{'ok' if inside else 'DIFFERS'} cropped page: widget {rect} holds the drawn text's box "
          f"{[round(v, 1) for v in word]} (pdftotext -cropbox -bbox, displayed space)")
    return inside


if __name__ == "__main__":
    sys.exit(main())

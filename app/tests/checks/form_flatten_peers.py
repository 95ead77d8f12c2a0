#!/usr/bin/python3
"""Flattens forms through the form commands (folivane-tool invoke,
flatten_form) and compares with qpdf's pair (qpdf --generate-appearances,
then qpdf --flatten-annotations=all):

- renders at 100 dpi (pdftoppm -r 100 -gray) agree within a mean absolute
  difference of 2/255 after a 1-pixel blur;
- pdftotext shows every filled value in both;
- qpdf --json --json-key=acroform and pypdf get_fields() of ours list only
  signature fields; qpdf --check is clean;
- privacy: mutool clean -d of ours (which keeps unreferenced objects) holds no
  /V string of a flattened field (in ASCII or UTF-16BE, literal or hex), no
  partial name of one and nothing of the hidden widget's appearance.

  form_flatten_peers.py TOOL OUTDIR [--corpus DIR]

Files: form1.pdf filled with our commands, a pikepdf form with a hidden and a
no-view widget, a check box at /AS /Off without an /Off appearance, two
radios sharing one appearance stream, an appearance with /Matrix
[0 1 -1 0 0 0], a page inheriting /Resources from /Pages and an empty
signature field, and the corpus's waiver_withApprovalField.pdf. Prints a
report; exits 1 on a difference. Every file stays in OUTDIR.
"""
import json
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tests"))
from corpus_location import corpus_root, outcome  # noqa: E402

HIDDEN_MARK = "HiddenWidgetMark"


def run(cmd, ok=(0,)):
    r = subprocess.run(cmd, capture_output=True)
    if r.returncode not in ok:
        raise RuntimeError(f"{cmd[0]} failed ({r.returncode}): {r.stderr.decode(errors='replace')[:400]}")
    return r.stdout


def invoke(tool, path, commands, save):
    cmd = [tool, "invoke", "--open", str(path), "--save", str(save)]
    for name, args in commands:
        cmd += [name, json.dumps(args)]
    lines = [json.loads(x) for x in run(cmd).decode().splitlines() if x.startswith("{")]
    errors = [x for x in lines if "error" in x]
    if errors:
        raise RuntimeError(f"invoke: {errors}")
    return lines


def make_fixture(path):
    """The pikepdf form of the cases the flattening tells apart."""
    import pikepdf
    from pikepdf import Array, Dictionary, Name, String
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[0].obj
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    # The page's resources come from /Pages.
    del page["/Resources"]
    pdf.Root.Pages.Resources = Dictionary(Font=Dictionary(Helv=font))
    page.Contents = pdf.make_stream(b"BT /Helv 10 Tf 72 750 Td (A page with a form) Tj ET")

    def ap(content, box, **extra):
        s = pikepdf.Stream(pdf, content)
        s.Type, s.Subtype, s.BBox = Name.XObject, Name.Form, Array(box)
        s.Resources = Dictionary(Font=Dictionary(Helv=font))
        for k, v in extra.items():
            s["/" + k] = v
        return pdf.make_indirect(s)

    fields, annots = Array(), Array()

    def widget(**entries):
        entries.setdefault("F", 4)
        d = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, P=page, **entries))
        annots.append(d)
        return d

    def text(name, value, rect, **entries):
        w, h = rect[2] - rect[0], rect[3] - rect[1]
        content = f"/Tx BMC BT /Helv 12 Tf 0 g 2 {h / 2 - 4} Td ({value}) Tj ET EMC".encode()
        f = widget(FT=Name.Tx, T=String(name), V=String(value), Rect=Array(rect), DA=String("/Helv 12 Tf 0 g"),
                   AP=Dictionary(N=ap(content, [0, 0, w, h])), **entries)
        fields.append(f)

    text("shown", "Visible Value", [72, 680, 300, 700])
    text("hidden", HIDDEN_MARK, [72, 640, 300, 660], F=2)
    text("noview", "NoViewValue", [72, 600, 300, 620], F=32)
    box_on = ap(b"0 0 1 rg 1 1 10 10 re f", [0, 0, 12, 12])
    fields.append(widget(FT=Name.Btn, T=String("box"), V=Name.Off, AS=Name.Off, Rect=Array([72, 560, 84, 572]),
                         AP=Dictionary(N=Dictionary(Yes=box_on))))
    dot = ap(b"0 0 0 rg 6 6 m 10 6 l 10 10 l 6 10 l f", [0, 0, 12, 12])
    radio = pdf.make_indirect(Dictionary(FT=Name.Btn, Ff=49152, T=String("choice"), V=Name.A))
    kids = Array()
    for x in (72, 120):
        kids.append(widget(Parent=radio, AS=Name.A, Rect=Array([x, 520, x + 12, 532]),
                           AP=Dictionary(N=Dictionary(A=dot))))
    radio.Kids = kids
    fields.append(radio)
    # The text runs up its tall box; the matrix turns the box onto the wide widget.
    turned = ap(b"BT /Helv 12 Tf 0 g 0 -1 1 0 6 196 Tm (Turned) Tj ET", [0, 0, 20, 200],
                Matrix=Array([0, 1, -1, 0, 0, 0]))
    fields.append(widget(FT=Name.Tx, T=String("turned"), V=String("Turned"), Rect=Array([72, 440, 272, 460]),
                         AP=Dictionary(N=turned)))
    fields.append(widget(FT=Name.Sig, T=String("sign"), Rect=Array([72, 380, 272, 420])))
    page.Annots = annots
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=fields, DA=String("/Helv 0 Tf 0 g"),
                                                     DR=Dictionary(Font=Dictionary(Helv=font))))
    pdf.save(path)
    return ["Visible Value", "Turned"]


def gray(path, prefix):
    run(["pdftoppm", "-r", "100", "-gray", "-png", str(path), str(prefix)])
    return sorted(Path(prefix).parent.glob(Path(prefix).name + "*.png"))


def mean_difference(a, b):
    from PIL import Image, ImageChops, ImageFilter, ImageStat
    x = Image.open(a).convert("L").filter(ImageFilter.BoxBlur(1))
    y = Image.open(b).convert("L").filter(ImageFilter.BoxBlur(1))
    if x.size != y.size:
        return 255.0
    return ImageStat.Stat(ImageChops.difference(x, y)).mean[0]


def acroform_fields(path):
    q = json.loads(run(["qpdf", "--json", "--json-key=acroform", str(path)], ok=(0, 3)))["acroform"]["fields"]
    code = ("import json,sys,pypdf\nf=pypdf.PdfReader(sys.argv[1]).get_fields() or {}\n"
            "print(json.dumps({n:str(x.get('/FT')) for n,x in f.items()}))")
    p = json.loads(run(["/usr/bin/python3", "-c", code, str(path)]))
    return {w["fullname"]: w["fieldtype"] for w in q}, p


def forms(tool, out, corpus):
    """(name, input to flatten, [values drawn], {secrets that must be gone})."""
    cases = []
    form1 = corpus / "real/npm-pdftron-samples/form1.pdf"
    if form1.exists():
        filled = out / "form1.filled.pdf"
        values = {"f1-1": "Ada Lovelace", "f1-5": "12 St James Square", "f1-13": "Prior Name"}
        invoke(tool, form1, [("set_form_value", {"request": {"kind": "text", "name": n, "value": v}})
                             for n, v in values.items()] +
               [("set_form_value", {"request": {"kind": "checkbox", "name": "c1-1", "checked": True}})], filled)
        cases.append(("form1.pdf", filled, list(values.values()), list(values.values()), list(values)))
    fixture = out / "flatten-cases.pdf"
    drawn = make_fixture(fixture)
    cases.append(("flatten-cases.pdf", fixture, drawn, ["Visible Value", HIDDEN_MARK, "NoViewValue", "Turned"],
                  ["shown", "hidden", "noview", "box", "choice", "turned"]))
    waiver = corpus / "real/npm-pdftron-samples/waiver_withApprovalField.pdf"
    if waiver.exists():
        filled = out / "waiver.filled.pdf"
        model = json.loads(run([tool, "invoke", "--open", str(waiver), "get_form_model", "{}"]).decode()
                           .splitlines()[-1])["ok"]
        texts = [f["name"] for f in model if f["kind"]["type"] == "text" and not f["readOnly"]]
        values = {n: f"Waiver {i}" for i, n in enumerate(texts)}
        invoke(tool, waiver, [("set_form_value", {"request": {"kind": "text", "name": n, "value": v}})
                              for n, v in values.items()], filled)
        cases.append(("waiver_withApprovalField.pdf", filled, list(values.values()), list(values.values()), texts))
    return cases


def secrets_left(decoded, values, names):
    """Which /V values, partial names and marks are still in the bytes."""
    found = []
    for v in values:
        utf16 = b"\xfe\xff" + v.encode("utf-16-be")
        forms_of_v = [re.escape(b"(" + v.encode("latin-1") + b")"), re.escape(b"(" + utf16 + b")"),
                      b"<" + re.escape(utf16.hex().encode()) + b">", b"<" + re.escape(utf16.hex().upper().encode()) + b">"]
        for f in forms_of_v:
            if re.search(rb"/V\s*" + f, decoded, re.IGNORECASE if f.startswith(b"<") else 0):
                found.append(f"/V {v!r}")
    for n in names:
        if re.search(rb"/T\s*\(" + re.escape(n.encode()) + rb"\)", decoded):
            found.append(f"/T {n!r}")
    if HIDDEN_MARK.encode() in decoded:
        found.append("the hidden widget's appearance")
    return found


def main():
    tool, out = sys.argv[1], Path(sys.argv[2])
    corpus = Path(sys.argv[sys.argv.index("--corpus") + 1]) if "--corpus" in sys.argv else corpus_root()
    out.mkdir(parents=True, exist_ok=True)
    ok = True
    missing = [f for f in (corpus / "real/npm-pdftron-samples/form1.pdf",
                           corpus / "real/npm-pdftron-samples/waiver_withApprovalField.pdf") if not f.exists()]
    for name, src, drawn, values, names in forms(tool, out, corpus):
        stem = Path(name).stem
        problems = []
        ours, app, ref = out / f"{stem}.flat.pdf", out / f"{stem}.qpdf-app.pdf", out / f"{stem}.qpdf-flat.pdf"
        invoke(tool, src, [("flatten_form", {})], ours)
        run(["qpdf", "--generate-appearances", str(src), str(app)], ok=(0, 3))
        run(["qpdf", "--flatten-annotations=all", str(app), str(ref)], ok=(0, 3))
        check = subprocess.run(["qpdf", "--check", str(ours)], capture_output=True, text=True)
        if check.returncode != 0 or "No syntax or stream encoding errors" not in check.stdout:
            problems.append(f"qpdf --check: {check.stdout.strip()[-200:]}")
        worst = 0.0
        for a, b in zip(gray(ours, out / f"{stem}.flat"), gray(ref, out / f"{stem}.qpdf-flat")):
            d = mean_difference(a, b)
            worst = max(worst, d)
            if d > 2.0:
                problems.append(f"{a.name}: mean difference {d:.2f}/255 from qpdf's")
        for which, path in (("ours", ours), ("qpdf", ref)):
            text = run(["pdftotext", str(path), "-"]).decode()
            for v in drawn:
                if v not in text:
                    problems.append(f"pdftotext of {which} lacks {v!r}")
        q, p = acroform_fields(ours)
        if any(t != "/Sig" for t in q.values()) or any(t != "/Sig" for t in p.values()):
            problems.append(f"fields left besides signatures: qpdf {q}, pypdf {p}")
        decoded = out / f"{stem}.flat.decoded.pdf"
        run(["mutool", "clean", "-d", str(ours), str(decoded)])
        left = secrets_left(decoded.read_bytes(), values, names)
        if left:
            problems.append(f"still in the file: {left}")
        status = "ok" if not problems else "DIFFERS"
        print(f"{status} {name}: worst page difference from qpdf {worst:.2f}/255; fields left {sorted(q)}")
        for pr in problems:
            print(f"    {pr}")
        ok &= not problems
    return outcome(ok, missing)


if __name__ == "__main__":
    sys.exit(main())

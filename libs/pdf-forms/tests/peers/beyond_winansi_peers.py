#!/usr/bin/python3
"""Form values beyond WinAnsi ("Łódź", "Ωmega Σ", "Привет мир"; "Zoë Ünicode €"
stays on the WinAnsi path) filled through folivane-tool invoke set_form_value
into form1.pdf of the corpus and into a pikepdf fixture (text, editable combo,
list box), saved, and read back by peers:

- pdffonts lists an embedded Liberation subset (CID TrueType, emb sub uni);
- pdftotext finds every value; pypdf get_fields() gives the same /V;
- pdftoppm -r 150 and mutool draw -r 150 crops of each widget are not blank
  and agree within a mean absolute difference of 8/255 after a 1-pixel blur;
- qpdf --check is clean;
- 200 fields filled beyond WinAnsi carry one /FontFile2 and grow the file by
  less than 200 KB;
- a CJK value ends in /NeedAppearances true and the write's outcome says so;
- "Åland" in a 16-point-high field drawn at 12 points keeps the ring of its
  Å: pdftoppm and mutool at 300 dpi both ink it above the apex of "Aland"
  in a field beside it.

  beyond_winansi_peers.py TOOL OUTDIR [--corpus DIR]

Prints one line per check; exits 1 when one fails.
"""
import json
import re
import subprocess
import sys
from pathlib import Path

import pikepdf
from pikepdf import Array, Dictionary, Name, String
from PIL import Image, ImageChops, ImageFilter, ImageStat

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "tests"))
from corpus_location import corpus_root, outcome  # noqa: E402

results = []
VALUES = ["Łódź", "Ωmega Σ", "Привет мир", "Zoë Ünicode €"]


def check(name, ok, detail=""):
    results.append(ok)
    print(f"{'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}")


def run(*cmd, **kw):
    return subprocess.run([str(c) for c in cmd], capture_output=True, **kw)


def invoke(tool, path, commands, save=None):
    cmd = [tool, "invoke", "--keep-going", "--open", path]
    if save:
        cmd += ["--save", Path(save).resolve()]
    for name, args in commands:
        cmd += [name, json.dumps(args, ensure_ascii=False)]
    r = run(*cmd, text=True)
    return [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]


def fill(name, value, kind="text"):
    return ("set_form_value", {"request": {"kind": kind, "name": name, "value": value}})


def fixture(path, count=0):
    """A page with a text field, an editable combo box and a list box, or
    `count` text fields; /DA Helvetica at 12 points."""
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[0]
    fields = Array()

    def field(rect, **entries):
        f = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array(rect), F=4,
                                         P=page.obj, DA=String("/Helv 12 Tf 0 g"), **entries))
        fields.append(f)
        return f

    if count:
        for i in range(count):
            x, y = 20 + (i % 4) * 145, 760 - (i // 4) * 15
            field([x, y, x + 140, y + 13], T=String(f"n{i}"), FT=Name.Tx)
    else:
        field([50, 700, 300, 724], T=String("text"), FT=Name.Tx)
        field([50, 650, 300, 674], T=String("combo"), FT=Name.Ch, Ff=(1 << 17) | (1 << 18),
              Opt=Array([String(v) for v in VALUES]))
        field([50, 520, 300, 620], T=String("list"), FT=Name.Ch, Opt=Array([String(v) for v in VALUES]))
    page.obj.Annots = Array(list(fields))
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=fields, DA=String("/Helv 0 Tf 0 g"),
                                                     DR=Dictionary(Font=Dictionary(Helv=pdf.make_indirect(
                                                         Dictionary(Type=Name.Font, Subtype=Name.Type1,
                                                                    BaseFont=Name.Helvetica,
                                                                    Encoding=Name.WinAnsiEncoding))))))
    pdf.save(path)


def widget_boxes(path, names):
    with pikepdf.open(path) as pdf:
        height = float(pdf.pages[0].mediabox[3])
        out = {}
        for a in pdf.pages[0].obj.get("/Annots", []):
            t = a.get("/T")
            if t is None and "/Parent" in a:
                t = a.Parent.get("/T")
            if t is not None and str(t) in names:
                out[str(t)] = [float(v) for v in a.Rect]
        return out, height


def render(pdf, peer, stem):
    if peer == "pdftoppm":
        run("pdftoppm", "-r", 150, "-f", 1, "-l", 1, "-singlefile", "-png", pdf, stem)
    else:
        run("mutool", "draw", "-r", 150, "-o", f"{stem}.png", pdf, 1)
    return Image.open(f"{stem}.png").convert("L")


def compare_renders(path, names, outdir, tag):
    boxes, height = widget_boxes(path, names)
    a = render(path, "pdftoppm", outdir / f"{tag}-pdftoppm")
    b = render(path, "mutool", outdir / f"{tag}-mutool")
    s = 150 / 72
    for name in names:
        x0, y0, x1, y1 = boxes[name]
        box = (int(x0 * s), int((height - y1) * s), int(x1 * s), int((height - y0) * s))
        ca = a.crop(box).filter(ImageFilter.BoxBlur(1))
        cb = b.crop(box).filter(ImageFilter.BoxBlur(1))
        mad = ImageStat.Stat(ImageChops.difference(ca, cb)).mean[0]
        inked = min(ca.getextrema()[0], cb.getextrema()[0]) < 128
        check(f"{tag} {name}: pdftoppm and mutool draw it alike", inked and mad <= 8,
              f"{mad:.2f}/255 apart, {'inked' if inked else 'BLANK'}")


def pypdf_values(path):
    code = ("import json,sys,pypdf\nf=pypdf.PdfReader(sys.argv[1]).get_fields() or {}\n"
            "print(json.dumps({n:str(x.get('/V')) for n,x in f.items()}))")
    return json.loads(run("/usr/bin/python3", "-c", code, path, text=True).stdout)


def common_checks(path, expected, tag):
    fonts = run("pdffonts", path, text=True).stdout.splitlines()
    lib = [l for l in fonts if "+Liberation" in l]
    check(f"{tag}: pdffonts lists the embedded Liberation subset",
          bool(lib) and all("CID TrueType" in l and re.search(r"yes\s+yes\s+yes", l) for l in lib),
          "; ".join(" ".join(l.split()[:3]) for l in lib))
    text = run("pdftotext", "-f", 1, "-l", 1, path, "-", text=True).stdout
    missing = [v for v in expected.values() if v not in text]
    check(f"{tag}: pdftotext finds every value", not missing, f"missing {missing}" if missing else "")
    got = pypdf_values(path)
    wrong = {n: got.get(n) for n, v in expected.items() if got.get(n) != v}
    check(f"{tag}: pypdf get_fields() gives the same /V", not wrong, json.dumps(wrong, ensure_ascii=False))
    q = run("qpdf", "--check", path, text=True)
    check(f"{tag}: qpdf --check is clean", q.returncode == 0, q.stdout.strip().splitlines()[-1] if q.stdout else "")


def main():
    tool, outdir = Path(sys.argv[1]), Path(sys.argv[2])
    corpus = Path(sys.argv[sys.argv.index("--corpus") + 1]) if "--corpus" in sys.argv else corpus_root()
    outdir.mkdir(parents=True, exist_ok=True)

    # form1.pdf of the corpus, where the corpus has been built; the fixtures
    # below need nothing outside the build.
    form1 = corpus / "real/npm-pdftron-samples/form1.pdf"
    missing = [] if form1.is_file() else [form1]
    if missing:
        print(f"form1 not run: no {form1} (build the corpus with shared/corpus/build-dev.sh)")
    else:
        values = {"f1-1": VALUES[0], "f1-5": VALUES[1], "f1-9": VALUES[2], "f1-13": VALUES[3],
                  "f1-14": "Łódź Привет"}
        out = outdir / "form1-beyond-winansi.pdf"
        lines = invoke(tool, form1, [fill(n, v) for n, v in values.items()], save=out)
        check("form1: every fill answers", all("ok" in l for l in lines if "command" in l) and out.exists())
        common_checks(out, values, "form1")
        compare_renders(out, list(values), outdir, "form1")

    # The pikepdf fixture: text, editable combo, list box.
    src = outdir / "fixture.pdf"
    fixture(src)
    values = {"text": VALUES[2], "combo": VALUES[1], "list": VALUES[0]}
    out = outdir / "fixture-beyond-winansi.pdf"
    lines = invoke(tool, src, [fill("text", values["text"]), fill("combo", values["combo"], "choice"),
                               fill("list", values["list"], "choice")], save=out)
    check("fixture: every fill answers", all("ok" in l for l in lines if "command" in l) and out.exists(),
          json.dumps([l for l in lines if "command" in l], ensure_ascii=False)[:300])
    common_checks(out, values, "fixture")
    compare_renders(out, list(values), outdir, "fixture")

    # 200 fields: one embedded program, little growth.
    many = outdir / "fixture-200.pdf"
    fixture(many, count=200)
    words = ["Łódź", "Ωmega", "Привет", "Σ мир", "żółw"]
    out = outdir / "fixture-200-filled.pdf"
    invoke(tool, many, [fill(f"n{i}", f"{words[i % len(words)]} {i}") for i in range(200)], save=out)
    with pikepdf.open(out) as pdf:
        programs = sum(1 for o in pdf.objects if isinstance(o, pikepdf.Dictionary) and "/FontFile2" in o)
    growth = out.stat().st_size - many.stat().st_size
    check("200 fields beyond WinAnsi: one /FontFile2", programs == 1, f"{programs}")
    check("200 fields beyond WinAnsi: the file grows by less than 200 KB", growth < 200_000, f"{growth:,} bytes")
    text = run("pdftotext", out, "-", text=True).stdout
    check("200 fields: pdftotext finds the last values", "żółw 199" in text and "Σ мир 198" in text)

    # CJK: no face has it; the write answers need_appearances (forms-fill
    # prints the library's outcome), and set_form_value leaves the same flag.
    out = outdir / "fixture-cjk.pdf"
    invoke(tool, src, [fill("text", "漢字")], save=out)
    with pikepdf.open(out) as pdf:
        need = bool(pdf.Root.AcroForm.get("/NeedAppearances", False))
    check("CJK through set_form_value: /NeedAppearances true", need)
    out = outdir / "fixture-cjk-fill.pdf"
    r = run(tool, "forms-fill", src, "--out", out, "text=漢字", text=True)
    check("CJK through forms-fill: the outcome says need_appearances true",
          '"need_appearances":true' in r.stdout.replace(" ", ""), r.stdout.strip()[:200])

    # The ring of Å inside the clip: a 12-point line in a field 16 points high
    # leaves 14 points of room, and the ring reaches 0.953 em above the
    # baseline. "Åland" and "Aland" in two such fields: what the first inks
    # and the second does not is the ring, which must be there whole (a
    # ring cut by the clip leaves a sliver of a pixel or two).
    ring_src = outdir / "ring.pdf"
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(200, 100))
    page = pdf.pages[0]
    widgets = [pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array([20, y, 180, y + 16]), F=4,
                                            P=page.obj, DA=String("/Helv 12 Tf 0 g"), T=String(name), FT=Name.Tx))
               for name, y in (("ring", 60), ("plain", 20))]
    page.obj.Annots = Array(widgets)
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array(widgets), DA=String("/Helv 0 Tf 0 g")))
    pdf.save(ring_src)
    ring = outdir / "ring-filled.pdf"
    invoke(tool, ring_src, [fill("ring", "Åland"), fill("plain", "Aland")], save=ring)
    dpi = 300
    s = dpi / 72
    for peer in ("pdftoppm", "mutool"):
        stem = outdir / f"ring-{peer}"
        if peer == "pdftoppm":
            run("pdftoppm", "-r", dpi, "-singlefile", "-png", ring, stem)
        else:
            run("mutool", "draw", "-r", dpi, "-o", f"{stem}.png", ring, 1)
        image = Image.open(f"{stem}.png").convert("L")
        crop = lambda y: image.crop((int(20 * s), int((100 - (y + 16)) * s), int(40 * s), int((100 - y) * s)))
        with_ring, plain = crop(60), crop(20)
        w, h = plain.size
        # Inked pixels of Å above the apex of the plain A: the ring (a ring
        # cut away by the clip leaves about ten, the whole one over fifty).
        apex = next((r for r in range(h) if any(plain.getpixel((x, r)) < 128 for x in range(w))), h)
        above = sum(1 for r in range(apex) for x in range(w) if with_ring.getpixel((x, r)) < 128)
        check(f"ring of Å: {peer} draws it inside the field", above >= 30, f"{above} inked pixels above the A")

    print(f"{sum(results)}/{len(results)} checks passed")
    sys.exit(outcome(all(results), missing))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Fills the same values into AcroForms with folivane-tool forms-fill and two
peers, and reads all three back.

  fill_peers.py TOOL OUTDIR [--corpus DIR]

Peers: mupdf (mutool run: setTextValue, setChoiceValue, toggle, update, save)
and pikepdf setting /V and /AS followed by qpdf --generate-appearances.
Read back with pypdf get_fields() (/V) and qpdf --json --json-key=acroform
("value", "annotation"."appearancestate"); ours also with qpdf --check.
Then renders ours with pdftoppm and mutool draw at 150 dpi and checks that
pdftotext -layout shows every text value, that no text widget's crop is
blank, and how far the lowest ink row of each text widget lies from that of
the qpdf-generated appearance. Prints a report; exits 1 on a difference.
Every output file stays in OUTDIR for a look.
"""
import functools
import json
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[3]
sys.path.insert(0, str(ROOT / "tests"))
from corpus_location import corpus_root, outcome  # noqa: E402

# File, then NAME=VALUE in folivane-tool's syntax.
CASES = [
    ("forms-tree.pdf", ["a.b.c=Hello there", "merged=World", "combo=2", "list=[a,b]", "ja=-", "radio=@C"]),
    ("libreoffice-form.pdf", ["name=Grace Hopper", "agree=-", "size=@small", "colour=Blue", "fruit=Cherry",
                              "several=[One,Two]"]),
    ("form1.pdf", ["f1-1=Ada Lovelace", "f1-5=12 St James Square", "f1-13=Prior Name", "c1-1=+", "c1-4=+"]),
    ("l3pdffield-textfield.pdf", ["name=Donald Knuth", "test=TeX"]),
    ("l3pdffield-checkbox.pdf", ["bear=+"]),
    ("formfields-scanned-withfields.pdf", ["Text1=First", "Text2=Second line", "Check1=+", "Check2=+"]),
]

MUTOOL_SCRIPT = r"""
var doc = new PDFDocument(scriptArgs[0]);
var plan = JSON.parse(scriptArgs[2]);
for (var p = 0; p < doc.countPages(); ++p) {
  var page = doc.loadPage(p);
  var ws = page.getWidgets();
  for (var i = 0; i < ws.length; ++i) {
    var w = ws[i];
    var r = w.getRect();
    for (var j = 0; j < plan.length; ++j) {
      var s = plan[j];
      // mupdf's rectangles run downwards from the page's top: match by the
      // left and right edges and the height.
      if (s.page != p || Math.abs(s.rect[0] - r[0]) > 0.5 || Math.abs(s.rect[2] - r[2]) > 0.5 ||
          Math.abs(s.rect[3] - (r[3] - r[1])) > 0.5) continue;
      if (s.kind == "text") w.setTextValue(s.value);
      else if (s.kind == "choice") w.setChoiceValue(s.value);
      else if (s.kind == "toggle") { if (s.now != s.on) w.toggle(); }
      w.update();
    }
  }
}
doc.save(scriptArgs[1]);
"""


def run(cmd, ok=(0,)):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode not in ok:
        raise RuntimeError(f"{cmd[0]} failed ({r.returncode}): {r.stderr.strip()[:400]}")
    return r.stdout


def model(tool, path):
    return {f["name"]: f for f in json.loads(run([tool, "forms", str(path)]))["fields"]}


def parse(assignment):
    name, value = assignment.split("=", 1)
    return name, value


def mupdf_plan(fields, assignments):
    """Which widget mupdf changes how, found by page and rectangle."""
    plan, skipped = [], []
    for name, value in map(parse, assignments):
        f = fields[name]
        if value.startswith("["):
            skipped.append(name)  # mupdf 1.21 sets one choice value only
            continue
        for w in f["widgets"]:
            rect = [w["rect"][0], w["rect"][1], w["rect"][2], w["rect"][3] - w["rect"][1]]
            if value in ("+", "-"):
                plan.append({"page": w["page"], "rect": rect, "kind": "toggle", "on": value == "+",
                             "now": f["checked"]})
            elif value.startswith("@"):
                if w["on_state"] == value[1:]:
                    plan.append({"page": w["page"], "rect": rect, "kind": "toggle", "on": True,
                                 "now": w["appearance_state"] == value[1:]})
            else:
                kind = "choice" if f["kind"] in ("combo", "list") else "text"
                plan.append({"page": w["page"], "rect": rect, "kind": kind, "value": value})
                break
    return plan, skipped


def pikepdf_fill(src, dst, fields, assignments):
    import pikepdf
    from pikepdf import Array, Name, String
    pdf = pikepdf.open(src)
    objs = {}

    def walk(field, parent=""):
        t = str(field.get("/T", ""))
        full = f"{parent}.{t}" if parent and t else (t or parent)
        if "/T" in field or not parent:
            objs.setdefault(full, field)
        for k in field.get("/Kids", []):
            walk(k, full)
    for f in pdf.Root.AcroForm.Fields:
        walk(f)
    for name, value in map(parse, assignments):
        field = objs[name]
        widgets = [k for k in field.get("/Kids", []) if "/T" not in k] or [field]
        if value.startswith("["):
            field.V = Array([String(v) for v in value[1:-1].split(",")])
        elif value in ("+", "-"):
            on = fields[name]["on_state"] if value == "+" else "Off"
            field.V = Name("/" + on)
            for w in widgets:
                w.AS = Name("/" + on)
        elif value.startswith("@"):
            field.V = Name("/" + value[1:])
            for w in widgets:
                keys = [str(k)[1:] for k in w.AP.N.keys()] if "/AP" in w else []
                w.AS = Name("/" + (value[1:] if value[1:] in keys else "Off"))
        else:
            field.V = String(value)
    # qpdf draws the appearances of the fields a viewer is asked to redraw.
    pdf.Root.AcroForm.NeedAppearances = True
    pdf.save(dst)
    run(["qpdf", "--generate-appearances", str(dst), str(dst) + ".tmp"], ok=(0, 3))
    Path(str(dst) + ".tmp").replace(dst)


def read_back(path):
    """{name: (value, [appearance states])} from qpdf and {name: value} from pypdf."""
    q = json.loads(run(["qpdf", "--json", "--json-key=acroform", str(path)], ok=(0, 3)))["acroform"]["fields"]
    qmap = {}
    for w in q:
        v = w["value"]
        v = [x[2:] if x.startswith("u:") else x for x in v] if isinstance(v, list) else (
            v[2:] if isinstance(v, str) and v.startswith("u:") else v)
        entry = qmap.setdefault(w["fullname"], [v, []])
        entry[1].append(w["annotation"]["appearancestate"])
    # pypdf in this process: a Python started for each file spent most of its
    # time importing pypdf. The values go through JSON as a child's printed
    # answer did, so they are the same objects.
    import pypdf
    f = pypdf.PdfReader(str(path)).get_fields() or {}
    p = json.loads(json.dumps({n: (str(x["/V"]) if not isinstance(x.get("/V"), list) else [str(y) for y in x["/V"]])
                               for n, x in f.items() if "/V" in x}))
    return qmap, p


# pdftoppm's pictures as LZW TIFF: the pixels of its PNG, without the
# compression that took most of its processor time.
PDFTOPPM_PICTURE = ["-tiff", "-tiffcompression", "lzw"]


@functools.lru_cache(maxsize=8)
def grey(picture):
    """A picture read once, though each text widget of its page looks at it."""
    from PIL import Image
    return Image.open(picture).convert("L")


def ink_rows(png, box, blank):
    """The lowest and highest row inside the box (pixels) with ink that the
    unfilled page `blank` does not have there (the value drawn)."""
    from PIL import ImageChops
    img = grey(png)
    base = grey(blank)
    x0, y0, x1, y1 = [int(round(v)) for v in box]
    added = ImageChops.subtract(base.crop((x0, y0, x1, y1)), img.crop((x0, y0, x1, y1)))
    w, h = added.size
    px = added.load()
    rows = [y for y in range(h) if any(px[x, y] > 96 for x in range(w))]
    return (rows[-1] + y0, rows[0] + y0) if rows else None


def main():
    tool, out = sys.argv[1], Path(sys.argv[2])
    corpus = Path(sys.argv[sys.argv.index("--corpus") + 1]) if "--corpus" in sys.argv else corpus_root()
    out.mkdir(parents=True, exist_ok=True)
    run(["/usr/bin/python3", str(HERE / "make_fixtures.py"), str(out)])
    sources = {"forms-tree.pdf": out / "forms-tree.pdf",
               "libreoffice-form.pdf": ROOT / "tests/fixtures/forms/libreoffice-form.pdf",
               "form1.pdf": corpus / "real/npm-pdftron-samples/form1.pdf",
               "l3pdffield-textfield.pdf": corpus / "real/texlive-latex-recommended-doc/l3pdffield-textfield.pdf",
               "l3pdffield-checkbox.pdf": corpus / "real/texlive-latex-recommended-doc/l3pdffield-checkbox.pdf",
               "formfields-scanned-withfields.pdf": corpus / "real/npm-pdftron-samples/formfields-scanned-withfields.pdf"}
    ok = True
    missing = []
    for name, assignments in CASES:
        src = sources[name]
        if not src.exists():
            print(f"(missing {src})")
            if corpus in src.parents:
                missing.append(src)
            else:
                ok = False
            continue
        stem = Path(name).stem
        ours, mu, pk = out / f"{stem}.ours.pdf", out / f"{stem}.mupdf.pdf", out / f"{stem}.pikepdf.pdf"
        fields = model(tool, src)
        run([tool, "forms-fill", str(src), "--out", str(ours)] + assignments)
        plan, skipped = mupdf_plan(fields, assignments)
        script = out / "fill.js"
        script.write_text(MUTOOL_SCRIPT)
        run(["mutool", "run", str(script), str(src), str(mu), json.dumps(plan)])
        pikepdf_fill(src, pk, fields, assignments)
        problems = []
        check = subprocess.run(["qpdf", "--check", str(ours)], capture_output=True, text=True)
        if check.returncode != 0 or "No syntax or stream encoding errors" not in check.stdout:
            problems.append(f"qpdf --check: {check.stdout.strip()[-200:]} {check.stderr.strip()[-200:]}")
        # poppler reads every font of the filled pages without an internal error
        # (it did not once a font dictionary sat inside an appearance's resources).
        fonts = subprocess.run(["pdffonts", str(ours)], capture_output=True, text=True)
        if fonts.returncode != 0 or "Error" in fonts.stderr:
            problems.append(f"pdffonts: {fonts.stderr.strip()[:200]}")
        backs = {k: read_back(p) for k, p in (("ours", ours), ("mupdf", mu), ("pikepdf", pk), ("before", src))}
        notes = []
        for fname, value in map(parse, assignments):
            row = {}
            for k, (q, p) in backs.items():
                qv, states = q.get(fname, [None, []])
                row[k] = (json.dumps(qv), json.dumps(p.get(fname)), sorted(states))
            peers = [k for k in ("mupdf", "pikepdf") if not (k == "mupdf" and fname in skipped)]
            for k in peers:
                if row[k] == row["ours"]:
                    continue
                # mupdf 1.21's toggle() leaves some check boxes as they were
                # (those of form1.pdf, the LibreOffice one, the scanned form);
                # a peer that changed nothing says nothing about our value.
                if k == "mupdf" and value in ("+", "-") and row[k][0] in (row["before"][0], json.dumps("/Off")) and \
                        row[k][2] == row["before"][2]:
                    notes.append(f"{fname}: mupdf's toggle() left it unchanged")
                    continue
                problems.append(f"{fname}={value}: ours {row['ours']} vs {k} {row[k]}")
        # Rendering of ours.
        for r in ("pdftoppm", "mutool"):
            prefix = out / f"{stem}.ours.{r}"
            if r == "pdftoppm":
                run(["pdftoppm", "-r", "150", *PDFTOPPM_PICTURE, "-f", "1", "-l", "1", "-singlefile", str(ours), str(prefix)])
            else:
                run(["mutool", "draw", "-q", "-r", "150", "-o", str(prefix) + ".png", str(ours), "1"])
        run(["pdftoppm", "-r", "150", *PDFTOPPM_PICTURE, "-f", "1", "-l", "1", "-singlefile", str(pk), str(out / f"{stem}.pikepdf.pdftoppm")])
        # The page without the values: pdftoppm and mutool of a copy whose
        # text widgets have no appearance.
        import pikepdf
        bare = out / f"{stem}.bare.pdf"
        with pikepdf.open(src) as b:
            for pg in b.pages:
                for a in pg.get("/Annots", []):
                    if "/AP" in a:
                        del a["/AP"]
            b.save(bare)
        run(["pdftoppm", "-r", "150", *PDFTOPPM_PICTURE, "-f", "1", "-l", "1", "-singlefile", str(bare), str(out / f"{stem}.bare.pdftoppm")])
        run(["mutool", "draw", "-q", "-r", "150", "-o", str(out / f"{stem}.bare.mutool.png"), str(bare), "1"])
        text = run(["pdftotext", "-layout", str(ours), "-"])
        offsets = []
        for fname, value in map(parse, assignments):
            f = fields[fname]
            if f["kind"] not in ("text", "combo"):
                continue
            shown = value if f["kind"] == "text" else next((o["display"] for o in f["options"] if o["export"] == value), value)
            if shown not in text:
                problems.append(f"{fname}: pdftotext -layout lacks {shown!r}")
            for w in f["widgets"]:
                if w["page"] != 0:
                    continue
                height = grey(out / f"{stem}.ours.pdftoppm.tif").size[1]
                s = 150 / 72
                box = (w["rect"][0] * s, height - w["rect"][3] * s, w["rect"][2] * s, height - w["rect"][1] * s)
                bare_pop = out / f"{stem}.bare.pdftoppm.tif"
                mine = ink_rows(out / f"{stem}.ours.pdftoppm.tif", box, bare_pop)
                theirs = ink_rows(out / f"{stem}.pikepdf.pdftoppm.tif", box, bare_pop)
                mine_mu = ink_rows(out / f"{stem}.ours.mutool.png", box, out / f"{stem}.bare.mutool.png")
                if not mine or not mine_mu:
                    problems.append(f"{fname}: the widget's crop is blank ({'pdftoppm' if not mine else 'mutool'})")
                elif theirs:
                    offsets.append((fname, mine[0] - theirs[0]))
        worst = max((abs(d) for _, d in offsets), default=0)
        status = "ok" if not problems else "DIFFERS"
        print(f"{status} {name}: {len(assignments)} values; lowest ink row vs qpdf's appearance: "
              + ", ".join(f"{n} {d:+d}px" for n, d in offsets) + (f" (worst {worst} px)" if offsets else "")
              + (f"; mupdf skipped {skipped}" if skipped else ""))
        for p in problems:
            print(f"    {p}")
        for note in notes:
            print(f"    ({note})")
        ok &= not problems
    return outcome(ok, sorted(set(missing)))


if __name__ == "__main__":
    sys.exit(main())

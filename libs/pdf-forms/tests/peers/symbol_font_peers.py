#!/usr/bin/python3
"""Text fields whose /DA names ZapfDingbats or Symbol, filled through
folivane-tool invoke set_form_value, against the same fields as their
producer drew them (a pikepdf fixture whose appearances show the values in
the symbol font itself):

- the fills answer, qpdf --check is clean and pypdf reads /V as filled;
- pdftotext reads each filled field as it reads the producer's drawing of
  the same value (✔■✘ for "4n8x", αβγδ for "abgd" or a typed "αβγδ");
- pdftoppm -r 150 and mutool draw -r 150 crops of each filled field match
  the producer's within a mean absolute difference of 2/255, and a drawing
  of the letters in Helvetica is far from it (so the check tells them apart);
- the same for Symbol under the names SymbolMT and Symbol,Bold;
- a list box in Symbol reads as its Greek rows;
- values holding characters the symbol font lacks ("4€": ✔ and the euro)
  against the producer's drawing of the same runs, the lacked characters in
  Helvetica (left, centred, comb cells; Symbol with a dagger), and one
  whose lacked character WinAnsi has not ("✔Ł"), which pdftotext must read
  as typed.

  symbol_font_peers.py TOOL OUTDIR

Prints one line per check; exits 1 when one fails. The files and pictures
stay in OUTDIR.
"""
import json
import shutil
import subprocess
import sys
from pathlib import Path

try:
    import pikepdf
    from pikepdf import Array, Dictionary, Name, String
    from PIL import Image, ImageChops, ImageStat
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

results = []

# Field name, /DA font resource, the value the producer stored and drew, the
# value filled (as the user typed it), and what poppler reads for it.
FIELDS = [
    ("tick", "ZaDb", "4", "4", "\u2714"),
    ("ticks", "ZaDb", "4n8x", "4n8x", "\u2714\u25a0\u2718\u2758"),
    ("typed", "ZaDb", "4n", "\u2714n", "\u2714\u25a0"),
    ("named", "F1", "4n", "4n", "\u2714\u25a0"),
    ("greek", "Symb", "abgd", "abgd", "\u03b1\u03b2\u03b3\u03b4"),
    ("greek-typed", "Symb", "abgd", "\u03b1\u03b2\u03b3\u03b4", "\u03b1\u03b2\u03b3\u03b4"),
    ("mixed", "ZaDb", "4\u20ac", "4\u20ac", "\u2714\u20ac"),
    ("mixed-typed", "ZaDb", "4\u20ac4", "\u2714\u20ac4", "\u2714\u20ac\u2714"),
    ("mixed-centred", "ZaDb", "4\u20ac", "4\u20ac", "\u2714\u20ac"),
    ("mixed-comb", "ZaDb", "4\u20ac", "4\u20ac", "\u2714\n\n\u20ac"),  # cells far apart
    ("greek-dagger", "Symb", "ab\u2020", "\u03b1b\u2020", "\u03b1\u03b2\u2020"),
    ("mixed-combo", "ZaDb", "4\u20ac", "4\u20ac", "\u2714\u20ac"),
    # Symbol under the names Windows producers give it.
    ("greek-windows", "SyMT", "abgd", "\u03b1\u03b2\u03b3\u03b4", "\u03b1\u03b2\u03b3\u03b4"),
    ("greek-bold", "SyBd", "abgd", "abgd", "\u03b1\u03b2\u03b3\u03b4"),
]
# The producer's drawing of a field, when it is not the stored value at
# 2 8.64 in the /DA's font: (x, y, resource, WinAnsi or symbol codes) runs,
# each placed by its own Td (none: where the last run ended); widths a20 846,
# Euro 556 in Helvetica, at 12 points in a field 200 wide.
DRAWN = {
    "mixed": [(2, 8.64, "ZaDb", b"4"), (None, None, "Helv", b"\x80")],
    "mixed-typed": [(2, 8.64, "ZaDb", b"4"), (None, None, "Helv", b"\x80"), (None, None, "ZaDb", b"4")],
    # (196 - 12 x 1.402) / 2 + 2
    "mixed-centred": [(91.588, 8.64, "ZaDb", b"4"), (None, None, "Helv", b"\x80")],
    # Cells of 50: (50 - 10.152) / 2, then (50 - 6.672) / 2 + 50.
    "mixed-comb": [(19.924, 8.64, "ZaDb", b"4"), (51.74, 0, "Helv", b"\x80")],
    "greek-dagger": [(2, 8.64, "Symb", b"ab"), (None, None, "Helv", b"\x86")],
    "mixed-combo": [(2, 8.64, "ZaDb", b"4"), (None, None, "Helv", b"\x80")],
}
EXTRA = {"mixed-centred": {"Q": 1}, "mixed-comb": {"Ff": 1 << 24, "MaxLen": 4},
         # An editable combo box, its value none of its items.
         "mixed-combo": {"FT": Name.Ch, "Ff": (1 << 17) | (1 << 18), "Opt": Array([String("n")])}}
# A euro and an L with stroke typed beside the check mark: the stroke is in
# no WinAnsi code, so the embedded face draws it.
BEYOND = ("beyond", "ZaDb", "4", "\u2714\u0141", "\u2714\u0141")
BASE = {"ZaDb": "ZapfDingbats", "Symb": "Symbol", "F1": "ZapfDingbats", "Helv": "Helvetica", "SyMT": "SymbolMT",
        "SyBd": "Symbol,Bold"}
ROWS = ["a", "b", "g"]
MIXED_ROWS = ["4\u20ac", "n"]
PAGE_H = 712
DPI = 150


def check(name, ok, detail=""):
    results.append(ok)
    print(f"{'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}")


def run(*cmd, **kw):
    return subprocess.run([str(c) for c in cmd], capture_output=True, **kw)


def rect_of(i):
    y = PAGE_H - 40 - i * 40
    return [20, y, 220, y + 24]


def fixture(path, letters=False):
    """The fields with their producer's appearances: the stored codes in the
    /DA's font at 12 points, at the place a 200 x 24 field puts a line (2 from
    the left, baseline 8.64); with `letters`, drawn in Helvetica instead."""
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, PAGE_H))
    page = pdf.pages[0]
    fonts = {k: pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/" + v)))
             for k, v in BASE.items()}
    fonts["Helv"].Encoding = Name.WinAnsiEncoding
    fields = Array()
    for i, (name, font, stored, _, _) in enumerate(FIELDS + [BEYOND]):
        runs = DRAWN[name] if name in DRAWN else [(2, 8.64, font, stored.encode("latin-1"))]
        if letters:
            runs = [(2, 8.64, "Helv", stored.encode("cp1252"))]
        body = b"/Tx BMC q BT 0 g "
        for x, y, resource, codes in runs:
            escaped = codes.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
            body += f"/{resource} 12 Tf ".encode() + (f"{x} {y} Td ".encode() if x is not None else b"")
            body += b"(" + escaped + b") Tj "
        body += b"ET Q EMC"
        used = {resource for _, _, resource, _ in runs}
        ap = pdf.make_stream(body, Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 200, 24]),
                             Resources=Dictionary(Font=Dictionary({"/" + r: fonts[r] for r in used})))
        entries = dict(Type=Name.Annot, Subtype=Name.Widget, Rect=Array(rect_of(i)), F=4, P=page.obj, T=String(name),
                       FT=Name.Tx, DA=String(f"/{font} 12 Tf 0 g"), V=String(stored), AP=Dictionary(N=ap))
        entries.update(EXTRA.get(name, {}))
        fields.append(pdf.make_indirect(Dictionary(**entries)))
    fields.append(pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, Rect=Array([20, 20, 220, 80]), F=4, P=page.obj, T=String("list"),
        FT=Name.Ch, DA=String("/Symb 10 Tf 0 g"), Opt=Array([String(r) for r in ROWS]))))
    fields.append(pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, Rect=Array([230, 20, 290, 80]), F=4, P=page.obj, T=String("list-mixed"),
        FT=Name.Ch, DA=String("/ZaDb 10 Tf 0 g"), Opt=Array([String(r) for r in MIXED_ROWS]))))
    page.obj.Annots = Array(list(fields))
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(
        Fields=fields, DA=String("/Helv 0 Tf 0 g"),
        DR=Dictionary(Font=Dictionary({"/" + k: v for k, v in fonts.items()}))))
    pdf.save(path)


def field_text(path, i):
    x0, y0, x1, y1 = rect_of(i)
    r = run("pdftotext", "-r", 72, "-x", x0, "-y", PAGE_H - y1, "-W", x1 - x0, "-H", y1 - y0, path, "-", text=True)
    return r.stdout.strip()


def render(pdf, peer, stem):
    if peer == "pdftoppm":
        run("pdftoppm", "-r", DPI, "-singlefile", "-png", pdf, stem)
    else:
        run("mutool", "draw", "-r", DPI, "-o", f"{stem}.png", pdf, 1)
    return Image.open(f"{stem}.png").convert("L")


def crop(image, i):
    s = DPI / 72
    x0, y0, x1, y1 = rect_of(i)
    return image.crop((int(x0 * s), int((PAGE_H - y1) * s), int(x1 * s), int((PAGE_H - y0) * s)))


def mad(a, b):
    return ImageStat.Stat(ImageChops.difference(a, b)).mean[0]


def main():
    tool, outdir = Path(sys.argv[1]), Path(sys.argv[2])
    absent = [p for p in ("pdftotext", "pdftoppm", "mutool", "qpdf") if not shutil.which(p)]
    if absent or run("/usr/bin/python3", "-c", "import pypdf").returncode != 0:
        print(f"skipped: missing {absent or ['pypdf']}")
        sys.exit(77)
    outdir.mkdir(parents=True, exist_ok=True)
    src, letters, out = outdir / "symbol-fields.pdf", outdir / "symbol-fields-letters.pdf", outdir / "symbol-filled.pdf"
    fixture(src)
    fixture(letters, letters=True)
    commands = [("set_form_value", {"request": {"kind": "choice" if name in EXTRA and "Opt" in EXTRA[name] else "text",
                                                "name": name, "value": value}})
                for name, _, _, value, _ in FIELDS + [BEYOND]]
    commands.append(("set_form_value", {"request": {"kind": "choice", "name": "list", "value": "b"}}))
    commands.append(("set_form_value", {"request": {"kind": "choice", "name": "list-mixed", "value": "n"}}))
    cmd = [tool, "invoke", "--keep-going", "--open", src, "--save", out.resolve()]
    for name, args in commands:
        cmd += [name, json.dumps(args, ensure_ascii=False)]
    r = run(*cmd, text=True)
    answers = [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]
    check("every fill answers", out.exists() and all("ok" in a for a in answers if "command" in a),
          json.dumps([a for a in answers if "command" in a], ensure_ascii=False)[:300])
    if not out.exists():
        sys.exit(1)

    q = run("qpdf", "--check", out, text=True)
    check("qpdf --check is clean", q.returncode == 0, q.stdout.strip().splitlines()[-1] if q.stdout else "")
    code = ("import json,sys,pypdf\nf=pypdf.PdfReader(sys.argv[1]).get_fields() or {}\n"
            "print(json.dumps({n:str(x.get('/V')) for n,x in f.items()}))")
    got = json.loads(run("/usr/bin/python3", "-c", code, out, text=True).stdout)
    wrong = {name: got.get(name) for name, _, _, value, _ in FIELDS + [BEYOND] if got.get(name) != value}
    check("pypdf reads /V as filled", not wrong, json.dumps(wrong, ensure_ascii=False))

    for i, (name, _, _, _, reads) in enumerate(FIELDS):
        before, after = field_text(src, i), field_text(out, i)
        check(f"{name}: pdftotext reads the fill as the producer's drawing", before == after == reads,
              f"producer {before!r}, filled {after!r}, expected {reads!r}")
    beyond = field_text(out, len(FIELDS))
    check(f"{BEYOND[0]}: pdftotext reads the fill as typed", beyond == BEYOND[4], f"{beyond!r}")
    lines = run("pdftotext", "-r", 72, "-x", 20, "-y", PAGE_H - 80, "-W", 200, "-H", 60, out, "-",
                text=True).stdout.split()
    check("list: pdftotext reads the Symbol rows", lines == ["\u03b1", "\u03b2", "\u03b3"], repr(lines))

    lines = run("pdftotext", "-r", 72, "-x", 230, "-y", PAGE_H - 80, "-W", 60, "-H", 60, out, "-",
                text=True).stdout.split()
    check("list-mixed: pdftotext reads the rows in both fonts", lines == ["\u2714\u20ac", "\u25a0"], repr(lines))

    for peer in ("pdftoppm", "mutool"):
        a, b, c = (render(p, peer, outdir / f"{p.stem}-{peer}") for p in (src, out, letters))
        for i, (name, *_rest) in enumerate(FIELDS):
            same, apart = mad(crop(a, i), crop(b, i)), mad(crop(c, i), crop(b, i))
            inked = crop(b, i).getextrema()[0] < 128
            check(f"{name}: {peer} draws the fill as the producer's drawing", inked and same <= 2 and apart > 4 * same,
                  f"{same:.2f}/255 from it, {apart:.2f}/255 from the letters in Helvetica"
                  f"{'' if inked else ', BLANK'}")

    print(f"{sum(results)}/{len(results)} checks passed")
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()

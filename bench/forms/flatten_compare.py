#!/usr/bin/python3
"""Flattening a form: folivane-tool against qpdf's pair.

  bench/forms/flatten_compare.py TOOL [--corpus DIR] [--out DIR]

Ours: `folivane-tool invoke --open IN flatten_form {} --save OUT` (open,
flatten, full save). The peer: `qpdf --generate-appearances IN A` followed by
`qpdf --flatten-annotations=all A OUT`, both processes. Wall time with the
process starts included, median of 5 runs each, on the corpus's form1.pdf and
on a form of 50 pages with 2,000 text widgets made with pikepdf (every widget
with its appearance stream). Then the first and the last page of both outputs
rendered at 100 dpi (pdftoppm -gray) and compared after a 1-pixel blur (mean
absolute difference, goal at most 2/255). The goal for the time is at most
1.0 times the qpdf pair.
"""
import statistics
import subprocess
import sys
import time
from pathlib import Path
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "app/tests/checks"))
from form_flatten_peers import gray, mean_difference  # noqa: E402


def generated(path, pages=50, per_page=40):
    import pikepdf
    from pikepdf import Array, Dictionary, Name, String
    pdf = pikepdf.new()
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    fields = Array()
    for p in range(pages):
        pdf.add_blank_page(page_size=(612, 792))
        page = pdf.pages[p].obj
        page.Resources = Dictionary(Font=Dictionary(Helv=font))
        page.Contents = pdf.make_stream(f"BT /Helv 14 Tf 72 760 Td (Page {p + 1}) Tj ET".encode())
        annots = Array()
        for i in range(per_page):
            n = p * per_page + i
            y = 730 - 17 * i
            ap = pikepdf.Stream(pdf, f"/Tx BMC BT /Helv 10 Tf 0 g 2 4 Td (Value {n}) Tj ET EMC".encode())
            ap.Type, ap.Subtype, ap.BBox = Name.XObject, Name.Form, Array([0, 0, 240, 15])
            ap.Resources = Dictionary(Font=Dictionary(Helv=font))
            w = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(f"f{n}"),
                                             V=String(f"Value {n}"), Rect=Array([72, y, 312, y + 15]), P=page, F=4,
                                             DA=String("/Helv 10 Tf 0 g"), AP=Dictionary(N=pdf.make_indirect(ap))))
            annots.append(w)
            fields.append(w)
        page.Annots = annots
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=fields, DA=String("/Helv 0 Tf 0 g"),
                                                     DR=Dictionary(Font=Dictionary(Helv=font))))
    pdf.save(path)


def timed(commands, runs=5):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        for c in commands:
            r = subprocess.run(c, capture_output=True)
            if r.returncode not in (0, 3):
                raise RuntimeError(f"{c[0]}: {r.stderr[-300:]}")
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def main():
    tool = sys.argv[1]
    corpus = Path(sys.argv[sys.argv.index("--corpus") + 1]) if "--corpus" in sys.argv else corpus_root()
    out = Path(sys.argv[sys.argv.index("--out") + 1]) if "--out" in sys.argv else Path("/tmp/folivane-flatten-bench")
    out.mkdir(parents=True, exist_ok=True)
    big = out / "form-50x40.pdf"
    if not big.exists():
        generated(big)
    forms = [("form1.pdf", corpus / "real/npm-pdftron-samples/form1.pdf"), ("50 pages, 2,000 widgets", big)]
    print("form                       ours        qpdf pair   ratio   worst render difference")
    for label, src in forms:
        if not src.exists():
            print(f"{label}: (missing {src})")
            continue
        ours, app, ref = out / "ours.pdf", out / "qpdf-app.pdf", out / "qpdf-flat.pdf"
        t_ours = timed([[tool, "invoke", "--open", str(src), "flatten_form", "{}", "--save", str(ours)]])
        t_qpdf = timed([["qpdf", "--generate-appearances", str(src), str(app)],
                        ["qpdf", "--flatten-annotations=all", str(app), str(ref)]])
        a, b = gray(ours, out / "ours"), gray(ref, out / "ref")
        worst = max(mean_difference(x, y) for x, y in (zip(a[:1] + a[-1:], b[:1] + b[-1:])))
        for f in a + b:
            f.unlink()
        print(f"{label:26} {t_ours * 1000:7.0f} ms {t_qpdf * 1000:9.0f} ms {t_ours / t_qpdf:6.2f}x   {worst:.2f}/255")
    return 0


if __name__ == "__main__":
    sys.exit(main())

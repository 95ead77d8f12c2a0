#!/usr/bin/python3
"""Reading an AcroForm: folivane-tool forms against qpdf and pypdf.

  bench/forms/compare.py build/release/bin/folivane-tool [FORM.pdf ...]

Times, as wall time with the process start included (median of 5 runs):
  folivane-tool forms FILE             (parse_acroform + build_form_model, JSON out)
  qpdf --json --json-key=acroform FILE
  pypdf PdfReader(FILE).get_fields()   (python3 -c, import included)
on the corpus's form1.pdf and on a form of 5,000 text fields made with
pikepdf, and the process start of each alone (folivane-tool version,
qpdf --version, python3 -c "import pypdf") so that the start can be told
apart. The in-process figures are bench/forms/forms_bench's.
"""
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402


def generated(path, count=5000):
    import pikepdf
    from pikepdf import Array, Dictionary, Name, String
    pdf = pikepdf.new()
    fields = Array()
    per_page = 100
    for p in range(count // per_page):
        pdf.add_blank_page(page_size=(612, 792))
        page = pdf.pages[p]
        annots = Array()
        for i in range(per_page):
            n = p * per_page + i
            field = pdf.make_indirect(Dictionary(T=String(f"field{n}"), FT=Name.Tx, V=String(f"value {n}"),
                                                 DA=String("/Helv 0 Tf 0 g")))
            widget = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Parent=field, P=page.obj,
                                                  Rect=Array([50, 700 - 7 * i, 300, 706 - 7 * i])))
            field.Kids = Array([widget])
            annots.append(widget)
            fields.append(field)
        page.obj.Annots = annots
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=fields, DA=String("/Helv 0 Tf 0 g")))
    pdf.save(path)


def median_ms(cmd, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        big = Path(tmp) / "form-5000.pdf"
        generated(big)
        files = [Path(f) for f in sys.argv[2:]] or [corpus_root() / "real/npm-pdftron-samples/form1.pdf", big]
        pypdf_code = "import sys, pypdf; pypdf.PdfReader(sys.argv[1]).get_fields()"
        starts = {
            "folivane-tool": median_ms([tool, "version"]),
            "qpdf": median_ms(["qpdf", "--version"]),
            "pypdf": median_ms(["/usr/bin/python3", "-c", "import pypdf"]),
        }
        print(f"{'file':<22} {'ours ms':>9} {'qpdf ms':>9} {'pypdf ms':>9} {'ours/qpdf':>10}")
        for f in files:
            ours = median_ms([tool, "forms", str(f)])
            qpdf = median_ms(["qpdf", "--json", "--json-key=acroform", str(f)])
            pypdf = median_ms(["/usr/bin/python3", "-c", pypdf_code, str(f)])
            print(f"{f.name:<22} {ours:9.1f} {qpdf:9.1f} {pypdf:9.1f} {ours / qpdf:10.2f}")
        print("process start alone: " + ", ".join(f"{k} {v:.1f} ms" for k, v in starts.items()))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Filling 200 text fields one by one: our command API against mutool.

  bench/forms/fill_compare.py BUILD_DIR [--corpus DIR] [--out DIR]

Makes two forms with pikepdf over corpus pages: about 5 MB (the SWIG manual
and a Berkeley DB guide) and about 50 MB (three copies of the pgf manual's pages), each with 200 text
fields "fill0".."fill199" spread over its first pages. Ours:
BUILD_DIR/bench/forms_fill_bench (set_form_value through the dispatcher, each
call with its undo snapshot, write-back and view rebuild); the peer: one
`mutool run` process that sets and updates the same 200 fields one after the
other, timing each (whole milliseconds) and the whole loop. Prints the
median and 95th percentile per field of both, the mean per field (the whole
loop over 200) and the ratio of the means; the goal is a p95 under 150 ms on the 5 MB form and at most
20 times mutool's per-field time.
"""
import json
import statistics
import subprocess
import sys
from pathlib import Path
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

FIELDS = 200

MUTOOL_SCRIPT = r"""
var doc = new PDFDocument(scriptArgs[0]);
var times = [];
var done = 0;
var start = Date.now();
for (var p = 0; p < doc.countPages() && done < 200; ++p) {
  var ws = doc.loadPage(p).getWidgets();
  for (var i = 0; i < ws.length && done < 200; ++i) {
    var t0 = Date.now();
    ws[i].setTextValue("Value " + done);
    ws[i].update();
    times.push(Date.now() - t0);
    ++done;
  }
}
print(JSON.stringify({times: times, total: Date.now() - start}));
"""


def make_form(sources, copies, dst):
    import pikepdf
    from pikepdf import Array, Dictionary, Name, String
    pdf = pikepdf.new()
    for _ in range(copies):
        for src in sources:
            with pikepdf.open(src) as s:
                pdf.pages.extend(s.pages)
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    fields = Array()
    per_page = 20
    for n in range(FIELDS):
        page = pdf.pages[n // per_page]
        y = 760 - 36 * (n % per_page)
        w = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(f"fill{n}"),
                                         Rect=Array([40, y - 20, 300, y]), P=page.obj, F=4,
                                         DA=String("/Helv 10 Tf 0 g")))
        if "/Annots" not in page.obj:
            page.obj.Annots = pdf.make_indirect(Array())
        page.obj.Annots.append(w)
        fields.append(w)
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=fields, DA=String("/Helv 0 Tf 0 g"),
                                                     DR=Dictionary(Font=Dictionary(Helv=font))))
    pdf.save(dst)


def stats(ms):
    ms = sorted(ms)
    return statistics.median(ms), ms[min(len(ms) - 1, int(0.95 * len(ms)))]


def main():
    build = Path(sys.argv[1])
    corpus = Path(sys.argv[sys.argv.index("--corpus") + 1]) if "--corpus" in sys.argv else corpus_root()
    out = Path(sys.argv[sys.argv.index("--out") + 1]) if "--out" in sys.argv else Path("/tmp/folivane-fill-bench")
    out.mkdir(parents=True, exist_ok=True)
    forms = [("5 MB", [corpus / "real/swig4.0-doc/SWIGDocumentation.pdf",
                       corpus / "real/db5.3-doc/BerkeleyDB-Core-C-Txn.pdf"], 1),
             ("50 MB", [corpus / "real/texlive-pictures-doc/pgfmanual.pdf"], 3)]
    script = out / "fill.js"
    script.write_text(MUTOOL_SCRIPT)
    print("form     size      ours median  ours p95  ours mean   mutool median  mutool p95  mutool mean  mean ratio")
    for label, sources, copies in forms:
        if not all(s.exists() for s in sources):
            print(f"{label}: (missing {sources})")
            continue
        form = out / f"fill-{label.replace(' ', '')}.pdf"
        if not form.exists():
            make_form(sources, copies, form)
        r = subprocess.run([str(build / "bench/forms_fill_bench"), "--benchmark_format=json"], capture_output=True,
                           text=True, env={"FOLIVANE_FORMS_FILL_PDF": str(form), "PATH": "/usr/bin:/bin"})
        if r.returncode != 0:
            print(f"{label}: forms_fill_bench failed: {r.stderr[-400:]}")
            return 1
        b = json.loads(r.stdout)["benchmarks"][0]
        if b.get("error_occurred"):
            print(f"{label}: {b.get('error_message')}")
            return 1
        ours = (b["median_ms"], b["p95_ms"], b["mean_ms"])
        m = subprocess.run(["mutool", "run", str(script), str(form)], capture_output=True, text=True, check=True)
        result = json.loads(m.stdout.strip().splitlines()[-1])
        peer = stats(result["times"])
        # mutool's clock counts whole milliseconds: the mean comes from the
        # whole loop, which a single field's 0 ms cannot hide.
        peer_mean = max(result["total"], 1) / FIELDS
        print(f"{label:8} {form.stat().st_size / 1e6:6.1f} MB {ours[0]:10.1f} ms {ours[1]:8.1f} ms {ours[2]:8.1f} ms "
              f"{peer[0]:11.1f} ms {peer[1]:9.1f} ms {peer_mean:10.2f} ms {ours[2] / peer_mean:9.1f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
